// The recorder's own PTZ settings end to end: the serial port of a channel
// and the speeds of a camera in the store, the notices and log entries.
#include "ptz_store.h"
#include "ptz_test.h"

namespace {
class PtzSettings : public PtzTest {
protected:
    // The stored port row of a channel, read for comparison with port_of.
    ptz_port port_row(int ch) { return stored(read_ptz_port, ch); }
};

// These values match port_of field for field, so a body built from them should store exactly
// port_of(ch).
const char *const kPortKeys =
    R"J("connectType": 1, "baudRate": 9600, "dataBits": 8, "stopBits": 1, "parityType": 2, "protocol": 13, "address": 7)J";

ptz_port port_of(int32_t ch) {
    ptz_port p{};
    p.channel = ch;
    p.connectType = 1;
    p.baudRate = 9600;
    p.dataBits = 8;
    p.stopBits = 1;
    p.parityType = 2;
    p.protocol = 13;
    p.address = 7;
    return p;
}

TEST_F(PtzSettings, PortReadsTheStoredRowOrZeros) {
    // Only channel 3 is stored. Channel 63 reads as zeros with camId taken from the request.
    store(write_ptz_port, port_of(3));
    struct Case {
        std::string body, out;
    } cases[] = {
        {R"J({"chnid": 3})J", kJson + R"J({ "camId": 3, "connectType": 1, "baudRate": 9600, "dataBits": 8, )J"
                                      R"J("stopBits": 1, "parityType": 2, "protocol": 13, "address": 7 })J"},
        {R"J({"chnid": 63})J", kJson + R"J({ "camId": 63, "connectType": 0, "baudRate": 0, "dataBits": 0, )J"
                                       R"J("stopBits": 0, "parityType": 0, "protocol": 0, "address": 0 })J"},
        {R"J({"chnid": 64})J", kJsonError},
        {R"J({"chnid": -1})J", kJsonError},
        {R"J({})J", kJsonError},
        {"no json", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post("/6050", c.body).out, c.out);
    }
    // Reading a port sends nothing to the core service.
    expect_journal({});
}

TEST_F(PtzSettings, PortSetWritesEveryChannelTakenAndSkipsTheRest) {
    ptz_port old = port_of(0);
    old.baudRate = 1200;
    // This row differs in baudRate and in its reserved bytes. After the set, channel 0 equals
    // port_of(0), so a set replaces the whole row, reserved bytes included.
    memset(old.reserved, 0x5a, sizeof old.reserved);
    store(write_ptz_port, old);
    struct Case {
        std::string name, list;
        // cnt counts list elements, not taken channels: cnt 3 over [0, 70, 5] reads all three,
        // skips 70 and takes 0 and 5. The lesser of cnt and the list size is read, and 0 or a
        // negative cnt reads none but still answers OK.
        int cnt;
        std::vector<int32_t> taken;
    } cases[] = {
        {"a channel outside 0..63 is skipped", "[0, 70, 5]", 3, {0, 5}},
        {"cnt beyond the list", "[1, 2]", 5, {1, 2}},
        {"cnt shorter than the list", "[1, 2, 9]", 1, {1}},
        {"cnt 0", "[1]", 0, {}},
        {"negative cnt", "[1]", -4, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "{\"cnt\": " + std::to_string(c.cnt) + ", \"chnid\": " + c.list + ", " + kPortKeys + "}";
        EXPECT_EQ(post("/6051", body).out, kText + "OK");
        std::vector<Req> want;
        std::vector<std::pair<int32_t, int32_t>> logged;
        // Requests go per channel in list order: code 1252 with the channel, then its log entry,
        // before the next channel.
        for (int32_t ch : c.taken) {
            want.push_back({1252, le32(ch)});
            want.push_back(log_req(904, ch + 1));
            logged.push_back({904, ch + 1});
            EXPECT_EQ(hex_of(port_row(ch)), hex_of(port_of(ch))) << "channel " << ch;
        }
        expect_journal(want);
        expect_oplog(logged);
    }
}

TEST_F(PtzSettings, PortSetTakesAtMostSixtyFourChannels) {
    std::string list = "[";
    for (int i = 0; i < 70; ++i)
        list += (i ? ", " : "") + std::to_string(63 - i % 64);
    list += "]";
    EXPECT_EQ(post("/6051", "{\"cnt\": 70, \"chnid\": " + list + ", " + kPortKeys + "}").out, kText + "OK");
    // Only 64 of the 70 elements are taken, even with cnt 70.
    EXPECT_EQ(core.journal(1252).size(), 64u);
}

TEST_F(PtzSettings, PortSetRefusesBadBodies) {
    store(write_ptz_port, port_of(1));
    const std::string list = R"J("cnt": 1, "chnid": [1])J";
    // Replaces one key's pair in kPortKeys; an empty value renames the key to "unused", which
    // removes it. For "address", the last key, find_first_of returns npos and the replacement runs
    // to the end.
    auto with = [&](const std::string &key, const std::string &value) {
        std::string keys = kPortKeys;
        size_t at = keys.find("\"" + key + "\": ");
        size_t end = keys.find_first_of(",", at);
        keys.replace(at, (end == std::string::npos ? keys.size() : end) - at,
                     value.empty() ? "\"unused\": 0" : "\"" + key + "\": " + value);
        return "{" + list + ", " + keys + "}";
    };
    // Each body is refused: dataBits 9 or 4, parityType 3, protocol 14, connectType 2, a negative
    // baudRate, stopBits or address, no address, no cnt, chnid not an array, no chnid, or not
    // JSON.
    for (const std::string &body : std::vector<std::string>{
             with("dataBits", "9"), with("dataBits", "4"), with("parityType", "3"), with("protocol", "14"),
             with("connectType", "2"), with("baudRate", "-1"), with("stopBits", "-1"), with("address", "-1"),
             with("address", ""), std::string("{\"chnid\": [1], ") + kPortKeys + "}",
             std::string("{\"cnt\": 1, \"chnid\": 1, ") + kPortKeys + "}", std::string("{\"cnt\": 1, ") + kPortKeys + "}",
             std::string("not json"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6051", body).out, "");
    }
    expect_journal({});
    // No refused body changes channel 1's stored row.
    EXPECT_EQ(hex_of(port_row(1)), hex_of(port_of(1)));
    expect_oplog({});
}

TEST_F(PtzSettings, Speeds) {
    // The first field is the camera, followed by the pan, tilt, zoom and focus speeds.
    store(write_ptz_speed, ptz_speed{2, 1, 2, 3, 4});
    const std::string stored_json =
        kJson + R"J({ "pan_speed": 1, "tilt_speed": 2, "zoom_speed": 3, "foucs_speed": 4 })J";
    EXPECT_EQ(post("/6053", R"J({"camId": 2})J").out, stored_json);
    // A camera with no stored row reads as zero speeds.
    EXPECT_EQ(post("/6053", R"J({"camId": 3})J").out,
              kJson + R"J({ "pan_speed": 0, "tilt_speed": 0, "zoom_speed": 0, "foucs_speed": 0 })J");
    EXPECT_EQ(post("/6053", R"J({"camId": 70})J").out, "");
    EXPECT_EQ(post("/6053", "]").out, "");

    // An absent key sets its speed to 0.
    EXPECT_EQ(post("/6054", R"J({"camId": 2, "pan_speed": 7, "tilt_speed": 8, "foucs_speed": 9})J").out, kText + "OK");
    // zoom_speed is absent, so 0 is stored.
    EXPECT_EQ(hex_of(stored(read_ptz_speed, 2)), hex_of(ptz_speed{2, 7, 8, 0, 9}));
    // A speed set sends only the log entry, with chan_no 3 from camId 2 plus one.
    expect_journal({log_req(904, 3)});
    expect_oplog({{904, 3}});

    EXPECT_EQ(post("/6054", R"J({"camId": 70, "pan_speed": 1})J").out, "");
    EXPECT_EQ(post("/6054", R"J({"camId": -1, "pan_speed": 1})J").out, "");
    EXPECT_EQ(post("/6054", "pan").out, "");
    expect_journal({});
    EXPECT_EQ(hex_of(stored(read_ptz_speed, 2)), hex_of(ptz_speed{2, 7, 8, 0, 9}));
    // Channel 63 reads back with its channel field set and zero speeds.
    EXPECT_EQ(hex_of(stored(read_ptz_speed, 63)), hex_of(ptz_speed{63, 0, 0, 0, 0}));
}
} // namespace

/*
 * Exercises the record parameter routes: "/6044" answers one channel's record and camera fields,
 * "/6045" stores parameters for a channel list and then asks the core service to switch camera
 * ANR, "/6046" asks for a channel's ANR support, and "/6047" relays record stream capabilities.
 * Helpers build request bodies, read journal payloads as little-endian 32-bit words and build
 * scripted core replies. Tests then compare stored rows, payloads and reply text. Before each test
 * the fixture stores five cameras that differ in one property each.
 */
#include "record_fixture.h"

namespace {
// chnid goes in as raw JSON text, and `extra` is spliced in just before the closing brace, so it
// can add a field or repeat one with another value.
std::string params_body(const std::string &chnid, int cnt, int cam_anr, int stream, const std::string &extra = "") {
    return "{\"cnt\":" + std::to_string(cnt) + ",\"chnid\":" + chnid +
           ",\"prevRecordOn\":1,\"prevRecordDuration\":5,\"postRecordOn\":1,\"postRecordDuration\":30,"
           "\"audioEnable\":1,\"camAnr\":" + std::to_string(cam_anr) + ",\"recordStreamType\":" + std::to_string(stream) +
           extra + "}";
}

// Reads the 4-byte count at `count_at`, then that many words from offset 0: a 260-byte payload
// with 5 at byte 256 yields its first five words.
std::vector<int32_t> list_of(const std::string &bytes, size_t count_at) {
    std::vector<int32_t> out;
    for (int64_t i = 0; i < le_at(bytes, count_at, 4); ++i)
        out.push_back(int32_t(le_at(bytes, size_t(i) * 4, 4)));
    return out;
}

// Starts from `size` zero bytes as hex digits and writes each value as a little-endian word at
// twice its byte offset. For {{512, 2}} and size 516 the script has 1032 digits, with 2 in digits
// 1024..1031.
std::string hex_words(std::initializer_list<std::pair<size_t, uint32_t>> words, size_t size) {
    std::string hex(size * 2, '0');
    for (auto [at, v] : words)
        hex.replace(at * 2, 8, le32_hex(v));
    return "data=" + hex;
}

class RecordParams : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        put_cameras();
    }
    void put_cameras() {
        put_camera(1, 1, 0, 0, 0, 0); // ONVIF camera, ANR off
        put_camera(2, 1, 1, 0, 0, 0); // RTSP camera
        put_camera(3, 0, 0, 0, 0, 0); // disabled
        put_camera(4, 1, 0, 0, 2, 0); // on a PoE port
        put_camera(5, 1, 0, 1, 0, 1); // ANR on, main stream 1
    }
};

TEST_F(RecordParams, GetAnswersRecordAndCameraFields) {
    record r{};
    r.id = 7;
    r.prevRecordOn = 1;
    r.prevRecordDuration = 4;
    r.postRecordOn = 1;
    r.postRecordDuration = 60;
    r.audio = 1;
    r.recordExpDate = 15;
    put_record(r);
    // Record fields of the answer come from the record row and camera fields from the camera row
    // of the same channel.
    put_camera(7, 1, 1, 2, 3, 1);
    EXPECT_EQ(post("/6044", "7").out,
              kJson + R"({ "id": 7, "prevRecordOn": 1, "prevRecordDuration": 4, "postRecordOn": 1, )"
                      R"("postRecordDuration": 60, "audioEnable": 1, "recordStreamType": 2, "recordExpDate": 15, )"
                      R"("cameraAnr": 1, "camEnable": 1, "camProtocol": 1, "poeChannel": 3 })");
    // An unset channel answers zeros with its id. Channels 64 and -1 answer nothing.
    EXPECT_EQ(post("/6044", "9").out,
              kJson + R"({ "id": 9, "prevRecordOn": 0, "prevRecordDuration": 0, "postRecordOn": 0, )"
                      R"("postRecordDuration": 0, "audioEnable": 0, "recordStreamType": 0, "recordExpDate": 0, )"
                      R"("cameraAnr": 0, "camEnable": 0, "camProtocol": 0, "poeChannel": 0 })");
    EXPECT_EQ(post("/6044", "64").out, "");
    EXPECT_EQ(post("/6044", "-1").out, "");
}

TEST_F(RecordParams, SetStoresParamsAndSwitchesAnrOnlyWhereAllowed) {
    struct Case {
        const char *name;
        int cam_anr;
        std::vector<int32_t> anr_list;
        // Channel 0 is never listed, so it stays 0 in both cases.
        int anr_after[6]; // channels 0..5
    } cases[] = {
        {"on: only the enabled ONVIF camera off the PoE ports", 1, {1}, {0, 1, 0, 0, 0, 1}},
        {"off: every camera whose ANR is on", 0, {5}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put_cameras();
        core.clear_journal();
        // Channel 70 lies outside 0..63 and is left out of every list. Disabled camera 3 still
        // gets its record parameters.
        EXPECT_EQ(post("/6045", params_body("[1,2,3,4,5,70]", 6, c.cam_anr, 1)).out, kJson + "{ \"resp\": 0 }");
        for (int ch = 1; ch <= 5; ++ch) {
            record r = stored_record(ch);
            EXPECT_EQ(r.id, ch);
            EXPECT_EQ(r.prevRecordOn, 1);
            EXPECT_EQ(r.prevRecordDuration, 5);
            EXPECT_EQ(r.postRecordOn, 1);
            EXPECT_EQ(r.postRecordDuration, 30);
            EXPECT_EQ(r.audio, 1);
            EXPECT_EQ(r.recordExpDate, 0); // absent from the body
            EXPECT_EQ(stored_camera(ch).record_stream, 1);
            // Rewriting the camera row for the stream type keeps its other fields, the password
            // among them.
            EXPECT_STREQ(stored_camera(ch).password, "secret");
        }
        for (int ch = 0; ch <= 5; ++ch)
            EXPECT_EQ(stored_camera(ch).anr, c.anr_after[ch]) << ch;
        // Channel 0 was not listed and keeps its empty record.
        EXPECT_EQ(stored_record(0).prevRecordOn, 0);

        auto journal = core.journal();
        ASSERT_EQ(journal.size(), 3u);
        EXPECT_EQ(journal[0].code, REQUEST_SET_RECORD_PARAM);
        // Both payloads hold the channel list as 64 words with the count at byte 256. The ANR
        // request adds the requested state at byte 260, hence 264 bytes.
        EXPECT_EQ(journal[0].size, 260u);
        EXPECT_EQ(list_of(journal[0].data, 256), (std::vector<int32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(journal[1].code, REQUEST_WRITE_LOG);
        EXPECT_EQ(journal[2].code, REQUEST_SET_CAMERA_ANR);
        EXPECT_EQ(journal[2].size, 264u);
        // Switching on lists only camera 1: camera 2 is RTSP, 3 is disabled, 4 is on a PoE port
        // and 5 is already on. Switching off lists only camera 5, the one that is on.
        EXPECT_EQ(list_of(journal[2].data, 256), c.anr_list);
        EXPECT_EQ(le_at(journal[2].data, 260, 4), c.cam_anr);
        auto log = core.oplog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().sub_type, 204);
        EXPECT_EQ(log.back().parameter, 906);
        EXPECT_EQ(log.back().chan_no, 0);
    }
}

TEST_F(RecordParams, EmptyAnrListStillAsksAndKeepsExpiry) {
    // Camera 5 already has ANR on, so the list is empty, yet the request is still sent. A
    // recordExpDate given in the body is stored.
    EXPECT_EQ(post("/6045", params_body("[5]", 1, 1, 1, ",\"recordExpDate\":12")).out, kJson + "{ \"resp\": 0 }");
    EXPECT_EQ(stored_record(5).recordExpDate, 12);
    auto anr = core.journal(REQUEST_SET_CAMERA_ANR);
    ASSERT_EQ(anr.size(), 1u);
    EXPECT_TRUE(list_of(anr[0].data, 256).empty());
    EXPECT_EQ(stored_camera(5).record_stream, 1);
}

TEST_F(RecordParams, ResultOfTheAnrSwitch) {
    struct Case {
        const char *name, *script;
        std::string out;
    } cases[] = {
        {"no reply", "none", kJsonError},
        {"one channel failed", nullptr, kJson + "{ \"resp\": 0 }"},
        {"two channels, one failed", nullptr, kJson + "{ \"resp\": -1 }"},
        {"two failed but switched off", nullptr, kJson + "{ \"resp\": 0 }"},
        {"short reply", "short=1", kJsonError},
        {"reply without data", "null", kJsonError},
        {"other reply code", "code=9999 zero=520", kJsonError},
    };
    // Replies for the cases with a null script, taken by position. `i` counts every case, and
    // scripts[i] is read only when c.script is null, so cases 4 to 6 never index past these four
    // entries and entry 0 is never read.
    const std::string scripts[] = {
        "",
        hex_words({{256, 5}, {512, 1}, {516, 1}}, 520),
        hex_words({{256, 0}, {260, 3}, {512, 2}, {516, 1}}, 520),
        hex_words({{256, 4}, {260, 3}, {512, 2}, {516, 0}}, 520),
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.script(REQUEST_SET_CAMERA_ANR, c.script ? c.script : scripts[i]);
        ++i;
        EXPECT_EQ(post("/6045", params_body("[1]", 1, 1, 0)).out, c.out);
        EXPECT_EQ(stored_record(1).postRecordDuration, 30); // stored before the wait
    }
}

TEST_F(RecordParams, RefusedSetAnswersNothingAndChangesNothing) {
    // A 65-entry list, 0..64, one entry more than the allowed channel count.
    std::string list65 = "[";
    for (int i = 0; i < 65; ++i)
        list65 += std::string(i ? "," : "") + std::to_string(i);
    list65 += "]";
    // Each body is refused whole: camAnr missing, stream type 3 or -1, an on flag of 2 or -1, a
    // negative duration, a repeated channel, 65 channels and truncated JSON.
    const std::string bodies[] = {
        R"({"cnt":1,"chnid":[1],"prevRecordOn":1,"prevRecordDuration":5,"postRecordOn":1,"postRecordDuration":30,"audioEnable":1,"recordStreamType":1})",
        params_body("[1]", 1, 1, 3),
        params_body("[1]", 1, 1, -1),
        params_body("[1]", 1, 1, 0, ",\"prevRecordOn\":2"),
        params_body("[1]", 1, 1, 0, ",\"postRecordOn\":-1"),
        params_body("[1]", 1, 1, 0, ",\"audioEnable\":2"),
        params_body("[1]", 1, 1, 0, ",\"prevRecordDuration\":-1"),
        params_body("[1,2,1]", 3, 1, 0),
        params_body(list65, 65, 1, 0),
        "{\"cnt\":1",
    };
    for (const auto &body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6045", body).out, "");
        // Channel 1 keeps its empty record and its ANR off.
        EXPECT_EQ(stored_record(1).postRecordDuration, 0);
        EXPECT_EQ(stored_camera(1).anr, 0);
    }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(RecordParams, AnrSupport) {
    // The reply holds the channel and its support flag as two words. A reply holding only the
    // channel word is an error, and so is no reply.
    core.script(REQUEST_GET_ANR_SUPPORT, "data=" + le32_hex(3) + le32_hex(1));
    EXPECT_EQ(post("/6046", "3").out, kJson + R"({ "chnid": 3, "support": 1 })");
    auto journal = core.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].code, REQUEST_GET_ANR_SUPPORT);
    EXPECT_EQ(journal[0].size, 4u);
    EXPECT_EQ(le_at(journal[0].data, 0, 4), 3);

    core.script(REQUEST_GET_ANR_SUPPORT, "data=" + le32_hex(3));
    EXPECT_EQ(post("/6046", "3").out, kJsonError);
    core.script(REQUEST_GET_ANR_SUPPORT, "none");
    EXPECT_EQ(post("/6046", "3").out, kJsonError);
    core.clear_journal();
    // Channel 64 is refused before any request goes out.
    EXPECT_EQ(post("/6046", "64").out, "");
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(RecordParams, RecordStreamCapabilities) {
    // As the cases show, primary entries start at byte 0, secondary ones at byte 256 and the count
    // at byte 512. A negative count answers empty lists.
    struct Case {
        const char *name;
        std::string script, out;
    } cases[] = {
        {"two entries", hex_words({{0, 7}, {4, 8}, {256, 9}, {260, 10}, {512, 2}}, 516),
         kJson + R"({ "primary": [ 7, 8 ], "secondary": [ 9, 10 ], "size": 2 })"},
        {"none", hex_words({}, 516), kJson + R"({ "primary": [ ], "secondary": [ ], "size": 0 })"},
        {"negative size", hex_words({{512, 0xffffffffu}}, 516),
         kJson + R"({ "primary": [ ], "secondary": [ ], "size": 0 })"},
        {"no reply", "none", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.script(REQUEST_GET_RECORD_STREAM, c.script);
        EXPECT_EQ(post("/6047", "ignored body").out, c.out);
    }
    // A count of 1000 is cut to 64 entries, and the request carries no payload.
    core.script(REQUEST_GET_RECORD_STREAM, hex_words({{512, 1000}}, 516));
    json_ptr big(parse_json_reply(post("/6047", "").out));
    ASSERT_TRUE(big);
    EXPECT_EQ(json_array_len(json_member(big.get(), "primary")), 64u);
    EXPECT_EQ(json_object_get_int(json_member(big.get(), "size")), 64);
    EXPECT_EQ(core.journal(REQUEST_GET_RECORD_STREAM).front().size, 0u);
}
} // namespace

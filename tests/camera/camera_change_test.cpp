// Changing the camera channels end to end: the store after the change, the
// notices and the operation-log entry with its camera detail.
#include "module_test.h"

#include "camera_records.h"

namespace {
// Builds the expected 672-byte operation-log entry, all integers little-endian. It holds 4 at
// offset 0, sub as 8 bytes at 8, parameter at 24, 1 at 28, the channel at 32, the address text at
// 36 and the user at 82. When detail is not empty, a block follows at 148: its length (8 + detail
// size), 111, the detail size, and then the detail bytes from 160.
std::string entry_with(int64_t sub, int32_t parameter, int32_t chan, const std::string &detail) {
    std::string e(672, '\0');
    // Writes the low w bytes of v, least significant first. For example, put(24, 901, 4) writes
    // 0x85, 0x03, 0, 0.
    auto put = [&](size_t off, int64_t v, size_t w) {
        for (size_t i = 0; i < w; ++i)
            e[off + i] = char(uint64_t(v) >> (8 * i) & 255);
    };
    put(0, 4, 4);
    put(8, sub, 8);
    put(24, parameter, 4);
    put(28, 1, 4);
    put(32, chan, 4);
    e.replace(36, 12, "192.168.1.20");
    e.replace(82, 5, "admin");
    if (!detail.empty()) {
        // For the 176-byte camera detail this length is 184, and the detail fills offsets 160 to
        // 335.
        put(148, int64_t(8 + detail.size()), 4);
        put(152, 111, 4);
        put(156, int64_t(detail.size()), 4);
        e.replace(160, detail.size(), detail);
    }
    return e;
}

// The 176-byte camera detail, laid out by its offsets.
std::string detail_with(int32_t parameter, const std::string &ip, int32_t port, int32_t chan, const std::string &proto,
                        const std::string &transport, int sync) {
    std::string d(176, '\0');
    d.replace(0, 4, le32(parameter));
    d.replace(4, ip.size(), ip);
    d.replace(68, 4, le32(port));
    d.replace(72, 4, le32(chan));
    d.replace(140, proto.size(), proto);
    d.replace(156, transport.size(), transport);
    d[172] = char(sync);
    return d;
}

// seed stores channel ch with values unlike any request body, so each check can tell which fields
// a change kept and which it overwrote. changes returns every journal entry in order.
class CameraChange : public ModuleTest {
protected:
    // A stored channel with values that a change must keep or overwrite.
    camera seed(int ch) {
        camera cam{};
        cam.id = ch;
        cam.enable = 1;
        set_text(cam.userName, "olduser");
        set_text(cam.password, "oldpass");
        set_text(cam.ipAddr, "10.1.1.1");
        cam.mainRtspPort = 1554;
        set_text(cam.mainSourcePath, "/stored-main");
        cam.subRtspPort = 1555;
        set_text(cam.subSourcePath, "/stored-sub");
        set_text(cam.mainrtspurl, "rtsp://stored/main");
        set_text(cam.subrtspurl, "rtsp://stored/sub");
        cam.record_stream = 2;
        cam.anr = 1;
        cam.poechannel = 6;
        set_text(cam.mac_addr, "aa:bb");
        cam.physicalport = 9;
        // Filling reserved3 with 0x5a lets a byte comparison show that a change left it untouched.
        memset(cam.reserved3, 0x5a, sizeof cam.reserved3);
        store(write_camera, cam);
        return cam;
    }
    std::vector<JournalEntry> changes() { return core.journal(); }
};

const char *const kAddBody =
    R"J({"id": 4, "name": "Front", "enable": 1, "camProtocol": 0, "ipAddr": "192.168.1.50", "managePort": 80,
        "transmitProtocol": 1, "userName": "admin", "password": "pw1", "minorid": 3, "enableSubStream": 1,
        "syncTime": 1, "mainRtspPort": 9554, "mainSourcePath": "/m", "subRtspPort": 9555, "subSourcePath": "/s",
        "mainrtspurl": "rtsp://x/m", "subrtspurl": "rtsp://x/s", "mac_addr": "(null)", "poechannel": 1,
        "physicalport": 5, "ddns": "d.example", "httpsPort": 8443, "otherPoe": 1})J";

// The expected record is the seed with the body's listed fields written over it. mac_addr "(null)"
// is stored as all zeros, and camProtocol 0 keeps the stored RTSP fields. The journal then holds
// 1201 with the channel, 1206 with the channel and the otherPoe flag, and 3485 with the log entry.
TEST_F(CameraChange, AddWritesTheRecordNotifiesAndLogs) {
    camera before = seed(4);
    auto r = post("/2004", kAddBody);
    EXPECT_EQ(r.out, kText + "OK");

    camera want = before;
    want.minorid = 3;
    want.enable = 1;
    set_text(want.ipAddr, "192.168.1.50");
    want.managePort = 80;
    want.protocol = 0;
    set_text(want.userName, "admin");
    set_text(want.password, "pw1");
    want.transmitProtocol = 1;
    want.enableSubStream = 1;
    want.syncTime = 1;
    memset(want.mac_addr, 0, sizeof want.mac_addr);
    want.poechannel = 1;
    want.physicalport = 5;
    set_text(want.ddns, "d.example");
    want.httpsPort = 8443;
    // ONVIF: the stored RTSP ports, paths and URLs stay.
    EXPECT_EQ(hex_of(stored(read_camera, 4)), hex_of(want));
    EXPECT_STREQ(stored(read_osd, 4).name, "Front");

    auto j = changes();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].code, 1201);
    EXPECT_EQ(j[0].data, le32(4));
    EXPECT_EQ(j[1].code, 1206);
    EXPECT_EQ(j[1].data, le32(4) + le32(1));
    EXPECT_EQ(j[2].code, 3485);
    // The log and the detail number the channel from 1, so id 4 appears as 5. Sub 210 and
    // parameter 901 mark an add, and transmitProtocol 1 is shown as "TCP".
    EXPECT_EQ(j[2].data, entry_with(210, 901, 5, detail_with(901, "192.168.1.50", 80, 5, "ONVIF", "TCP", 1)));

    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 210);
    EXPECT_EQ(log[0].chan_no, 5);
}

// Only camProtocol 1 takes the ports, paths and URLs from the body. The 1206 flag is 1 only for
// otherPoe 1, so otherPoe 2 and an absent otherPoe both give 0.
TEST_F(CameraChange, AddCases) {
    struct Case {
        std::string name, extra;
        int other_poe_flag;
        bool rtsp_from_body;
    } cases[] = {
        {"rtsp camera takes the stream fields", R"J("camProtocol": 1, "otherPoe": 2)J", 0, true},
        {"other poe 1", R"J("camProtocol": 0, "otherPoe": 1)J", 1, false},
        {"no other poe", R"J("camProtocol": 0)J", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The journal is cleared and the record seeded again for each case, so the single 1206
        // entry belongs to the current case.
        core.clear_journal();
        seed(63);
        std::string body = R"J({"id": 63, "name": "N", "enable": 0, "ipAddr": "1.2.3.4", "managePort": 0,
            "transmitProtocol": 0, "mainRtspPort": 7, "mainSourcePath": "/m", "subRtspPort": 8,
            "subSourcePath": "/s", "mainrtspurl": "u1", "subrtspurl": "u2", )J" + c.extra + "}";
        EXPECT_EQ(post("/2004", body).out, kText + "OK");
        camera cam = stored(read_camera, 63);
        EXPECT_EQ(cam.mainRtspPort, c.rtsp_from_body ? 7 : 1554);
        EXPECT_STREQ(cam.mainSourcePath, c.rtsp_from_body ? "/m" : "/stored-main");
        EXPECT_EQ(cam.subRtspPort, c.rtsp_from_body ? 8 : 1555);
        EXPECT_STREQ(cam.subSourcePath, c.rtsp_from_body ? "/s" : "/stored-sub");
        EXPECT_STREQ(cam.mainrtspurl, c.rtsp_from_body ? "u1" : "rtsp://stored/main");
        EXPECT_STREQ(cam.subrtspurl, c.rtsp_from_body ? "u2" : "rtsp://stored/sub");
        // Absent keys of the list are written as 0 or empty.
        EXPECT_EQ(cam.poechannel, 0);
        EXPECT_STREQ(cam.mac_addr, "");
        EXPECT_STREQ(cam.userName, "");
        // record_stream and anr are not among the written keys, so the seeded values stay.
        EXPECT_EQ(cam.record_stream, 2);
        EXPECT_EQ(cam.anr, 1);
        auto poe = core.journal(1206);
        ASSERT_EQ(poe.size(), 1u);
        EXPECT_EQ(poe[0].data, le32(63) + le32(c.other_poe_flag));
    }
}

// An absent or empty password keeps the stored one on add and on edit. Edit with type 1 keeps the
// stored user name and password whatever the body holds.
TEST_F(CameraChange, StoredPasswordStaysWhenTheBodyHasNone) {
    struct Case {
        const char *path, *account;
        const char *user, *pass;
    } cases[] = {
        {"/2004", R"J("userName": "u2")J", "u2", "oldpass"},
        {"/2004", R"J("userName": "u2", "password": "")J", "u2", "oldpass"},
        {"/2004", R"J("userName": "u2", "password": "new")J", "u2", "new"},
        {"/2003", R"J("userName": "u3")J", "u3", "oldpass"},
        {"/2003", R"J("userName": "u3", "password": "")J", "u3", "oldpass"},
        {"/2003", R"J("type": 0, "userName": "u3", "password": "p3")J", "u3", "p3"},
        {"/2003", R"J("type": 1, "userName": "u3", "password": "p3")J", "olduser", "oldpass"},
        {"/2003", R"J("type": 1)J", "olduser", "oldpass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.account);
        seed(2);
        // camProtocol 7 lets the body go without ipAddr and managePort.
        std::string body = R"J({"id": 2, "name": "N", "enable": 1, "camProtocol": 7, "transmitProtocol": 0, )J" +
                           std::string(c.account) + "}";
        EXPECT_EQ(post(c.path, body).out, kText + "OK");
        camera cam = stored(read_camera, 2);
        EXPECT_STREQ(cam.userName, c.user);
        EXPECT_STREQ(cam.password, c.pass);
    }
}

// Unlike add, edit keeps the stored mac_addr, poechannel and physicalport, journals 1203 rather
// than 1201, and sends no 1206 entry. The log entry has sub 204 and parameter 903. camProtocol 2
// is shown as "KXSF", transmitProtocol 3 as "RTSP Over HTTPS", and syncTime 257 as 1 in the
// one-byte sync field.
TEST_F(CameraChange, EditKeepsThePoeFieldsAndLogsAsAnEdit) {
    camera before = seed(10);
    auto r = post("/2003", R"J({"id": 10, "name": "Edited", "enable": 1, "camProtocol": 2, "ipAddr": "10.0.0.9",
        "managePort": 9000, "transmitProtocol": 3, "syncTime": 257, "mac_addr": "cc:dd", "poechannel": 4,
        "physicalport": 2, "otherPoe": 1})J");
    EXPECT_EQ(r.out, kText + "OK");
    camera cam = stored(read_camera, 10);
    EXPECT_STREQ(cam.mac_addr, before.mac_addr);
    EXPECT_EQ(cam.poechannel, before.poechannel);
    EXPECT_EQ(cam.physicalport, before.physicalport);
    EXPECT_EQ(cam.protocol, 2);
    EXPECT_EQ(cam.transmitProtocol, 3);
    EXPECT_EQ(memcmp(cam.reserved3, before.reserved3, sizeof cam.reserved3), 0);
    EXPECT_STREQ(stored(read_osd, 10).name, "Edited");

    auto j = changes();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1203);
    EXPECT_EQ(j[0].data, le32(10));
    EXPECT_EQ(j[1].code, 3485);
    EXPECT_EQ(j[1].data, entry_with(204, 903, 11, detail_with(903, "10.0.0.9", 9000, 11, "KXSF", "RTSP Over HTTPS", 1)));
    EXPECT_TRUE(core.journal(1206).empty());
}

// Each body breaks one rule. They are empty, not JSON, an id outside 0..63 or absent, camProtocol
// 8, an empty or absent ipAddr, managePort -1, enable 2, no name, transmitProtocol 4, or protocol
// 7 without transmitProtocol. Add and edit give no output, and neither the record nor the journal
// changes.
TEST_F(CameraChange, InvalidBodiesChangeNothingAndGetNoReply) {
    const std::string base = R"J("name": "N", "enable": 1, "ipAddr": "1.1.1.1", "managePort": 1, "transmitProtocol": 0)J";
    const std::string cases[] = {
        "",
        "not json",
        R"J({"id": 64, "camProtocol": 0, )J" + base + "}",
        R"J({"id": -1, "camProtocol": 0, )J" + base + "}",
        R"J({"camProtocol": 0, )J" + base + "}",
        R"J({"id": 1, "camProtocol": 8, )J" + base + "}",
        R"J({"id": 1, "camProtocol": 3, "name": "N", "enable": 1, "ipAddr": "", "managePort": 1, "transmitProtocol": 0})J",
        R"J({"id": 1, "camProtocol": 0, "name": "N", "enable": 1, "managePort": 1, "transmitProtocol": 0})J",
        R"J({"id": 1, "camProtocol": 0, "name": "N", "enable": 1, "ipAddr": "a", "managePort": -1, "transmitProtocol": 0})J",
        R"J({"id": 1, "camProtocol": 0, "name": "N", "enable": 2, "ipAddr": "a", "managePort": 1, "transmitProtocol": 0})J",
        R"J({"id": 1, "camProtocol": 0, "enable": 1, "ipAddr": "a", "managePort": 1, "transmitProtocol": 0})J",
        R"J({"id": 1, "camProtocol": 0, "name": "N", "enable": 1, "ipAddr": "a", "managePort": 1, "transmitProtocol": 4})J",
        R"J({"id": 1, "camProtocol": 7, "name": "N", "enable": 1})J",
    };
    camera before = seed(1);
    for (const char *path : {"/2004", "/2003"})
        for (const auto &body : cases) {
            SCOPED_TRACE(std::string(path) + " " + body);
            EXPECT_EQ(post(path, body).out, "");
        }
    EXPECT_EQ(hex_of(stored(read_camera, 1)), hex_of(before));
    EXPECT_TRUE(changes().empty());
}

// Protocol 7 is accepted with neither an address nor a managePort.
TEST_F(CameraChange, ProtocolSevenNeedsNoAddress) {
    EXPECT_EQ(post("/2004", R"J({"id": 1, "camProtocol": 7, "name": "N", "enable": 1, "transmitProtocol": 0})J").out,
              kText + "OK");
}

// Delete zeroes the camera record except for the id, state 1 and record_stream 2. It renames the
// channel "CAM<channel + 1>" and keeps the other OSD fields. In each mask area, enable and the
// four geometry fields are zeroed, while area_id, width and fill_color stay.
TEST_F(CameraChange, DeleteResetsTheChannelAndClearsItsMasks) {
    seed(0);
    privacy_mask mask{};
    mask.id = 0;
    for (int k = 0; k < PRIVACY_MASK_AREAS; ++k)
        mask.area[k] = {k + 100, 1, 2, 3, 4, 5, 460, 260, 7, {}};
    store(write_privacy_mask, mask);
    osd name{};
    name.id = 0;
    set_text(name.name, "Old");
    name.showDate = 1;
    store(write_osd, name);

    EXPECT_EQ(post("/2005", R"J({"chnid": 0})J").out, kText + "OK");

    camera want{};
    want.id = 0;
    want.state = 1;
    want.record_stream = 2;
    EXPECT_EQ(hex_of(stored(read_camera, 0)), hex_of(want));
    osd after = stored(read_osd, 0);
    EXPECT_STREQ(after.name, "CAM1");
    EXPECT_EQ(after.showDate, 1);
    privacy_mask cleared = stored(read_privacy_mask, 0);
    for (int k = 0; k < PRIVACY_MASK_AREAS; ++k) {
        const auto &a = cleared.area[k];
        EXPECT_EQ(a.area_id, k + 100);
        EXPECT_EQ(a.enable | a.start_x | a.start_y | a.area_width | a.area_height, 0);
        EXPECT_EQ(a.width, 460);
        EXPECT_EQ(a.fill_color, 7);
    }

    auto j = changes();
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(j[0].code, 1202);
    EXPECT_EQ(j[0].data, le32(0));
    EXPECT_EQ(j[1].code, 1206);
    EXPECT_EQ(j[1].data, le32(0) + le32(0));
    EXPECT_EQ(j[2].code, 3485);
    // The delete entry has sub 211 and parameter 902, names channel 1 for id 0, and carries no
    // camera detail.
    EXPECT_EQ(j[2].data, entry_with(211, 902, 1, ""));
}

// With nothing seeded, delete still names channel 63 "CAM64", and the read of its privacy_mask
// record must return 0.
TEST_F(CameraChange, DeleteCreatesNoMaskRecord) {
    EXPECT_EQ(post("/2005", R"J({"chnid": 63})J").out, kText + "OK");
    EXPECT_STREQ(stored(read_osd, 63).name, "CAM64");
    in_store([] {
        privacy_mask m;
        EXPECT_EQ(vdb_read(VODAVED_DB, "privacy_mask", "", 63, &m, sizeof m), 0);
    });
}

// Unlike the other changes, delete answers a refused body with the JSON error. A body with "id" in
// place of "chnid" is refused too, and no journal entry or store change follows.
TEST_F(CameraChange, DeleteRefusesBadChannels) {
    seed(5);
    for (const char *body : {"", "x", R"J({"chnid": 64})J", R"J({"chnid": -1})J", R"J({"id": 5})J"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/2005", body).out, kJsonError);
    }
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(stored(read_camera, 5).enable, 1);
}

// /2017 writes only the user name and password. The detail is built from the stored record: its
// managePort was never seeded, so the port is 0, protocol 0 shows as "ONVIF", transmitProtocol 0
// as "UDP", and syncTime 0 as sync 0.
TEST_F(CameraChange, AccountChangeKeepsTheRestOfTheRecord) {
    camera before = seed(7);
    EXPECT_EQ(post("/2017", R"J({"id": 7, "userName": "root", "password": "pw7"})J").out, kText + "OK");
    camera want = before;
    set_text(want.userName, "root");
    set_text(want.password, "pw7");
    EXPECT_EQ(hex_of(stored(read_camera, 7)), hex_of(want));
    auto j = changes();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1203);
    EXPECT_EQ(j[0].data, le32(7));
    EXPECT_EQ(j[1].data, entry_with(204, 903, 8, detail_with(903, "10.1.1.1", 0, 8, "ONVIF", "UDP", 0)));

    core.clear_journal();
    // An empty password, an absent password, an empty user name, id 64 and a non-JSON body each
    // get no output.
    for (const char *body : {R"J({"id": 7, "userName": "root", "password": ""})J", R"J({"id": 7, "userName": "root"})J",
                             R"J({"id": 7, "userName": "", "password": "x"})J", R"J({"id": 64, "userName": "a", "password": "b"})J",
                             "nope"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/2017", body).out, "");
    }
    EXPECT_TRUE(changes().empty());
    EXPECT_STREQ(stored(read_camera, 7).password, "pw7");
}

// /2031 writes transmitProtocol, syncTime and httpsPort, and logs like an edit with the stored
// address.
TEST_F(CameraChange, TransportChange) {
    camera before = seed(8);
    EXPECT_EQ(post("/2031", R"J({"id": 8, "transmitProtocol": 3, "syncTime": 1})J").out, kText + "OK");
    camera want = before;
    want.transmitProtocol = 3;
    want.syncTime = 1;
    want.httpsPort = 0; // listed and absent: written as 0
    EXPECT_EQ(hex_of(stored(read_camera, 8)), hex_of(want));
    auto j = changes();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1203);
    EXPECT_EQ(j[1].data, entry_with(204, 903, 9, detail_with(903, "10.1.1.1", 0, 9, "ONVIF", "RTSP Over HTTPS", 1)));

    core.clear_journal();
    // A missing id, id 64 and broken JSON are refused without a reply or a journal entry.
    for (const char *body : {R"J({"id": 64, "syncTime": 1})J", R"J({"syncTime": 1})J", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/2031", body).out, "");
    }
    EXPECT_TRUE(changes().empty());
}
} // namespace

namespace {
// The highest value of each bounded key is taken, as the tests above show
// the next one is refused.
TEST_F(CameraChange, HighestValidValuesAreAccepted) {
    // Channel 63, camProtocol 6, managePort 2147483647 (the largest int32) and transmitProtocol 3
    // are each the last accepted value before the refused cases above.
    const std::string edge = R"J({"id": 63, "camProtocol": 6, "name": "N", "enable": 1, "ipAddr": "a", )J"
                             R"J("managePort": 2147483647, "transmitProtocol": 3})J";
    for (const char *path : {"/2004", "/2003"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(post(path, edge).out, kText + "OK");
        camera c = stored(read_camera, 63);
        EXPECT_EQ(c.enable, 1);
        EXPECT_EQ(c.protocol, 6);
        EXPECT_EQ(c.managePort, 2147483647);
        EXPECT_EQ(c.transmitProtocol, 3);
    }
    // Protocol 7 goes one higher than 6 only because it needs no address, and it is stored as 7.
    EXPECT_EQ(post("/2003", R"J({"id": 63, "camProtocol": 7, "name": "N", "enable": 1, "transmitProtocol": 3})J").out,
              kText + "OK");
    EXPECT_EQ(stored(read_camera, 63).protocol, 7);
    EXPECT_EQ(post("/2017", R"J({"id": 63, "userName": "u", "password": "p"})J").out, kText + "OK");
    EXPECT_STREQ(stored(read_camera, 63).userName, "u");
    EXPECT_EQ(post("/2031", R"J({"id": 63, "transmitProtocol": 3, "syncTime": 1})J").out, kText + "OK");
    EXPECT_EQ(stored(read_camera, 63).syncTime, 1);
}
} // namespace

// Reading the camera channels end to end: the live list from the core
// service, one channel's record, the protocol catalogue, names, PoE settings.
#include "module_test.h"

#include "camera_records.h"
#include "camera_store.h"
#include "json_ptr.h"
#include "strict_json.h"
#include "utf8_cases.h"

#include <json-c/json.h>

namespace {
// Adds nothing to ModuleTest; every test here drives routes through post and plays the core
// service through core.script, reading what was sent back from core.journal.
class CameraRead : public ModuleTest {};

// Gives every field its own fixed value so each can be told apart in the JSON; managePort is 80 +
// id, so id 3 yields 83, and list_json must repeat exactly these values.
ipc_list_entry list_entry(int id, const std::string &ip, int state) {
    ipc_list_entry e{};
    e.id = id;
    e.managePort = 80 + id;
    e.camProtocol = 1;
    e.state = state;
    e.mainRtspPort = 554;
    set_text(e.ipAddr, ip);
    set_text(e.vendor, "V");
    set_text(e.sn, "S");
    set_text(e.fwVersion, "F");
    set_text(e.mac, "M");
    set_text(e.model, "X");
    e.poechannel = 2;
    e.physicalport = 3;
    e.alarmin = 4;
    e.alarmout = 5;
    e.whiteLed = 6;
    e.ledAlarm = 7;
    e.ledManual = 8;
    e.minorid = 9;
    e.subState = 10;
    e.connectState = 11;
    set_text(e.snReal, "R");
    set_text(e.ddns, "D");
    set_text(e.chipinfo, "C");
    return e;
}

// The reply text expected for one list_entry with the same id, ip and state, with "enable": 1 and
// the osd name; the comparison is textual, so key order and spacing must match the route's output
// exactly.
std::string list_json(int id, const std::string &name, const std::string &ip, int state) {
    return "{ \"id\": " + std::to_string(id) + ", \"enable\": 1, \"name\": \"" + name + "\", \"ipAddr\": \"" + ip +
           "\", \"managePort\": " + std::to_string(80 + id) +
           ", \"camProtocol\": 1, \"vendor\": \"V\", \"sn\": \"S\", \"snReal\": \"R\", \"mac\": \"M\", \"model\": "
           "\"X\", \"fwVersion\": \"F\", \"state\": " +
           std::to_string(state) +
           ", \"mainRtspPort\": 554, \"physicalport\": 3, \"poechannel\": 2, \"alarmin\": 4, \"alarmout\": 5, "
           "\"whiteLed\": 6, \"ledAlarm\": 7, \"ledManual\": 8, \"minorid\": 9, \"subState\": 10, \"connectState\": "
           "11, \"ddns\": \"D\", \"chipinfo\": \"C\" }";
}

// The camera named through the osd store shows "Gate", the unnamed ones show "", and maxIPCNums
// comes from the max_cameras parameter.
TEST_F(CameraRead, ListShowsEveryCameraWithItsName) {
    osd name{};
    name.id = 3;
    set_text(name.name, "Gate");
    store(write_osd, name);
    set_param("max_cameras", "16");

    // The expected 32 'a' characters fill the whole field, so the route must stop at the field's
    // end when there is no terminator.
    ipc_list_entry unterminated = list_entry(70, "", 0);
    memset(unterminated.ipAddr, 'a', sizeof unterminated.ipAddr); // no NUL: read no further than the field
    // The reply holds three whole records and one extra byte; the expected list keeps the three
    // cameras in the order sent (3, 0, 70) and drops the trailing partial record.
    core.script(3201, "data=" + hex_of(list_entry(3, "10.0.0.3", 1)) + hex_of(list_entry(0, "10.0.0.1", 0)) +
                          hex_of(unterminated) + "00");
    const std::string want = kJson + "{ \"IPC\": [ " + list_json(3, "Gate", "10.0.0.3", 1) + ", " +
                             list_json(0, "", "10.0.0.1", 0) + ", " + list_json(70, "", std::string(32, 'a'), 0) +
                             " ], \"maxIPCNums\": 16 }";
    // Both paths must produce the same list from the same core reply.
    for (const char *path : {"/2001", "/2007"}) {
        SCOPED_TRACE(path);
        // Clearing the journal per path lets each request be checked on its own: exactly one
        // message, code 3201, with an empty payload.
        core.clear_journal();
        EXPECT_EQ(post(path, "").out, want);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3201);
        EXPECT_EQ(j[0].size, 0u);
    }
}

// Each script leaves the core reply without one whole list record, and each must end in
// kJsonError.
TEST_F(CameraRead, ListWithoutAWholeRecordEndsInTheErrorReply) {
    struct Case {
        const char *script;
    } cases[] = {{"null"}, {"short=1"}, {"code=8206 zero=1040"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(3201, c.script);
        EXPECT_EQ(post("/2001", "").out, kJsonError);
    }
}

// A fully filled stored camera; the password text is distinctive so the read test can search the
// whole reply for it.
camera sample_camera(int ch) {
    camera cam{};
    cam.id = ch;
    cam.enable = 1;
    set_text(cam.userName, "admin");
    set_text(cam.password, "s3cret");
    set_text(cam.ipAddr, "192.168.1.64");
    cam.mainRtspPort = 554;
    set_text(cam.mainSourcePath, "/main");
    cam.enableSubStream = 1;
    cam.subRtspPort = 555;
    set_text(cam.subSourcePath, "/sub");
    cam.managePort = 8000;
    cam.protocol = 5;
    cam.transmitProtocol = 2;
    cam.syncTime = 1;
    set_text(cam.mainrtspurl, "rtsp://a/main");
    set_text(cam.subrtspurl, "rtsp://a/sub");
    cam.physicalport = 7;
    cam.poechannel = 3;
    set_text(cam.mac_addr, "00:11:22:33:44:55");
    cam.minorid = 2;
    set_text(cam.ddns, "cam.example");
    cam.httpsPort = 443;
    return cam;
}

// The reply's protocol is taken from the stored model whose id is the camera's protocol value (5
// gives 4), and "model" is that id; the name comes from osd row 63.
TEST_F(CameraRead, ChannelRecordNeverShowsThePassword) {
    store(write_camera, sample_camera(63));
    osd name{};
    name.id = 63;
    set_text(name.name, "Yard");
    store(write_osd, name);
    ipc_model model{};
    model.id = 5;
    model.protocol = 4;
    store(write_ipc_model, model);

    // Channel 63 is the highest accepted; the next test refuses 64.
    auto r = post("/2000", "{\"chnid\": 63}");
    EXPECT_EQ(r.out, kJson + "{ \"id\": 63, \"name\": \"Yard\", \"ipAddr\": \"192.168.1.64\", \"managePort\": 8000, "
                             "\"protocol\": 4, \"model\": 5, \"userName\": \"admin\", \"password\": \"\", "
                             "\"transmitProtocol\": 2, \"mainRtspPort\": 554, \"mainSourcePath\": \"\\/main\", "
                             "\"subRtspEnable\": 1, \"subRtspPort\": 555, \"subSourcePath\": \"\\/sub\", \"syncTime\": 1, "
                             "\"mainRtspUrl\": \"rtsp:\\/\\/a\\/main\", \"subRtspUrl\": \"rtsp:\\/\\/a\\/sub\", "
                             "\"physicalport\": 7, \"poechannel\": 3, \"mac_addr\": \"00:11:22:33:44:55\", "
                             "\"minorid\": 2, \"ddns\": \"cam.example\", \"httpsPort\": 443 }");
    // Searching the whole reply catches the secret leaking under any key, not only under
    // "password".
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    // An empty journal shows the record is served from the store alone, with no message to the
    // core service.
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CameraRead, ChannelOutsideTheRangeIsRefused) {
    // The two out-of-range ids, a missing chnid key, unparsable text and an empty body are all
    // refused with kJsonError.
    for (const char *body : {"{\"chnid\": 64}", "{\"chnid\": -1}", "{\"id\": 1}", "{chnid", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/2000", body).out, kJsonError);
    }
}

// The field order of ipc_protocol, as seen in the expected JSON, is id, name, protocolFunction,
// enable, display_model.
TEST_F(CameraRead, ProtocolCatalogueHidesTheModelChoiceOfProtocolTwo) {
    ipc_protocol onvif{0, "ONVIF", 1, 1, 1};
    ipc_protocol own{2, "KX", 3, 1, 1};
    store(write_ipc_protocol, onvif);
    store(write_ipc_protocol, own);
    // Field order for ipc_model, as seen in the JSON, is id, protocol, name, alarm_type,
    // default_model: models 10 and 11 fall under protocol 2, model 12 under protocol 0.
    ipc_model m1{10, 2, "K1", 1, 0}, m2{11, 2, "K2", 0, 1}, other{12, 0, "O", 0, 0};
    for (const auto &m : {m1, m2, other})
        store(write_ipc_model, m);

    const std::string want =
        kJson + "{ \"protocols\": [ { \"id\": 0, \"name\": \"ONVIF\", \"protocolFunction\": 1, \"enable\": 1, "
                "\"display_model\": 1, \"models\": [ { \"id\": 12, \"name\": \"O\", \"alarm_type\": 0, "
                "\"default_model\": 0 } ] }, { \"id\": 2, \"name\": \"KX\", \"protocolFunction\": 3, \"enable\": 1, "
                "\"display_model\": 0, \"models\": [ { \"id\": 10, \"name\": \"K1\", \"alarm_type\": 1, "
                "\"default_model\": 0 }, { \"id\": 11, \"name\": \"K2\", \"alarm_type\": 0, \"default_model\": 1 } ] "
                "} ] }";
    EXPECT_EQ(post("/2008", "").out, want);
    // After the first request the stored row of protocol 2 also holds display_model 0, while
    // protocol 0 keeps 1; the repeated request shows that this write leaves the reply unchanged.
    EXPECT_EQ(stored(read_ipc_protocol, 2).display_model, 0);
    EXPECT_EQ(stored(read_ipc_protocol, 0).display_model, 1);
    EXPECT_EQ(post("/2008", "").out, want);
}

// With no protocol rows stored, the reply is an empty array rather than an error.
TEST_F(CameraRead, EmptyCatalogue) { EXPECT_EQ(post("/2008", "").out, kJson + "{ \"protocols\": [ ] }"); }

// One entry per id from 0 up to max_cameras - 1, with "" wherever no osd row exists.
TEST_F(CameraRead, NamesOfEveryChannelUpToTheMaximum) {
    osd name{};
    name.id = 1;
    set_text(name.name, "Door");
    store(write_osd, name);
    set_param("max_cameras", "3");
    EXPECT_EQ(post("/2012", "").out, kJson + "{ \"IPC\": [ { \"id\": 0, \"name\": \"\" }, { \"id\": 1, \"name\": "
                                             "\"Door\" }, { \"id\": 2, \"name\": \"\" } ] }");
    // A maximum of 1000 is capped: id 63 is still listed, but id 64 is not.
    set_param("max_cameras", "1000");
    auto r = post("/2012", "");
    EXPECT_NE(r.out.find("{ \"id\": 63,"), std::string::npos);
    EXPECT_EQ(r.out.find("{ \"id\": 64,"), std::string::npos);
}

TEST_F(CameraRead, PoeSettings) {
    // The PoE count is answered as plain text, and is 0 while max_poe_num is unset.
    EXPECT_EQ(post("/2018", "").out, kText + "0");
    set_param("max_poe_num", "8");
    EXPECT_EQ(post("/2018", "").out, kText + "8");
    // The PoE cameras' password: the stored text for an administrator, the
    // empty text for any other account, even one with the camera right.
    EXPECT_EQ(post("/2016", "").out, kText);
    // The default session of post sees the stored text, which shows it is an administrator.
    set_param("poepsd", "ab1234");
    EXPECT_EQ(post("/2016", "").out, kText + "ab1234");
    std::string viewer = login_cookie("viewer", 2);
    EXPECT_EQ(run({.method = "POST", .path = "/2016", .content_type = "application/json", .cookie = viewer}).out,
              kText);
    std::string operator_ = login_cookie("op", 1);
    EXPECT_EQ(run({.method = "POST", .path = "/2016", .content_type = "application/json", .cookie = operator_}).out,
              kText);
}

// An unrouted path gives an empty output, the same as the unparsable cases elsewhere.
TEST_F(CameraRead, PathTwoThousandTwoIsNoRoute) { EXPECT_EQ(post("/2002", "").out, ""); }
// The camera texts of the list come as the core service sent them; each byte
// that starts no character becomes U+FFFD, at any offset of the text and at
// the field's end.
TEST_F(CameraRead, ListTextsThatAreNotUtf8AreMended) {
    // The cases are generated for 64-byte fields, so a change to any of these field sizes stops
    // the build instead of silently testing the wrong length.
    static_assert(sizeof(ipc_list_entry::fwVersion) == 64 && sizeof(ipc_list_entry::snReal) == 64 &&
                  sizeof(ipc_list_entry::ddns) == 64 && sizeof(ipc_list_entry::chipinfo) == 64);
    const std::vector<Utf8FieldCase> cases = utf8_field_cases(64);
    const char *keys[] = {"fwVersion", "snReal", "ddns", "chipinfo"};
    // Each entry carries four cases, so the count is rounded up; with 10 cases this gives 3
    // entries, and the two spare slots wrap to cases 0 and 1 through text_case.
    const size_t entries = (cases.size() + 3) / 4;
    auto text_case = [&](size_t k) -> const Utf8FieldCase & { return cases[k % cases.size()]; };
    std::string data;
    for (size_t i = 0; i < entries; ++i) {
        ipc_list_entry e = list_entry(int(i), "10.0.0.1", 1);
        put_field(e.fwVersion, text_case(4 * i).bytes);
        put_field(e.snReal, text_case(4 * i + 1).bytes);
        put_field(e.ddns, text_case(4 * i + 2).bytes);
        put_field(e.chipinfo, text_case(4 * i + 3).bytes);
        data += hex_of(e);
    }
    core.script(3201, "data=" + data);
    const std::string out = post("/2001", "").out;
    // The strict check runs first so that invalid JSON is reported with the whole reply before any
    // parsing.
    ASSERT_EQ(strict_json_reply_fault(out), "") << out;
    // The kJson prefix is skipped so that only the JSON body is parsed.
    json_ptr reply(json_tokener_parse(out.c_str() + kJson.size()));
    json_object *list = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(reply.get(), "IPC", &list));
    ASSERT_TRUE(json_object_is_type(list, json_type_array)) << out;
    ASSERT_EQ(json_object_array_length(list), entries);
    for (size_t i = 0; i < entries; ++i)
        for (size_t k = 0; k < 4; ++k) {
            json_object *v = nullptr;
            json_object_object_get_ex(json_object_array_get_idx(list, i), keys[k], &v);
            // A missing key compares as "<missing>", which makes the failure readable instead of
            // dereferencing null.
            EXPECT_EQ(std::string(v ? json_object_get_string(v) : "<missing>"), text_case(4 * i + k).want)
                << "camera " << i << " " << keys[k] << ": " << text_case(4 * i + k).what;
        }
}

} // namespace

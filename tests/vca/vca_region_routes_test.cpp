// Region entrance and exit, advanced motion, tamper, loitering and human
// detection: the camera's record read and set through the core service, the
// event's actions saved in the store.
#include "vca_test.h"

namespace {

class VcaRegionRoutes : public VcaTest {};

// Gives every field a getter may answer a distinct value, so each key in a reply can be traced
// back to its field.
vca_event_settings camera_record() {
    vca_event_settings r{};
    r.chnid = 3;
    r.enable = 1;
    r.sensitivity = 4;
    r.time = 5;
    r.size = 6;
    r.tracks = 7;
    set_text(r.region, "0011");
    r.ignore_time = 8;
    r.objtype = 9;
    set_text(r.polygonX, "1,2,3");
    set_text(r.polygonY, "4,5,6");
    r.regionType = 2;
    r.regionInfo[0].enable = 1;
    return r;
}

// Each route sends one request code with the channel as a 32-bit little-endian payload and answers
// only its own subset of the record. On /6132 a "type" of 5 picks 3238, while 0 or no type picks
// 3237.
TEST_F(VcaRegionRoutes, GettersAskTheirRequestAndAnswerTheirKeys) {
    const std::string rec = "data=" + hex_of(camera_record());
    struct Case {
        const char *path, *body;
        int request;
        std::string want;
    } cases[] = {
        {"/6132", R"({"channel": 3, "type": 0})", 3237,
         R"({"region": "0011", "enable": 1, "sensitivity": 4, "objtype": 9, "polygonX": "1,2,3", "polygonY": "4,5,6"})"},
        {"/6132", R"({"channel": 3, "type": 5})", 3238,
         R"({"region": "0011", "enable": 1, "sensitivity": 4, "objtype": 9, "polygonX": "1,2,3", "polygonY": "4,5,6"})"},
        {"/6132", R"({"channel": 3})", 3237,
         R"({"region": "0011", "enable": 1, "sensitivity": 4, "objtype": 9, "polygonX": "1,2,3", "polygonY": "4,5,6"})"},
        {"/6134", R"({"channel": 3})", 3239,
         R"({"region": "0011", "enable": 1, "sensitivity": 4, "ignore_time": 8, "objtype": 9, "polygonX": "1,2,3",
             "polygonY": "4,5,6"})"},
        {"/6136", R"({"channel": 3})", 3240, R"({"enable": 1, "sensitivity": 4})"},
        {"/6140", R"({"channel": 3})", 3242,
         R"({"region": "0011", "enable": 1, "time": 5, "size": 6, "objtype": 9, "polygonX": "1,2,3",
             "polygonY": "4,5,6"})"},
        {"/6142", R"({"channel": 3})", 3243, R"({"enable": 1, "tracks": 7})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        // The journal is cleared and the script removed in each case, so one case's request count
        // and reply cannot leak into the next.
        core.clear_journal();
        core.script(c.request, rec);
        EXPECT_EQ(post(c.path, c.body).out, kJson + spaced(c.want));
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, c.request);
        EXPECT_EQ(j[0].data, le32(3));
        core.remove_script(c.request);
    }
}

TEST_F(VcaRegionRoutes, GetterFailures) {
    // A field filled to its end is read no further.
    vca_event_settings full = camera_record();
    // The region field is filled with 'r' to its last byte, leaving no terminator inside it.
    memset(full.region, 'r', sizeof full.region);
    core.script(3240, "data=" + hex_of(full));
    // /6136 answers no region, so the full field has no effect there. /6134's reply holds exactly
    // 300 'r' followed by the next key, showing that the read stops at the field's end.
    EXPECT_EQ(post("/6136", R"({"channel": 63})").out, kJson + spaced(R"({"enable": 1, "sensitivity": 4})"));
    core.script(3239, "data=" + hex_of(full));
    auto r = post("/6134", R"({"channel": 63})");
    EXPECT_NE(r.out.find("\"region\": \"" + std::string(300, 'r') + "\", \"enable\""), std::string::npos) << r.out;
    core.clear_journal();

    // A missing reply, a short one and a null one each answer the JSON error, but the request is
    // still sent every time, as the count of three shows.
    for (const char *script : {"none", "short=1", "null"}) {
        SCOPED_TRACE(script);
        core.script(3242, script);
        EXPECT_EQ(post("/6140", R"({"channel": 1})").out, kJsonError);
    }
    EXPECT_EQ(core.journal(3242).size(), 3u);
    core.clear_journal();
    // Channels outside 0..63 fail before any request is sent. A body that is not JSON gets an
    // empty reply.
    for (const char *body : {R"({"channel": 64})", R"({"channel": -1})"})
        EXPECT_EQ(post("/6142", body).out, kJsonError);
    EXPECT_EQ(post("/6132", "not json").out, "");
    EXPECT_TRUE(core.journal().empty());
}

const std::string kDialog = R"({"chnid": 3, "interval": 7, "triChannels": "101"})";

// The record the setters send for kSetBody with the route's keys.
const std::string kSetBody =
    R"({"chnid": 3, "type": %T, "enable": 1, "sensitivity": 4, "time": 5, "size": 6, "tracks": 7, "region": "0011",
        "ignore_time": 8, "objtype": 9, "polygonX": "1,2,3", "polygonY": "4,5,6", "copyChn": "0000011",
        "regionType": 1, "regionScene": 2,
        "regionInfo": [{"enable": 1, "time": 3, "objType": 4,
                        "region": [{"polygonX": "7,8", "polygonY": "9,10"}, {"polygonX": "x", "polygonY": "y"}]}],
        "dialog": )" + kDialog + "}";

// Substitutes the route's type for the %T marker in the shared body.
std::string set_body(int type) {
    std::string b = kSetBody;
    b.replace(b.find("%T"), 2, std::to_string(type));
    return b;
}

// Builds the record a setter should send from the shared body; the flags choose which groups of
// keys the route carries. chnid, enable and copyChn are always present, and the region group
// includes the first area exactly as regionType 1 parses it.
vca_event_settings sent_record(bool region, bool motion, bool loitering, bool human, bool sensitivity) {
    vca_event_settings r{};
    r.chnid = 3;
    r.enable = 1;
    if (sensitivity)
        r.sensitivity = 4;
    if (loitering) {
        r.time = 5;
        r.size = 6;
    }
    if (human)
        r.tracks = 7;
    if (region || motion || loitering) {
        set_text(r.region, "0011");
        r.objtype = 9;
        set_text(r.polygonX, "1,2,3");
        set_text(r.polygonY, "4,5,6");
        r.regionType = 1;
        r.regionScene = 2;
        r.regionInfo[0].enable = 1;
        r.regionInfo[0].time = 3;
        r.regionInfo[0].objType = 4;
        set_text(r.regionInfo[0].region[0].polygonX, "7,8");
        set_text(r.regionInfo[0].region[0].polygonY, "9,10");
    }
    if (motion)
        r.ignore_time = 8;
    set_text(r.copyChn, "0000011");
    return r;
}

// Each setter first sends 1412 with a 64-bit mask of the dialog channels. Channel 3 from chnid,
// plus the '1' characters at indexes 5 and 6 of "0000011", give bits 3, 5 and 6. The dialog is
// then stored under the route's kind for each of those channels.
TEST_F(VcaRegionRoutes, SettersSendTheirKeysAndSaveTheDialogUnderTheirKind) {
    struct Case {
        const char *path;
        int type, request, kind;
        vca_event_settings want;
    } cases[] = {
        {"/6133", 0, 3244, 0, sent_record(true, false, false, false, true)},
        {"/6133", 1, 3245, 1, sent_record(true, false, false, false, true)},
        {"/6135", 0, 3246, 2, sent_record(false, true, false, false, true)},
        // Tamper sends no region and no region blocks whatever the body holds.
        {"/6137", 1, 3247, 3, sent_record(false, false, false, false, true)},
        {"/6141", 0, 3249, 5, sent_record(false, false, true, false, false)},
        {"/6143", 4, 3250, 6, sent_record(false, false, false, true, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(c.type));
        core.clear_journal();
        EXPECT_EQ(post(c.path, set_body(c.type)).out, kText + "OK");
        auto j = core.journal();
        ASSERT_EQ(j.size(), 2u);
        // The actions are saved and notified before the camera is asked.
        EXPECT_EQ(j[0].code, 1412);
        EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), (1u << 3) | (1u << 5) | (1u << 6));
        EXPECT_EQ(j[1].code, c.request);
        EXPECT_EQ(hex_of(j[1].data), hex_of(c.want));
        for (int ch : {3, 5, 6}) {
            smart_event e = stored_event(ch, c.kind);
            EXPECT_EQ(e.interval, 7) << ch;
            EXPECT_STREQ(e.triChannels, "101") << ch;
        }
        // Every other kind of the channel is left alone.
        for (int kind = 0; kind < 9; ++kind) {
            if (kind != c.kind) {
                EXPECT_EQ(stored_event(3, kind).interval, 0) << kind;
            }
        }
        // Zeroing this kind's stored event after each case keeps the later cases' check that other
        // kinds stay at 0 meaningful.
        in_store([&] {
            smart_event zero{};
            zero.chnid = 3;
            EXPECT_EQ(write_smart_event(VODAVED_DB, &zero, c.kind), 0);
        });
    }
}

TEST_F(VcaRegionRoutes, SetterResultsAndFailures) {
    // A reply of zero answers OK and a nonzero reply answers FAILED; a missing or short reply
    // answers the text error.
    for (auto [script, want] : {std::pair{"data=00000000", kText + "OK"}, {"data=07000000", kText + "FAILED"},
                                {"none", kTextError}, {"short=1", kTextError}}) {
        SCOPED_TRACE(script);
        core.script(3246, script);
        EXPECT_EQ(post("/6135", set_body(0)).out, want);
    }
    // The dialog of the timed-out request stays.
    EXPECT_EQ(stored_event(3, 2).interval, 7);
    core.clear_journal();

    const std::string bad_channel = R"({"chnid": 64, "dialog": {"chnid": 1, "interval": 3}})";
    // A channel of 64 or -1, a non-JSON body, and /6133 types 2, 9 and -1 all fail with no request
    // sent. The bad-channel body's dialog for channel 1 is not stored, and no kind of channel 3 is
    // touched.
    for (const std::string &body : {bad_channel, std::string(R"({"chnid": -1})"), std::string("x"), set_body(2),
                                    set_body(9), set_body(-1)}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6133", body).out, kTextError);
    }
    EXPECT_EQ(post("/6143", "").out, kTextError);
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(stored_event(1, 0).interval, 0);
    for (int kind : {0, 1, 8})
        EXPECT_EQ(stored_event(3, kind).interval, 0) << kind;
}

TEST_F(VcaRegionRoutes, SetterBodyEdges) {
    // Texts cut to their fields; a body without "dialog" saves nothing.
    const std::string body = R"({"chnid": 2, "type": 0, "region": ")" + std::string(400, '1') + R"(", "polygonX": ")" +
                             std::string(70, 'x') + R"(", "copyChn": ")" + std::string(80, '1') + R"(",
        "regionType": 0, "regionScene": 5, "regionInfo": [{"enable": 1}]})";
    EXPECT_EQ(post("/6133", body).out, kText + "OK");
    vca_event_settings want{};
    want.chnid = 2;
    set_text(want.region, std::string(299, '1'));
    set_text(want.polygonX, std::string(63, 'x'));
    set_text(want.copyChn, std::string(64, '1'));
    want.regionScene = 5;
    auto j = core.journal();
    // With no dialog only the camera request is sent, without the 1412 notice.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 3244);
    EXPECT_EQ(hex_of(j[0].data), hex_of(want));
    EXPECT_EQ(stored_event(2, 0).interval, 0);
}

} // namespace

// Camera-side line crossing with segmented lines and the camera-side analysis
// settings of the newer cameras.
#include "vca_test.h"

namespace {

class VcaCameraRoutes : public VcaTest {};

// The core's reply for channel 2: the first of four lines is enabled from video point 960,540 to
// 1920,1080 with direction 2, object type 3 and one segment. The width varies so the canvas
// conversion can be seen at 1920 and at 0.
vca_line2_settings camera_rules(int width) {
    vca_line2_settings r{};
    r.chnid = 2;
    r.sensitivity = 5;
    r.width = width;
    r.height = 1080;
    r.line[0] = {1, 960, 540, 1920, 1080, 2, 3, {}};
    r.line[0].line[0] = {1, 2, 3, 4, 5};
    r.lineType = 2;
    set_text(r.copyChn, "1");
    return r;
}

TEST_F(VcaCameraRoutes, LineRulesReply) {
    const std::string empty = R"({"enable": 0, "objtype": 0, "direction": 0, "position": "0;0;0;0"})";
    struct Case {
        int width;
        std::string first;
    } cases[] = {
        {1920, R"({"enable": 1, "objtype": 3, "direction": 2, "position": "230;130;460;260"})"},
        {0, R"({"enable": 1, "objtype": 3, "direction": 2, "position": "0;0;0;0"})"},
    };
    // At 1920 by 1080, 960,540 becomes 230;130 and 1920,1080 becomes 460;260 on the canvas. With
    // width 0 the position reads 0;0;0;0. Lines the core left empty reply as all zero. The request
    // holds only the channel, as a 32-bit little-endian number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        core.clear_journal();
        core.script(1209, "data=" + hex_of(camera_rules(c.width)));
        EXPECT_EQ(post("/6192", R"({"chnid": 2})").out,
                  kJson + spaced(R"({"chnid": 2, "width": )" + std::to_string(c.width) +
                                 R"(, "height": 1080, "sensitivity": 5, "line": [)" + c.first + "," + empty + "," +
                                 empty + "," + empty + "]}"));
        EXPECT_EQ(core.journal(1209).at(0).data, le32(2));
    }
    // Both a missing reply and a short one give the JSON error.
    for (const char *script : {"none", "short=1"}) {
        core.script(1209, script);
        EXPECT_EQ(post("/6192", R"({"chnid": 2})").out, kJsonError) << script;
    }
    core.clear_journal();
    // Channel 64 or an unreadable body is refused before any request reaches the core.
    for (const char *body : {R"({"chnid": 64})", "x", ""})
        EXPECT_EQ(post("/6192", body).out, kJsonError) << body;
    EXPECT_TRUE(core.journal().empty());
}

// n segment objects at the same canvas position, with directions 1 to n.
std::string segments(int n) {
    std::string s = "[";
    for (int k = 0; k < n; ++k)
        s += std::string(k ? "," : "") + R"({"position": "230;130;460;260", "direction": )" + std::to_string(k + 1) + "}";
    return s + "]";
}

TEST_F(VcaCameraRoutes, LineRulesSetConvertsRulesAndSegments) {
    auto body = [](int line_type, const std::string &size) {
        return R"({"chnid": 2, "sensitivity": 5, )" + size + R"("lineType": )" + std::to_string(line_type) +
               R"(, "lineScene": 1, "copyChn": "01",
            "line": [{"enable": 1, "objtype": 3, "direction": 2, "position": "230;130;460;260", "line": )" +
               segments(7) + R"(}, {"position": "0;0;0;0", "line": )" + segments(3) + "}]}";
    };
    const vca_line_segment full = {960, 540, 1920, 1080, 0}, ones = {1, 1, 1, 1, 0};
    auto want = [&](int line_type, bool converted) {
        vca_line2_settings w{};
        w.chnid = 2;
        w.sensitivity = 5;
        w.lineType = line_type;
        w.lineScene = 1;
        set_text(w.copyChn, "01");
        w.line[0] = {1, 960, 540, 1920, 1080, 2, 3, {}};
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                w.line[i] = {0, 1, 1, 1, 1, 0, 0, {}};
            if (!converted) {
                w.line[i].startX = w.line[i].startY = w.line[i].endX = w.line[i].endY = 1;
            }
        }
        if (line_type == 2) {
            for (int k = 0; k < 5; ++k) {
                w.line[0].line[k] = converted ? full : ones;
                w.line[0].line[k].direction = k + 1;
            }
            for (int k = 0; k < 5; ++k) {
                w.line[1].line[k] = k < 3 && converted ? full : ones;
                w.line[1].line[k].direction = k < 3 ? k + 1 : 0;
            }
        }
        return w;
    };
    struct Case {
        int line_type;
        std::string size;
        bool converted;
    } cases[] = {
        {2, R"("width": 1920, "height": 1080, )", true},
        {1, R"("width": 1920, "height": 1080, )", true},
        {0, R"("width": 1920, "height": 1080, )", true},
        {2, "", false}, // without a size every coordinate is 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.line_type) + " " + c.size);
        core.clear_journal();
        // Each post sends exactly one request to the core and answers OK.
        EXPECT_EQ(post("/6193", body(c.line_type, c.size)).out, kText + "OK");
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 1210);
        EXPECT_EQ(hex_of(j[0].data), hex_of(want(c.line_type, c.converted)));
    }
}

TEST_F(VcaCameraRoutes, LineRulesSetSavesTheDialogAndFailures) {
    // A nonzero status from the core makes the reply FAILED.
    core.script(1210, "data=07000000");
    EXPECT_EQ(post("/6193", R"({"chnid": 2, "copyChn": "0001", "dialog": {"chnid": 2, "interval": 4}})").out,
              kText + "FAILED");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1412);
    // The dialog goes out first. Its mask holds chnid 2 plus channel 3 from the '1' at index 3 of
    // "0001". The interval is stored for both channels even though the settings request failed.
    EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), (1u << 2) | (1u << 3));
    EXPECT_EQ(j[1].code, 1210);
    EXPECT_EQ(stored_event(2, 4).interval, 4);
    EXPECT_EQ(stored_event(3, 4).interval, 4);

    core.clear_journal();
    // No reply from the core gives the text error.
    core.script(1210, "none");
    EXPECT_EQ(post("/6193", R"({"chnid": 2})").out, kTextError);
    core.clear_journal();
    // Refused bodies send nothing and store no dialog, so channel 1's interval stays 0.
    for (const char *body : {R"({"chnid": 64, "dialog": {"chnid": 1, "interval": 4}})", "x", ""})
        EXPECT_EQ(post("/6193", body).out, kTextError) << body;
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(stored_event(1, 4).interval, 0);
}

TEST_F(VcaCameraRoutes, SettingsReplyAndSet) {
    vca_settings2 s{};
    s.chnid = 3;
    s.fps = 8;
    s.mode = 1;
    s.installation = 2;
    s.analysis = 3;
    s.width = 1920;
    s.height = 1080;
    s.minStartX[0] = 10;
    s.maxHeight[7] = 70;
    set_text(s.copyChn, "1");
    core.script(1211, "data=" + hex_of(s));
    // In the reply each of the eight boxes repeats the top-level width and height.
    std::string boxes;
    for (int i = 0; i < 8; ++i)
        boxes += std::string(i ? "," : "") + R"({"minStartX": )" + (i == 0 ? "10" : "0") +
                 R"(, "minStartY": 0, "minWidth": 0, "minHeight": 0, "maxStartX": 0, "maxStartY": 0, "maxWidth": 0,
                    "maxHeight": )" + (i == 7 ? "70" : "0") + R"(, "width": 1920, "height": 1080})";
    // The route names the channel "channel": "chnid" alone asks channel 0.
    EXPECT_EQ(post("/6194", R"({"chnid": 3})").out,
              kJson + spaced(R"({"fps": 8, "mode": 1, "installation": 2, "analysis": 3, "width": 1920,
                                 "height": 1080, "position": [)" + boxes + "]}"));
    // "chnid" is not read, so channel 0 is asked.
    EXPECT_EQ(core.journal(1211).at(0).data, le32(0));
    core.clear_journal();
    post("/6194", R"({"channel": 3})");
    EXPECT_EQ(core.journal(1211).at(0).data, le32(3));
    core.clear_journal();
    // Channel 64 gives the JSON error, while an unreadable body gives no output. Neither reaches
    // the core.
    EXPECT_EQ(post("/6194", R"({"channel": 64})").out, kJsonError);
    EXPECT_EQ(post("/6194", "x").out, "");
    EXPECT_TRUE(core.journal().empty());

    // The boxes are passed through unconverted.
    const std::string body = R"({"chnid": 3, "fps": 8, "mode": 1, "installation": 2, "analysis": 3, "width": 1920,
        "height": 1080, "copyChn": "1", "position": [{"minStartX": 10}, {}, {}, {}, {}, {}, {}, {"maxHeight": 70},
        {"minStartX": 99}]})";
    // The body repeats s field for field, so every script must see s's exact bytes, and the ninth
    // box is not sent. A zero status answers OK, a nonzero one FAILED and no reply the JSON error.
    for (auto [script, reply] : {std::pair{"data=00000000", kText + "OK"}, {"data=07000000", kText + "FAILED"},
                                 {"none", kJsonError}}) {
        SCOPED_TRACE(script);
        core.clear_journal();
        core.script(1212, script);
        EXPECT_EQ(post("/6195", body).out, reply);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 1212);
        EXPECT_EQ(hex_of(j[0].data), hex_of(s));
    }
    core.clear_journal();
    EXPECT_EQ(post("/6195", R"({"chnid": 64})").out, kJsonError);
    EXPECT_EQ(post("/6195", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

} // namespace

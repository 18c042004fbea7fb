// Line crossing with its canvas positions and the support query.
#include "vca_test.h"

namespace {

class VcaLineRoutes : public VcaTest {};

vca_line_settings camera_lines(int width, int height) {
    vca_line_settings r{};
    r.chnid = 2;
    r.enable = 1;
    r.width = width;
    r.height = height;
    r.line[0] = {960, 540, 1920, 1080, 1, {}};
    r.line[1] = {2, 2, 1919, 1079, 2, {}};
    r.objtype = 3;
    set_text(r.copyChn, "1");
    return r;
}

TEST_F(VcaLineRoutes, LineReplyInCanvasPoints) {
    struct Case {
        int width, height;
        std::string want;
    } cases[] = {
        {1920, 1080,
         R"({"line": [{"direction": 1, "position": "230;130;460;260"}, {"direction": 2, "position": "0;0;460;260"},
                      {"direction": 0, "position": "0;0;0;0"}, {"direction": 0, "position": "0;0;0;0"}],
             "enable": 1, "width": 1920, "height": 1080, "objtype": 3})"},
        {0, 1080,
         R"({"line": [{"direction": 1, "position": "0;0;0;0"}, {"direction": 2, "position": "0;0;0;0"},
                      {"direction": 0, "position": "0;0;0;0"}, {"direction": 0, "position": "0;0;0;0"}],
             "enable": 1, "width": 0, "height": 1080, "objtype": 3})"},
    };
    // Canvas points are video points times 460 by 260 over the video size, rounded. For example, 2
    // × 460 / 1920 ≈ 0.48 gives 0, and 1919 × 460 / 1920 ≈ 459.8 gives 460. A width of 0 gives
    // 0;0;0;0 throughout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        core.clear_journal();
        core.script(3241, "data=" + hex_of(camera_lines(c.width, c.height)));
        EXPECT_EQ(post("/6138", R"({"channel": 2})").out, kJson + spaced(c.want));
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3241);
        EXPECT_EQ(j[0].data, le32(2));
    }
    // A missing or short core reply gives the JSON error.
    for (const char *script : {"none", "short=1"}) {
        core.script(3241, script);
        EXPECT_EQ(post("/6138", R"({"channel": 2})").out, kJsonError);
    }
    core.clear_journal();
    // Channel 64 and an unreadable body never reach the core. Only the channel gets the JSON
    // error.
    EXPECT_EQ(post("/6138", R"({"channel": 64})").out, kJsonError);
    EXPECT_EQ(post("/6138", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

vca_line line(int sx, int sy, int ex, int ey, int direction) { return {sx, sy, ex, ey, direction, {}}; }

// Each canvas point is scaled by the video size over 460 by 260 and rounded. At 1920 by 1080,
// 100;50 becomes 417 (417.4) and 208 (207.7); at 2592 by 1944 it becomes 563 and 374. A missing
// end point, a zero value and a zero size all give 1. The unsent fourth line is 1s with direction
// 0.
TEST_F(VcaLineRoutes, SetConvertsPositionsToVideoPixels) {
    const std::string lines = R"("line": [{"position": "230;130;460;260", "direction": 1},
        {"position": "100;50", "direction": 2}, {"position": "0;0;0;0", "direction": 3}])";
    struct Case {
        std::string size;
        vca_line want[4];
    } cases[] = {
        // Without a size the positions are converted at 1920 x 1080.
        {"", {line(960, 540, 1920, 1080, 1), line(417, 208, 1, 1, 2), line(1, 1, 1, 1, 3), line(1, 1, 1, 1, 0)}},
        {R"("width": 2592, "height": 1944, )",
         {line(1296, 972, 2592, 1944, 1), line(563, 374, 1, 1, 2), line(1, 1, 1, 1, 3), line(1, 1, 1, 1, 0)}},
        {R"("width": 0, "height": 0, )",
         {line(1, 1, 1, 1, 1), line(1, 1, 1, 1, 2), line(1, 1, 1, 1, 3), line(1, 1, 1, 1, 0)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        core.clear_journal();
        EXPECT_EQ(post("/6139", R"({"chnid": 2, "enable": 1, "objtype": 4, "copyChn": "011", )" + c.size + lines + "}")
                      .out,
                  kText + "OK");
        vca_line_settings want{};
        want.chnid = 2;
        want.enable = 1;
        want.objtype = 4;
        set_text(want.copyChn, "011");
        for (int i = 0; i < 4; ++i)
            want.line[i] = c.want[i];
        // No dialog: nothing stored, no notice.
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3248);
        EXPECT_EQ(hex_of(j[0].data), hex_of(want));
    }
    // Without a dialog, channel 2's stored interval stays 0.
    EXPECT_EQ(stored_event(2, 4).interval, 0);
}

TEST_F(VcaLineRoutes, SetSavesTheDialogAsLineCrossing) {
    // A nonzero status from the core answers FAILED, but the dialog is already sent with bits 1
    // and 3 (chnid 1 plus "0001") and stored.
    core.script(3248, "data=07000000");
    EXPECT_EQ(post("/6139", R"({"chnid": 1, "copyChn": "0001", "type": 0, "dialog": {"chnid": 1, "interval": 9}})").out,
              kText + "FAILED");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1412);
    EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), (1u << 1) | (1u << 3));
    EXPECT_EQ(j[1].code, 3248);
    EXPECT_EQ(stored_event(1, 4).interval, 9);
    EXPECT_EQ(stored_event(3, 4).interval, 9);
    // "type": 0 does not change where the dialog is kept: the entry under 4 changes and the one
    // under 0 stays 0.
    EXPECT_EQ(stored_event(1, 0).interval, 0);

    core.clear_journal();
    core.script(3248, "none");
    // The interval is stored before the core's missing reply turns the answer into an error.
    EXPECT_EQ(post("/6139", R"({"chnid": 1, "dialog": {"chnid": 1, "interval": 10}})").out, kTextError);
    EXPECT_EQ(stored_event(1, 4).interval, 10);
    core.clear_journal();
    // Refused bodies send nothing and leave the stored interval at 10.
    for (const char *body : {R"({"chnid": 64, "dialog": {"chnid": 1, "interval": 11}})", "x", ""})
        EXPECT_EQ(post("/6139", body).out, kTextError) << body;
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(stored_event(1, 4).interval, 10);
}

TEST_F(VcaLineRoutes, Support) {
    vca_support_info s{};
    s.reserved0 = 99;
    s.support = 1;
    s.type = 3;
    core.script(3257, "data=" + hex_of(s));
    // Only support and type reach the reply, so reserved0's 99 is left out. The request carries
    // channel 5.
    EXPECT_EQ(post("/6157", R"({"channel": 5})").out, kJson + spaced(R"({"support": 1, "type": 3})"));
    EXPECT_EQ(core.journal(3257).at(0).data, le32(5));
    // A missing, short or null core reply each gives the JSON error.
    for (const char *script : {"none", "short=1", "null"}) {
        core.script(3257, script);
        EXPECT_EQ(post("/6157", R"({"channel": 5})").out, kJsonError) << script;
    }
    core.clear_journal();
    EXPECT_EQ(post("/6157", R"({"channel": 64})").out, kJsonError);
    EXPECT_EQ(post("/6157", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

} // namespace

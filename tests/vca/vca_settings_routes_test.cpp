// Analysis settings (object size limits in canvas points) and object
// left/removed detection.
#include "vca_test.h"

namespace {

class VcaSettingsRoutes : public VcaTest {};

// Holds a box in video pixels of a 1920 by 1080 frame; only the width and height vary between
// cases.
vca_analysis_settings analysis(int width, int height) {
    vca_analysis_settings a{};
    a.chnid = 4;
    a.vcaType = 2;
    a.fps = 10;
    a.mode = 1;
    a.installation = 3;
    a.analysis = 5;
    a.width = width;
    a.height = height;
    a.minStart = {960, 540};
    a.minSize = {4, 4};
    a.maxStart = {0, 0};
    a.maxSize = {1920, 1080};
    return a;
}

// The getter turns each box value back into canvas points and raises results below 1. minStart
// (960, 540) gives (230, 130), and maxSize (1920, 1080) gives (460, 260). minSize (4, 4) and
// maxStart (0, 0) both end at 1. With width 0, every point is 1.
TEST_F(VcaSettingsRoutes, GetAnswersCanvasPointsOfAtLeast1) {
    struct Case {
        int width, height;
        std::string position;
    } cases[] = {
        {1920, 1080, R"({"minStartX": 230, "minStartY": 130, "minWidth": 1, "minHeight": 1, "maxStartX": 1,
                        "maxStartY": 1, "maxWidth": 460, "maxHeight": 260})"},
        {0, 1080, R"({"minStartX": 1, "minStartY": 1, "minWidth": 1, "minHeight": 1, "maxStartX": 1,
                     "maxStartY": 1, "maxWidth": 1, "maxHeight": 1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        core.clear_journal();
        core.script(3259, "data=" + hex_of(analysis(c.width, c.height)));
        EXPECT_EQ(post("/6146", R"({"channel": 4})").out,
                  kJson + spaced(R"({"fps": 10, "mode": 1, "installation": 3, "analysis": 5, "width": )" +
                                 std::to_string(c.width) + R"(, "height": 1080, "vcaType": 2, "position": [)" +
                                 c.position + "]}"));
        EXPECT_EQ(core.journal(3259).at(0).data, le32(4));
    }
    // A body without "channel" asks for channel 0.
    core.clear_journal();
    post("/6146", "{}");
    EXPECT_EQ(core.journal(3259).at(0).data, le32(0));
    core.clear_journal();
    // Channel 64 fails without a request, and a non-JSON body gets an empty reply.
    EXPECT_EQ(post("/6146", R"({"channel": 64})").out, kJsonError);
    EXPECT_EQ(post("/6146", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
    core.script(3259, "short=1");
    EXPECT_EQ(post("/6146", R"({"channel": 4})").out, kJsonError);
}

// The setter turns canvas points into video pixels and raises results below 1. minWidth 0 becomes
// 1, minHeight 1 becomes 4, maxStart (460, 260) becomes (1920, 1080), and maxWidth 100 becomes
// 100*1920/460 ≈ 417. The missing maxHeight becomes 1, and the second position entry is ignored.
TEST_F(VcaSettingsRoutes, SetConvertsTheBoxToVideoPixels) {
    const std::string body = R"({"chnid": 4, "fps": 10, "mode": 1, "installation": 3, "analysis": 5, "width": 1920,
        "height": 1080, "position": [{"minStartX": 230, "minStartY": 130, "minWidth": 0, "minHeight": 1,
        "maxStartX": 460, "maxStartY": 260, "maxWidth": 100}, {"minStartX": 7}]})";
    vca_analysis_settings want = analysis(1920, 1080);
    // The body carries no vcaType, so 0 is sent.
    want.vcaType = 0;
    want.minSize = {1, 4};
    want.maxStart = {1920, 1080};
    want.maxSize = {417, 1};
    // The same record is sent whatever the reply, and a missing reply answers the JSON error
    // rather than a text one.
    for (auto [script, reply] : {std::pair{"data=00000000", kText + "OK"}, {"data=07000000", kText + "FAILED"},
                                 {"none", kJsonError}}) {
        SCOPED_TRACE(script);
        core.clear_journal();
        core.script(3260, script);
        EXPECT_EQ(post("/6147", body).out, reply);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3260);
        EXPECT_EQ(hex_of(j[0].data), hex_of(want));
    }
    // Without a position every value is 1.
    core.clear_journal();
    core.remove_script(3260);
    EXPECT_EQ(post("/6147", R"({"chnid": 1, "width": 1920, "height": 1080})").out, kText + "OK");
    vca_analysis_settings ones{};
    ones.chnid = 1;
    ones.width = 1920;
    ones.height = 1080;
    ones.minStart = ones.minSize = ones.maxStart = ones.maxSize = {1, 1};
    EXPECT_EQ(hex_of(core.journal(3260).at(0).data), hex_of(ones));

    core.clear_journal();
    EXPECT_EQ(post("/6147", R"({"chnid": 64})").out, kJsonError);
    EXPECT_EQ(post("/6147", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// Asks 3268 with the channel and answers the region, both flags, min_time, sensitivity and the
// polygon texts; regionType does not appear in the reply.
TEST_F(VcaSettingsRoutes, LeftRemoveReply) {
    vca_left_remove_settings r{};
    r.chnid = 6;
    r.sensitivity = 2;
    r.left_enable = 1;
    r.remove_enable = 0;
    r.min_time = 30;
    set_text(r.region, "11");
    set_text(r.polygonX, "1,2");
    set_text(r.polygonY, "3,4");
    r.regionType = 1;
    core.script(3268, "data=" + hex_of(r));
    EXPECT_EQ(post("/6172", R"({"channel": 6})").out,
              kJson + spaced(R"({"region": "11", "left_enable": 1, "remove_enable": 0, "min_time": 30,
                                 "sensitivity": 2, "polygonX": "1,2", "polygonY": "3,4"})"));
    EXPECT_EQ(core.journal(3268).at(0).data, le32(6));
    for (const char *script : {"none", "short=1"}) {
        core.script(3268, script);
        EXPECT_EQ(post("/6172", R"({"channel": 6})").out, kJsonError) << script;
    }
    core.clear_journal();
    EXPECT_EQ(post("/6172", R"({"channel": 64})").out, kJsonError);
    EXPECT_EQ(post("/6172", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(VcaSettingsRoutes, LeftRemoveSetSavesTheDialogAndSendsTheRecord) {
    std::string polygons;
    for (int p = 0; p < 5; ++p)
        polygons += std::string(p ? "," : "") + R"({"polygonX": "x)" + std::to_string(p) + R"(", "polygonY": "y"})";
    // With the dialog on channel 1 and copies to 3 and 5, the 1412 mask holds bits 1, 3 and 5, and
    // the dialog is stored under kind 8 for exactly those channels.
    const std::string copy = chn_text({3, 5});
    const std::string body = R"({"chnid": 1, "left_enable": 1, "remove_enable": 1, "min_time": 20, "sensitivity": 3,
        "region": ")" + std::string(310, '1') + R"(", "polygonX": "1,2", "polygonY": "3,4", "regionType": 1,
        "regionScene": 2, "regionInfo": [{"leftEnable": 1, "removeEnable": 1, "time": 5, "region": [)" + polygons +
                             R"(]}, {"removeEnable": 1, "region": [)" + polygons + R"(]}],
        "copyChn": ")" + copy + R"(", "dialog": {"chnid": 1, "interval": 12}})";
    // In the sent record, region is cut to 299 characters. An area's leftEnable becomes its
    // enable, removeEnable is kept and time 5 is dropped. regionType 1 keeps only the first of the
    // five polygons of each area.
    vca_left_remove_settings want{};
    want.chnid = 1;
    want.left_enable = 1;
    want.remove_enable = 1;
    want.min_time = 20;
    want.sensitivity = 3;
    set_text(want.region, std::string(299, '1'));
    set_text(want.polygonX, "1,2");
    set_text(want.polygonY, "3,4");
    want.regionType = 1;
    want.regionScene = 2;
    want.regionInfo[0].enable = 1;
    want.regionInfo[0].removeEnable = 1;
    want.regionInfo[1].removeEnable = 1;
    for (int a : {0, 1}) {
        set_text(want.regionInfo[a].region[0].polygonX, "x0");
        set_text(want.regionInfo[a].region[0].polygonY, "y");
    }
    set_text(want.copyChn, copy);

    // A nonzero reply answers FAILED, yet the notice and the store writes have already happened.
    core.script(3269, "data=07000000");
    EXPECT_EQ(post("/6171", body).out, kText + "FAILED");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1412);
    EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), (1u << 1) | (1u << 3) | (1u << 5));
    EXPECT_EQ(j[1].code, 3269);
    EXPECT_EQ(hex_of(j[1].data), hex_of(want));
    for (int ch : {1, 3, 5})
        EXPECT_EQ(stored_event(ch, 8).interval, 12) << ch;
    EXPECT_EQ(stored_event(2, 8).interval, 0);

    // Without a dialog: no notice, nothing stored, the camera is still asked.
    core.clear_journal();
    core.script(3269, "none");
    // With regionType 0 the area's leftEnable is dropped, so the record holds only chnid 2, and
    // the missing reply answers the JSON error.
    EXPECT_EQ(post("/6171", R"({"chnid": 2, "regionType": 0, "regionInfo": [{"leftEnable": 1}]})").out, kJsonError);
    j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    vca_left_remove_settings plain{};
    plain.chnid = 2;
    EXPECT_EQ(hex_of(j[0].data), hex_of(plain));
    EXPECT_EQ(stored_event(2, 8).interval, 0);

    core.clear_journal();
    // Channel 64 fails before the dialog is stored or any request is sent.
    EXPECT_EQ(post("/6171", R"({"chnid": 64, "dialog": {"chnid": 2, "interval": 1}})").out, kJsonError);
    EXPECT_EQ(post("/6171", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(stored_event(2, 8).interval, 0);
}

} // namespace

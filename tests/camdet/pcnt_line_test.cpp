// Line people counting: the settings record sent and shown, the smart event's
// switch, counts cleared.
#include "camdet_test.h"
#include "camdet_records.h"

#include <cstring>
#include <memory>

namespace {

// Checks line people counting through three routes. /6145 builds the camera's settings record from
// the body, sends it, and writes the switch of the channel's people smart event. /6144 asks the
// camera and turns its record back into JSON, and /6154 sends a clear request. The fixture's
// helpers read back the single journaled set request and the stored switch. Each test scripts the
// camera's reply before posting, and uses post_unanswered where no reply comes.
class PcntLine : public CamdetTest {
protected:
    // Returns a zeroed record filled from the one journaled set request. If the journal is empty
    // or the size differs, the record stays all zero, so later field checks fail instead of
    // reading past the data.
    std::unique_ptr<vca_people_cnt_settings> sent() {
        auto rec = std::make_unique<vca_people_cnt_settings>();
        std::memset(rec.get(), 0, sizeof *rec);
        auto j = core.journal(REQUEST_SET_VCA_PEOPLE);
        EXPECT_EQ(j.size(), 1u);
        if (!j.empty() && j[0].data.size() == sizeof *rec)
            std::memcpy(rec.get(), j[0].data.data(), sizeof *rec);
        return rec;
    }
    // Reads the enable flag of the channel's people smart event straight from the store.
    int stored_switch(int channel) {
        return in_store([&] {
            smart_event e{};
            EXPECT_EQ(read_smart_event(VODAVED_DB, &e, channel, VCA_KIND_PEOPLE), 0);
            return e.enable;
        });
    }
};

// True for n == 0 as well.
bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

TEST_F(PcntLine, SetBuildsTheRecord) {
    core.script(REQUEST_SET_VCA_PEOPLE, "data=00000000");
    const std::string body = R"({"chnid": 3, "width": 1920, "height": 1080, "osdEnable": 1, "osdFontSize": 2,
        "osdTextPos": 3, "osdType": 300, "sensitivity": 4, "lineNum": 2, "triggerType": 5, "triggerEnable": 1,
        "totalAlarmEnable": 1, "totalAlarmThreshold": [10, 20, 30, 40],
        "lineEnable": [1, 0, 0, 0], "autoResetEnable": [1, 1, 0, 0], "direction": [2, 258, 0, 0],
        "showCntEnable": [1], "autoResetWeekday": [6], "autoResetHour": [23], "autoResetMin": [59],
        "autoResetSec": [58], "alarmEnable": [1, 1], "alarmThreshold": [[1, 2, 3, 4], [5, 6, 7, 8]],
        "position": ["230;130;460;260", "0;0;0;0"], "copyChn": "0001"})";
    ASSERT_EQ(post("/6145", body).out, kText + "OK");
    auto s = sent();
    EXPECT_EQ(s->chnid, 3);
    // osdType 300 reaches the camera as 44, which is 300 - 256: only the low 8 bits travel, as
    // with direction 258 below.
    EXPECT_EQ(s->osdType, 44);
    EXPECT_EQ(s->lineNum, 2);
    EXPECT_EQ(s->totalAlarmThreshold[3], 40);
    EXPECT_EQ(s->line[1].direction, 2); // low 8 bits
    EXPECT_EQ(s->line[0].autoResetSec, 58);
    EXPECT_EQ(s->line[1].alarmThreshold[2], 7);
    // With width 1920 and height 1080, the canvas points 230;130;460;260 become 960, 540, 1920,
    // 1080.
    EXPECT_EQ((std::vector<int>{s->line[0].startX, s->line[0].startY, s->line[0].stopX, s->line[0].stopY}),
              (std::vector<int>{960, 540, 1920, 1080}));
    EXPECT_EQ((std::vector<int>{s->line[1].startX, s->line[1].stopY, s->line[3].startX}), (std::vector<int>{1, 1, 1}));
    EXPECT_STREQ(s->copyChn, "0001");
    EXPECT_TRUE(all_zero(&s->effective, sizeof s->effective)); // no "effective"
    EXPECT_EQ(stored_switch(3), 1);

    // The reply shows the stored points as the same canvas points.
    core.script(REQUEST_GET_VCA_PEOPLE, "data=" + hex_of(*s));
    auto r = reply_json(post("/6144", R"({"channel": 3})"));
    ASSERT_TRUE(r);
    // Lines stored as 1 come back as "1;1;1;1", and direction 258 comes back as 2.
    EXPECT_EQ(json_object_to_json_string(json_member(r.get(), "position")),
              std::string(R"([ "230;130;460;260", "1;1;1;1", "1;1;1;1", "1;1;1;1" ])"));
    EXPECT_EQ(jint(r.get(), "osdType"), 44);
    EXPECT_EQ(json_object_to_json_string(json_member(r.get(), "direction")), std::string("[ 2, 2, 0, 0 ]"));
    EXPECT_EQ(json_object_to_json_string(json_member(r.get(), "stopX")), std::string("[ 1920, 1, 1, 1 ]"));
    // Collects the reply's keys in order. chnid, copyChn, the alarm keys and the trigger keys are
    // not among them.
    std::string keys;
    json_object_object_foreach(r.get(), k, v) {
        (void)v;
        keys += std::string(keys.empty() ? "" : ",") + k;
    }
    EXPECT_EQ(keys, "width,height,osdEnable,osdFontSize,osdTextPos,osdType,sensitivity,lineNum,lineEnable,"
                    "autoResetEnable,direction,showCntEnable,startX,startY,stopX,stopY,autoResetWeekday,"
                    "autoResetHour,autoResetMin,autoResetSec,position");
}

TEST_F(PcntLine, SwitchFollowsTheStoredLineBytes) {
    struct Case {
        const char *lines;
        int want;
    } cases[] = {{"[0, 0, 256, 0]", 0}, {"[0, 1, 0, 0]", 1}, {"[]", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        core.script(REQUEST_SET_VCA_PEOPLE, "none"); // the writes stay after a time-out
        EXPECT_EQ(post_unanswered("/6145", std::string(R"({"chnid": 5, "lineEnable": )") + c.lines + "}").out,
                  kTextError);
        EXPECT_EQ(stored_switch(5), c.want);
    }
    // No width and height: every point is 1.
    core.clear_journal();
    core.script(REQUEST_SET_VCA_PEOPLE, "data=01000000");
    // This scripted reply makes the route answer "FAILED", yet the record it sent can still be
    // checked.
    EXPECT_EQ(post("/6145", R"({"chnid": 5, "position": ["230;130;460;260"]})").out, kText + "FAILED");
    auto s = sent();
    EXPECT_EQ((std::vector<int>{s->line[0].startX, s->line[0].startY, s->line[0].stopX, s->line[0].stopY}),
              (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(PcntLine, EffectiveScheduleTravelsInTheRecord) {
    core.script(REQUEST_SET_VCA_PEOPLE, "data=00000000");
    ASSERT_EQ(post("/6145", R"({"chnid": 1, "effective": )" + schedule_json("08:00", "09:00", 1) + "}").out,
              kText + "OK");
    auto s = sent();
    EXPECT_STREQ(s->effective.days[0].plans[0].startTime, "08:00");
    EXPECT_STREQ(s->effective.days[0].plans[0].endTime, "09:00");
}

// Channels 64 and -1 are refused, and so are bodies that are not JSON or are empty. For "x", /6144
// and /6154 print nothing at all. No refused request reaches the camera.
TEST_F(PcntLine, RefusalsAndClear) {
    for (const char *body : {R"({"chnid": 64})", R"({"chnid": -1})", "x", ""})
        EXPECT_EQ(post("/6145", body).out, kTextError) << body;
    for (const char *body : {R"({"channel": 64})", R"({"channel": -1})"}) {
        EXPECT_EQ(post("/6144", body).out, kJsonError) << body;
        EXPECT_EQ(post("/6154", body).out, kJsonError) << body;
    }
    EXPECT_EQ(post("/6154", "x").out, "");
    EXPECT_EQ(post("/6144", "x").out, "");
    EXPECT_TRUE(core.journal().empty());

    core.script(REQUEST_CLEAR_VCA_PEOPLE, "data=00000000");
    EXPECT_EQ(post("/6154", R"({"channel": 2, "line": 3, "resetdb": 1})").out, kText + "OK");
    const vca_people_cnt_clear c{2, {}, 3, 1};
    EXPECT_EQ(hex_of(core.journal(REQUEST_CLEAR_VCA_PEOPLE).at(0).data), hex_of(c));
    // No reply and a 3-byte reply both end in the JSON error, for both the clear and the read.
    for (const char *script : {"none", "short=3"}) {
        core.script(REQUEST_CLEAR_VCA_PEOPLE, script);
        core.script(REQUEST_GET_VCA_PEOPLE, script);
        EXPECT_EQ(post_unanswered("/6154", R"({"channel": 2})").out, kJsonError) << script;
        EXPECT_EQ(post_unanswered("/6144", R"({"channel": 2})").out, kJsonError) << script;
    }
}

} // namespace

/*
 * Tests the schedule converters between a schedule record and JSON in three forms. The recorder
 * form uses startTime, endTime and actionType objects, the camera-side form drops actionType, and
 * the request form holds positional arrays that the parsers read back. Round trips compare whole
 * records with memcmp after pre-filling the target with a byte pattern, so any byte a parser
 * leaves unset shows up as a mismatch. The helpers parse text, read one plan field, rebuild a
 * request body from a reply, and fill records whose texts and actions encode their day and plan
 * index.
 */
#include "json_ptr.h"
#include "web_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes ownership of the parsed tree; json_tokener_parse gives null for malformed text, which the
// malformed-input test rules out with ASSERT_TRUE(body).
json_ptr parsed(const std::string &text) { return json_ptr(json_tokener_parse(text.c_str())); }

// Reads one plan field of day d as text; the "<absent>" marker tells a missing key apart from an
// empty string, so the camera-side test can show actionType is not emitted at all.
std::string at(json_object *days, int d, int p, const char *key) {
    json_object *o = json_member(json_array_at(json_array_at(days, size_t(d)), size_t(p)), key);
    return o ? json_object_get_string(o) : "<absent>";
}

// The reply form turned into the request form (objects -> positional arrays),
// as the page does when it sends a schedule back.
json_ptr out_to_in(json_object *days, bool ipc) {
    json_ptr body(json_object_new_object());
    json_object *in = json_object_new_array();
    for (size_t d = 0; d < json_array_len(days); d++) {
        json_object *day = json_object_new_array();
        json_object *src = json_array_at(days, d);
        for (size_t p = 0; p < json_array_len(src); p++) {
            json_object *o = json_array_at(src, p);
            json_object *plan = json_object_new_array();
            // json_object_get adds a reference because json_object_array_add takes one over while
            // the reply tree still owns the value; without it both trees would free the same
            // object.
            json_object_array_add(plan, json_object_get(json_member(o, "startTime")));
            json_object_array_add(plan, json_object_get(json_member(o, "endTime")));
            // The camera-side parser reads only start and end, so its plans get two elements; the
            // recorder form adds actionType as the third.
            if (!ipc)
                json_object_array_add(plan, json_object_get(json_member(o, "actionType")));
            json_object_array_add(day, plan);
        }
        json_object_array_add(in, day);
    }
    // The key "sched" must match the key the tests pass to the parsers.
    json_object_object_add(body.get(), "sched", in);
    return body;
}

schedule *filled(schedule &s, int days, int plans) {
    // Zeroing first clears padding and unused plans, so a memcmp against a parsed record compares
    // every byte.
    std::memset(&s, 0, sizeof s);
    for (int d = 0; d < days; d++)
        for (int p = 0; p < plans; p++) {
            // The texts encode the indices: day 7 plan 11 gives start "07:11" and end "07:11:59",
            // and day 3 plan 4 gets action 304.
            std::snprintf(s.days[d].plans[p].startTime, 32, "%02d:%02d", d, p);
            std::snprintf(s.days[d].plans[p].endTime, 32, "%02d:%02d:59", d, p);
            s.days[d].plans[p].actionType = d * 100 + p;
        }
    return &s;
}

} // namespace

TEST(ScheduleConverters, RecorderFormRoundTripsTwelvePlansOfEightDays) {
    using To = json_object *(*)(const schedule *);
    using From = int (*)(json_object *, const char *, schedule *);
    for (auto pair : {std::pair<To, From>{get_schedule_json_object, get_schedule_by_json},
                      std::pair<To, From>{get_schedule_json_object_ex, get_schedule_by_json_ex}}) {
        schedule src, back;
        // Each reply day holds 12 plans, so the expected record below is filled(want, 8, 12), not
        // 48.
        filled(src, 8, 48); // plans 12..47 do not travel
        json_ptr out(pair.first(&src));
        ASSERT_EQ(json_array_len(out.get()), 8u);
        EXPECT_EQ(json_array_len(json_array_at(out.get(), 7)), 12u);
        EXPECT_EQ(at(out.get(), 7, 11, "startTime"), "07:11");
        EXPECT_EQ(at(out.get(), 3, 4, "actionType"), "304");
        json_ptr body = out_to_in(out.get(), false);
        // The 0x33 fill makes memcmp fail unless the parser clears every byte it does not set,
        // plans 12..47 included.
        std::memset(&back, 0x33, sizeof back);
        ASSERT_EQ(pair.second(body.get(), "sched", &back), 0);
        schedule want;
        filled(want, 8, 12);
        EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0);
    }
}

TEST(ScheduleConverters, CameraSideFormMarksDaysZeroToSix) {
    schedule src, back;
    filled(src, 7, 10);
    for (int d = 0; d < 7; d++)
        src.days[d].wholedayEnable = 1;
    json_ptr out(get_schedule_json_object_ipc(&src));
    // Eight days come out although only days 0..6 were filled; day 7 carries empty plans.
    ASSERT_EQ(json_array_len(out.get()), 8u);
    EXPECT_EQ(at(out.get(), 6, 9, "endTime"), "06:09:59");
    EXPECT_EQ(at(out.get(), 0, 0, "actionType"), "<absent>");
    json_ptr body = out_to_in(out.get(), true);
    ASSERT_EQ(get_schedule_by_json_ipc(body.get(), "sched", &back), 0);
    schedule want;
    // The body carries no flag and no action, yet days 0..6 come back with wholedayEnable 1 and
    // every action 0; day 7 keeps flag 0.
    filled(want, 7, 10);
    for (int d = 0; d < 7; d++) {
        want.days[d].wholedayEnable = 1;
        for (int p = 0; p < 10; p++)
            want.days[d].plans[p].actionType = 0;
    }
    EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0);

    // A day whose flag is 0 shows empty texts even when it holds plans.
    back.days[2].wholedayEnable = 0;
    // Day 2 now has flag 0 and day 7 had 0 after parsing, so both show empty texts while day 1
    // still shows its plan.
    json_ptr again(get_schedule_json_object_ipc(&back));
    EXPECT_EQ(at(again.get(), 2, 0, "startTime"), "");
    EXPECT_EQ(at(again.get(), 7, 0, "startTime"), "");
    EXPECT_EQ(at(again.get(), 1, 0, "startTime"), "01:00");
}

TEST(ScheduleConverters, FreshRecordGivesEmptyPlans) {
    // A value-initialised record gives empty texts and action "0" on all 8 days and 12 plans.
    schedule zero{};
    json_ptr out(get_schedule_json_object(&zero));
    for (int d = 0; d < 8; d++)
        for (int p = 0; p < 12; p++) {
            ASSERT_EQ(at(out.get(), d, p, "startTime"), "");
            ASSERT_EQ(at(out.get(), d, p, "actionType"), "0");
        }
}

TEST(ScheduleConverters, TextsAreCutAtThirtyOneCharacters) {
    std::string forty(40, 's');
    // Forty-character texts go into 32-byte fields; both parsers keep 31 characters plus the
    // terminator.
    json_ptr body = parsed("{\"s\":[[[\"" + forty + "\",\"" + forty + "\",1]]]}");
    schedule s;
    ASSERT_EQ(get_schedule_by_json(body.get(), "s", &s), 0);
    EXPECT_EQ(std::string(s.days[0].plans[0].startTime), forty.substr(0, 31));
    EXPECT_EQ(std::string(s.days[0].plans[0].endTime), forty.substr(0, 31));
    ASSERT_EQ(get_schedule_by_json_ipc(body.get(), "s", &s), 0);
    EXPECT_EQ(std::string(s.days[0].plans[0].startTime), forty.substr(0, 31));
}

// Short, missing and wrongly typed parts read as empty texts or 0; only an
// absent key (or null argument) is refused, leaving the record untouched.
TEST(ScheduleConverters, ShortOrMalformedInputReadsEmpty) {
    // The cases cover an empty, wrongly typed or null day list, short plans, wrong element types,
    // an action given as the string "7" (read as 7) and a plan that is not an array.
    struct Case {
        const char *body;
        const char *start, *end;
        int action;
    } cases[] = {
        {"{\"s\":[]}", "", "", 0},
        {"{\"s\":5}", "", "", 0},
        {"{\"s\":{\"a\":1}}", "", "", 0},
        {"{\"s\":[[]]}", "", "", 0},
        {"{\"s\":[null,[]]}", "", "", 0},
        {"{\"s\":[[[\"08:00\"]]]}", "08:00", "", 0},
        {"{\"s\":[[[\"08:00\",\"09:00\"]]]}", "08:00", "09:00", 0},
        {"{\"s\":[[[1,[2],{\"x\":3}]]]}", "", "", 0},
        {"{\"s\":[[[\"a\",\"b\",\"7\"]]]}", "a", "b", 7},
        {"{\"s\":[[\"not a plan\"]]}", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        json_ptr body = parsed(c.body);
        ASSERT_TRUE(body);
        schedule s, want{};
        // As with 0x33 above, the 0x41 fill proves the parser zeroes everything the body does not
        // supply.
        std::memset(&s, 0x41, sizeof s);
        ASSERT_EQ(get_schedule_by_json(body.get(), "s", &s), 0);
        std::snprintf(want.days[0].plans[0].startTime, 32, "%s", c.start);
        std::snprintf(want.days[0].plans[0].endTime, 32, "%s", c.end);
        want.days[0].plans[0].actionType = c.action;
        EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
    }
    json_ptr body = parsed("{\"other\":[]}");
    schedule s, before;
    std::memset(&s, 0x41, sizeof s);
    before = s;
    // With the key absent, a null body or a null key, the parsers return -1 and the record stays
    // byte for byte as it was; a null record and a null schedule to the writer are refused too.
    EXPECT_EQ(get_schedule_by_json(body.get(), "s", &s), -1);
    EXPECT_EQ(get_schedule_by_json_ipc(body.get(), "s", &s), -1);
    EXPECT_EQ(get_schedule_by_json(nullptr, "s", &s), -1);
    EXPECT_EQ(get_schedule_by_json(body.get(), nullptr, &s), -1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(get_schedule_by_json(body.get(), "other", nullptr), -1);
    EXPECT_EQ(get_schedule_json_object(nullptr), nullptr);
}

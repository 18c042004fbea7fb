// The recording calendar and the effective schedules of the nine event kinds
// end to end: the request sent, the days returned, the schedules stored and
// shown, and who may change them.
#include "route_case.h"

#include "camera_records.h"
#include "event_store.h"
#include "json_ptr.h"
#include "rights.h"

#include <memory>
#include <vector>

namespace {
// The fixture adds one reader to the route tests. stored_kind copies the effective schedule of one
// event kind on one channel out of the store. Kind 0 is read as the motion schedule, and kinds 1
// to 8 as smart events with index kind - 1, so kind 8 reads smart event 7. Both reads are expected
// to return 0.
class CameraCalendar : public RouteTest {
protected:
    std::unique_ptr<schedule> stored_kind(int kind, int channel) {
        auto s = std::make_unique<schedule>();
        in_store([&] {
            if (kind == 0)
                EXPECT_EQ(read_motion_effective_schedule(VODAVED_DB, s.get(), channel), 0);
            else
                EXPECT_EQ(read_smart_event_effective_schedule(VODAVED_DB, s.get(), channel, kind - 1), 0);
        });
        return s;
    }
};

// Kind k of stored_kind is named kKeys[k]. The list order is also the member order that the /2035
// reply must keep, as the key comparison in EmptyStoreShowsNineKindsOfEmptyPlans checks.
const char *const kKeys[] = {"schedule_motion",          "schedule_region_entrance",  "schedule_region_exit",
                             "schedule_advanced_motion", "schedule_tamper_detection", "schedule_line_crossing",
                             "schedule_loitering",       "schedule_human_detection",  "schedule_people_counting"};

// Expected request bytes: the mask text is 64 '0' characters with one '1' at the channel's
// position, so channel must be 0..63. For channel 5 the sixth character is '1'.
std::string calendar_sent(int stream, int year, int month, int channel) {
    record_calendar_request r{};
    r.stream = stream;
    r.year = year;
    r.month = month;
    memset(r.chn_mask_text, '0', 64);
    r.chn_mask_text[channel] = '1';
    return bytes_of(r);
}

// Renders the 31 day flags as "[ 0, 1, ... ]", putting 1 at each day listed in ones. Listing a day
// twice changes nothing, and numbers outside 1..31 are ignored.
std::string days_json(const std::vector<int> &ones) {
    std::string s = "[ ";
    for (int d = 1; d <= 31; ++d) {
        bool one = false;
        for (int o : ones)
            one |= o == d;
        if (d > 1)
            s += ", ";
        s += one ? '1' : '0';
    }
    return s + " ]";
}

// Any nonzero day in the reply shows as 1, the -4 included: days[0], days[9] and days[30] become
// days 1, 10 and 31. streamType 1 is sent as stream 1, and 2 and 0 are both sent as 0. A time that
// does not parse is sent as year 1900, month 1. A channel outside 0..63 gets the JSON error
// without sending anything, while a missing streamType or body gets no output.
TEST_F(CameraCalendar, CalendarRequestAndReply) {
    record_calendar_reply rep{};
    rep.reserved = 77;
    rep.days[0] = 1;
    rep.days[9] = -4;
    rep.days[30] = 2;
    // The scripted reply carries the whole reply struct as hex. Only the days reach the output, so
    // the nonzero reserved field must not show.
    const std::string script = "data=" + hex_of(rep);
    const std::string body = R"({"time": "2024-02-10 08:00:00", "chnid": 5, "streamType": 1})";
    const RouteCase cases[] = {
        {"sub stream", "/2013", body, script, kJson + days_json({1, 10, 31}), {{3493, calendar_sent(1, 2024, 2, 5)}}},
        {"stream 2 is the main stream", "/2013", R"({"time": "2024-12-31 23:59:59", "chnid": 63, "streamType": 2})",
         "", kJson + days_json({}), {{3493, calendar_sent(0, 2024, 12, 63)}}},
        {"time that does not parse", "/2013", R"({"time": "yesterday", "chnid": 0, "streamType": 0})", "",
         kJson + days_json({}), {{3493, calendar_sent(0, 1900, 1, 0)}}},
        {"short reply", "/2013", body, "short=8", kJsonError, {{3493, calendar_sent(1, 2024, 2, 5)}}},
        {"chnid 64", "/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 64, "streamType": 1})", "", kJsonError, {}},
        {"chnid -1", "/2013", R"({"time": "2024-02-10 08:00:00", "chnid": -1, "streamType": 1})", "", kJsonError, {}},
        {"no streamType", "/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 5})", "", "", {}},
        {"no body", "/2013", "", "", "", {}},
    };
    check_all(cases);
}

// With nothing stored, every one of the nine keys holds 8 days of 12 plans, and each plan reads
// 00:00 to 00:00 with action 0.
TEST_F(CameraCalendar, EmptyStoreShowsNineKindsOfEmptyPlans) {
    auto r = post("/2035", R"({"channel": 3})");
    // rfind at position 0 only matches a prefix, so this checks that the output starts with the
    // JSON header.
    ASSERT_EQ(r.out.rfind(kJson, 0), 0u) << r.out;
    json_ptr o(json_tokener_parse(r.out.substr(kJson.size()).c_str()));
    ASSERT_TRUE(o);
    std::vector<std::string> keys;
    // The members are collected in the order the reply holds them, so the comparison below also
    // checks their order.
    json_object_object_foreach(o.get(), k, v) {
        keys.push_back(k);
        ASSERT_EQ(json_array_len(v), 8u) << k;
        for (size_t d = 0; d < 8; ++d) {
            json_object *day = json_array_at(v, d);
            ASSERT_EQ(json_array_len(day), 12u);
            for (size_t p = 0; p < 12; ++p)
                EXPECT_STREQ(json_object_to_json_string_ext(json_array_at(day, p), JSON_C_TO_STRING_PLAIN),
                             R"({"startTime":"00:00","endTime":"00:00","actionType":0})");
        }
    }
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));
    EXPECT_EQ(post("/2035", R"({"channel": 64})").out, "");
    EXPECT_EQ(post("/2035", "").out, "");
}

// A plan array of `days` days, plan 0 of day d being ["<tag>d", "e<d>", d].
std::string plans_json(const std::string &tag, int days = 8) {
    std::string s = "[";
    for (int d = 0; d < days; ++d) {
        if (d)
            s += ',';
        s += "[[\"";
        s += tag;
        s += std::to_string(d);
        s += "\",\"e";
        s += std::to_string(d);
        s += "\",";
        s += std::to_string(d);
        s += ']';
        // Day 1 gets a second plan with a 40-character start and no end, to test truncation and an
        // absent end.
        if (d == 1) {
            s += ",[\"";
            s += std::string(40, 'x');
            s += "\"]";
        }
        s += ']';
    }
    return s + "]";
}

// start and end select an inclusive range of kind indices. A start after the end stores nothing
// yet still answers OK, and an end past 8 stores up to kind 8.
TEST_F(CameraCalendar, SetWritesTheRangeAndGetShowsIt) {
    std::string all;
    // Builds ",\"<key>\":<plans>" for every kind, with tag "k<kind>", so plan 0 of kind 8 day 3
    // starts "k83".
    for (int k = 0; k < 9; ++k)
        all += std::string(",\"") + kKeys[k] + "\":" + plans_json(std::string("k").append(std::to_string(k)));
    // start after end: nothing stored
    EXPECT_EQ(post("/2036", R"({"channel": 4, "start": 8, "end": 3)" + all + "}").out, kText + "OK");
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(stored_kind(k, 4)->days[0].plans[0].startTime[0], '\0') << k;
    // 7..12 stores kinds 7 and 8 only
    EXPECT_EQ(post("/2036", R"({"channel": 4, "start": 7, "end": 12)" + all + "}").out, kText + "OK");
    for (int k = 0; k < 9; ++k) {
        auto s = stored_kind(k, 4);
        if (k < 7) {
            EXPECT_EQ(s->days[0].plans[0].startTime[0], '\0') << k;
            continue;
        }
        for (int d = 0; d < 8; ++d) {
            EXPECT_STREQ(s->days[d].plans[0].startTime, std::string("k").append(std::to_string(k)).append(std::to_string(d)).c_str());
            EXPECT_STREQ(s->days[d].plans[0].endTime, std::string("e").append(std::to_string(d)).c_str());
            EXPECT_EQ(s->days[d].plans[0].actionType, d);
        }
        // The 40-character start is stored cut to 31 characters.
        EXPECT_EQ(std::string(s->days[1].plans[1].startTime), std::string(31, 'x'));
        EXPECT_EQ(s->days[1].plans[1].endTime[0], '\0');
    }
    // another channel stays empty
    EXPECT_EQ(stored_kind(8, 5)->days[0].plans[0].startTime[0], '\0');

    // a kind whose key is missing or no array keeps its schedule; a short
    // day list stores the rest empty
    EXPECT_EQ(post("/2036", R"({"channel": 4, "start": 0, "end": 8, "schedule_human_detection": 5,
                                "schedule_motion": )" + plans_json("m", 2) + "}")
                  .out,
              kText + "OK");
    // With range 0..8, motion's two days overwrite days 0 and 1 and leave day 2 on empty. The
    // non-array value of kind 7 and the missing key of kind 8 leave "k73" and "k83" in place.
    auto motion = stored_kind(0, 4);
    EXPECT_STREQ(motion->days[1].plans[0].startTime, "m1");
    EXPECT_EQ(motion->days[2].plans[0].startTime[0], '\0');
    EXPECT_STREQ(stored_kind(7, 4)->days[3].plans[0].startTime, "k73");
    EXPECT_STREQ(stored_kind(8, 4)->days[3].plans[0].startTime, "k83");

    // /2035 shows the stored text as it is, and shows an empty plan as 00:00.
    auto r = post("/2035", R"({"channel": 4})");
    json_ptr o(json_tokener_parse(r.out.substr(kJson.size()).c_str()));
    ASSERT_TRUE(o) << r.out;
    auto plan = [&](const char *key, size_t d, size_t p) {
        return std::string(json_object_to_json_string_ext(
            json_array_at(json_array_at(json_member(o.get(), key), d), p), JSON_C_TO_STRING_PLAIN));
    };
    EXPECT_EQ(plan("schedule_people_counting", 7, 0), R"({"startTime":"k87","endTime":"e7","actionType":7})");
    EXPECT_EQ(plan("schedule_motion", 1, 0), R"({"startTime":"m1","endTime":"e1","actionType":1})");
    EXPECT_EQ(plan("schedule_motion", 2, 0), R"({"startTime":"00:00","endTime":"00:00","actionType":0})");

    // no reply and nothing stored for a channel out of range
    EXPECT_EQ(post("/2036", R"({"channel": -1, "start": 0, "end": 8)" + all + "}").out, "");
}

// A body without "channel" names channel 0, as an absent number reads as 0.
TEST_F(CameraCalendar, AbsentChannelIsChannelZero) {
    ASSERT_EQ(post("/2036", R"({"start": 0, "end": 0, "schedule_motion": [[["01:00","02:00",1]]]})").out,
              kText + "OK");
    EXPECT_STREQ(stored_kind(0, 0)->days[0].plans[0].startTime, "01:00");
    EXPECT_EQ(stored_kind(0, 1)->days[0].plans[0].startTime[0], '\0');
    // An empty object also reads channel 0. The reply is printed with spaces, hence the spaced
    // pattern.
    auto r = post("/2035", "{}");
    EXPECT_NE(r.out.find(R"("schedule_motion": [ [ { "startTime": "01:00", "endTime": "02:00", "actionType": 1 })"),
              std::string::npos)
        << r.out.substr(0, 200);
}

// One storage: the motion dialog's effective schedule is the one shown here.
TEST_F(CameraCalendar, MotionDialogScheduleIsShown) {
    // Eight days, where only day 0 has a plan.
    std::string days = "[[[\"01:00\",\"02:00\",1]],[],[],[],[],[],[],[]]";
    ASSERT_EQ(post("/6112", R"({"chnid": 6, "copyCnt": 0, "dialog": {"chnid": 6, "effective": )" + days + "}}").out,
              kText + "OK");
    auto r = post("/2035", R"({"channel": 6})");
    EXPECT_NE(r.out.find(R"("schedule_motion": [ [ { "startTime": "01:00", "endTime": "02:00", "actionType": 1 })"),
              std::string::npos)
        << r.out.substr(0, 200);
}

// Setting through /2036 is refused with 403 for a login without the event right and for a
// temporary session. Reading through /2035 and the calendar through /2013 are not refused, and the
// refused set stores nothing.
TEST_F(CameraCalendar, ChangingSchedulesNeedsTheEventRight) {
    const std::string body = R"({"channel": 1, "start": 0, "end": 0, "schedule_motion": [[["01:00","02:00",1]]]})";
    const std::string k403 = "Status: 403 Forbidden\r\n" + kText + "permission denied\n";
    // ~(1u << RIGHT_EVENT) grants every right bit except the event one.
    cookie = login_cookie("viewer", 1, ~(1u << RIGHT_EVENT));
    EXPECT_EQ(post("/2036", body).out, k403);
    EXPECT_NE(post("/2035", R"({"channel": 1})").out, k403);
    cookie = login_cookie("temp", SESSION_TYPE_TEMP, 0);
    EXPECT_EQ(post("/2036", body).out, k403);
    EXPECT_NE(post("/2035", R"({"channel": 1})").out, k403);
    EXPECT_NE(post("/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 5, "streamType": 1})").out, k403);
    EXPECT_EQ(stored_kind(0, 1)->days[0].plans[0].startTime[0], '\0');
}
} // namespace

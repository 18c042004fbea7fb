/*
 * Exercises the record schedule and mode routes: "/6040" answers a channel's weekly schedule,
 * "/6041" stores a schedule and plan mode for a channel list, "/6042" lists channel modes and
 * "/6043" sets modes channel by channel. Plan texts and action types derive from day and plan
 * index, so one set of functions builds both a full body and the values expected back from the
 * store and from the list. Tests seed record modes straight into the store and clear the core
 * journal before posting. They then check the stored rows, the channel masks sent to the core
 * service and the operation log.
 */
#include "record_fixture.h"

#include <cstdio>

namespace {
// Kind 's', day 3, plan 7 gives "s3:07". Such text is stored and returned exactly as given.
std::string plan_text(char kind, int d, int p) {
    char text[32];
    snprintf(text, sizeof text, "%c%d:%02d", kind, d, p);
    return text;
}
std::string plan_start(int d, int p) { return plan_text('s', d, p); }
std::string plan_end(int d, int p) { return plan_text('e', d, p); }
// Distinct for every plan: day 3, plan 7 gives 308.
int plan_action(int d, int p) { return d * 100 + p + 1; }

// A body of "/6041" with every plan of every day set.
std::string full_schedule_json() {
    std::string s = "[";
    for (int d = 0; d < SCHEDULE_DAYS; ++d) {
        s += d ? "," : "";
        // Odd days are whole-day days. Each day's body sends whole-day action d + 10.
        s += "{\"wholedayEnable\":" + std::to_string(d % 2) + ",\"wholedayActionType\":" + std::to_string(d + 10) +
             ",\"plans\":[";
        // Each plan is an array of start text, end text and action type.
        for (int p = 0; p < SCHEDULE_PLANS; ++p)
            s += std::string(p ? "," : "") + "[\"" + plan_start(d, p) + "\",\"" + plan_end(d, p) + "\"," +
                 std::to_string(plan_action(d, p)) + "]";
        s += "]}";
    }
    return s + "]";
}

// ASSERT inside the plan loop returns from this function at the first bad plan, so later plans go
// unchecked.
void expect_full_schedule(const schedule &s) {
    for (int d = 0; d < SCHEDULE_DAYS; ++d) {
        EXPECT_EQ(s.days[d].wholedayEnable, d % 2) << d;
        EXPECT_EQ(s.days[d].wholedayActionType, d % 2 ? d + 10 : 0) << d; // kept only for a whole-day day
        for (int p = 0; p < SCHEDULE_PLANS; ++p) {
            const schedule_plan &pl = s.days[d].plans[p];
            ASSERT_EQ(pl.startTime, plan_start(d, p));
            ASSERT_EQ(pl.endTime, plan_end(d, p));
            ASSERT_EQ(pl.actionType, plan_action(d, p));
        }
    }
}

class RecordSchedule : public RecordTest {
protected:
    record_schedule stored_schedule(int ch) {
        return in_store([&] {
            record_schedule rs{};
            read_record_schedule(VODAVED_DB, &rs, ch);
            return rs;
        });
    }
    // Writes whole rows that hold only id and mode, so any other field of those channels is
    // cleared.
    void set_modes(std::initializer_list<std::pair<int, int>> modes) {
        for (auto [ch, mode] : modes) {
            record r{};
            r.id = ch;
            r.mode = mode;
            put_record(r);
        }
    }
};

TEST_F(RecordSchedule, SetStoresAll48PlansOfEveryDayAndGetCarriesThemBack) {
    // Channels 1 and 3 get the full schedule with plan mode 0.
    const std::string body = "{\"cnt\":2,\"chnid\":[1,3],\"recordplanmode\":0,\"schedule\":" + full_schedule_json() + "}";
    EXPECT_EQ(post("/6041", body).out, kText + "OK");
    for (int ch : {1, 3}) {
        SCOPED_TRACE(ch);
        record_schedule rs = stored_schedule(ch);
        expect_full_schedule(rs.sched);
        EXPECT_EQ(rs.reserved, 0);
    }
    // Channel 2 was not listed and keeps an empty schedule.
    EXPECT_EQ(stored_schedule(2).sched.days[0].plans[0].startTime[0], '\0');

    // The get route reads the channel from the body text.
    json_ptr reply(parse_json_reply(post("/6040", "3").out));
    ASSERT_TRUE(reply);
    EXPECT_EQ(json_object_get_int(json_member(reply.get(), "id")), 3);
    json_object *days = json_member(reply.get(), "schedule");
    ASSERT_EQ(json_array_len(days), size_t(SCHEDULE_DAYS));
    for (int d = 0; d < SCHEDULE_DAYS; ++d) {
        json_object *day = json_array_at(days, d);
        EXPECT_EQ(json_object_get_int(json_member(day, "wholedayEnable")), d % 2);
        // The listed whole-day action type is also 0 on days that are not whole-day days.
        EXPECT_EQ(json_object_get_int(json_member(day, "wholedayActionType")), d % 2 ? d + 10 : 0);
        json_object *plans = json_member(day, "plans");
        ASSERT_EQ(json_array_len(plans), size_t(SCHEDULE_PLANS));
        for (int p = 0; p < SCHEDULE_PLANS; ++p) {
            json_object *plan = json_array_at(plans, p);
            ASSERT_STREQ(json_object_get_string(json_member(plan, "startTime")), plan_start(d, p).c_str());
            ASSERT_STREQ(json_object_get_string(json_member(plan, "endTime")), plan_end(d, p).c_str());
            ASSERT_EQ(json_object_get_int(json_member(plan, "actionType")), plan_action(d, p));
        }
    }
}

TEST_F(RecordSchedule, GetOfUnconfiguredChannelAnswersEmptyPlans) {
    // An unset channel answers empty times and action 0 for every plan of every day.
    std::string plan = "{ \"startTime\": \"\", \"endTime\": \"\", \"actionType\": 0 }";
    std::string plans;
    for (int p = 0; p < SCHEDULE_PLANS; ++p)
        plans += (p ? ", " : "") + plan;
    std::string day = "{ \"wholedayEnable\": 0, \"wholedayActionType\": 0, \"plans\": [ " + plans + " ] }";
    std::string days;
    for (int d = 0; d < SCHEDULE_DAYS; ++d)
        days += (d ? ", " : "") + day;
    auto expect = [&](int id) { return kJson + "{ \"id\": " + std::to_string(id) + ", \"schedule\": [ " + days + " ] }"; };

    struct Case {
        const char *body;
        std::string out;
    } cases[] = {{"63", expect(63)}, {"abc", expect(0)}, {"64", ""}, {"-1", ""}, {"99999999999999999999", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(post("/6040", c.body).out, c.out) << c.body;
    // With no body, the channel comes from the query string.
    EXPECT_EQ(run({.path = "/6040", .query = "12", .cookie = cookie}).out, expect(12));
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(RecordSchedule, SetMasksLogAndModeColumn) {
    struct Case {
        const char *name;
        std::string body;
        uint64_t mode_mask, copy_mask;
        // mode_mask has a bit for each listed channel whose stored mode differs from
        // recordplanmode, and copy_mask a bit for each listed channel in 0..63. log_chan is one
        // more than the last chnid entry read, or 1 when none is read: [2,5,7] gives 8, and
        // [2,-4,99] gives 100.
        int log_chan, mode_of_2;
    } cases[] = {
        {"mode changes only where it differs", R"({"cnt":3,"chnid":[2,5,7],"recordplanmode":1})", 1u << 2 | 1u << 7,
         1u << 2 | 1u << 5 | 1u << 7, 8, 1},
        {"same mode everywhere", R"({"cnt":2,"chnid":[2,7],"recordplanmode":0})", 0, 1u << 2 | 1u << 7, 8, 0},
        {"cnt 0", R"({"cnt":0,"chnid":[2,5],"recordplanmode":1})", 0, 0, 1, 0},
        {"cnt beyond the list", R"({"cnt":9,"chnid":[2],"recordplanmode":2})", 1u << 2, 1u << 2, 3, 2},
        {"entries outside 0..63 skipped, last read logged", R"({"cnt":3,"chnid":[2,-4,99],"recordplanmode":2})",
         1u << 2, 1u << 2, 100, 2},
        {"no chnid", R"({"cnt":3,"recordplanmode":1})", 0, 0, 1, 0},
        {"64 is no channel, and never channel 0", R"({"cnt":2,"chnid":[64,128],"recordplanmode":1})", 0, 0, 129,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from channels 2 and 7 at mode 0 and channel 5 at mode 1.
        set_modes({{2, 0}, {5, 1}, {7, 0}});
        core.clear_journal();
        EXPECT_EQ(post("/6041", c.body).out, kText + "OK");
        auto journal = core.journal();
        // The mode request goes out even with an empty mask, followed by the schedule request and
        // then the log.
        ASSERT_EQ(journal.size(), 3u);
        EXPECT_EQ(journal[0].code, REQUEST_SET_RECORD_PLAN_MODE);
        EXPECT_EQ(journal[0].size, 8u);
        EXPECT_EQ(mask_of(journal[0]), c.mode_mask);
        EXPECT_EQ(journal[1].code, REQUEST_SET_RECORD_SCHEDULE);
        EXPECT_EQ(journal[1].size, 8u);
        EXPECT_EQ(mask_of(journal[1]), c.copy_mask);
        EXPECT_EQ(journal[2].code, REQUEST_WRITE_LOG);
        EXPECT_EQ(journal[2].size, 672u);
        auto log = core.oplog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().main_type, 4);
        EXPECT_EQ(log.back().sub_type, 204);
        EXPECT_EQ(log.back().parameter, 907);
        EXPECT_EQ(log.back().chan_no, c.log_chan);
        EXPECT_EQ(log.back().user, "admin");
        EXPECT_EQ(stored_record(2).mode, c.mode_of_2);
        // Channel 5 either already holds mode 1 or is not listed, so it stays 1 in every case.
        EXPECT_EQ(stored_record(5).mode, 1);
    }
}

TEST_F(RecordSchedule, RefusedSetAnswersNothingAndChangesNothing) {
    // Refused: plan mode 3 or -1, cnt missing, truncated JSON and an empty body.
    const char *bodies[] = {
        R"({"cnt":1,"chnid":[4],"recordplanmode":3,"schedule":[{"plans":[["00:00","01:00",1]]}]})",
        R"({"cnt":1,"chnid":[4],"recordplanmode":-1,"schedule":[{"plans":[["00:00","01:00",1]]}]})",
        R"({"chnid":[4],"recordplanmode":1,"schedule":[{"plans":[["00:00","01:00",1]]}]})",
        R"({"cnt":1,"chnid":[4])",
        "",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6041", body).out, "");
        EXPECT_EQ(stored_schedule(4).sched.days[0].plans[0].startTime[0], '\0');
        EXPECT_EQ(stored_record(4).mode, 0);
    }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(RecordSchedule, ListModesUpToMaxCameras) {
    // With max_cameras unset the list has 32 channels. Once it is 4 the list has channels 0..3,
    // and unset channel 2 shows mode 0.
    set_modes({{0, 2}, {1, 1}, {3, 2}});
    json_ptr all(parse_json_reply(post("/6042", "").out));
    ASSERT_TRUE(all);
    EXPECT_EQ(json_array_len(json_member(all.get(), "records")), 32u); // max_cameras absent: 32

    in_store([] { return add_param_value(VODAVED_DB, "max_cameras", "4"); });
    EXPECT_EQ(post("/6042", "ignored").out,
              kJson + R"({ "records": [ { "id": 0, "mode": 2 }, { "id": 1, "mode": 1 }, { "id": 2, "mode": 0 }, )"
                      R"({ "id": 3, "mode": 2 } ] })");
}

TEST_F(RecordSchedule, SetModesWritesEachRecordByItsId) {
    // Channel 5 carries other fields, a reserved byte among them, to show that only its mode
    // changes.
    record kept{};
    kept.id = 5;
    kept.audio = 1;
    kept.prevRecordDuration = 7;
    kept.recordExpDate = 30;
    kept.reserved0[3] = 'x';
    put_record(kept);
    // Channel 0 at mode 2 shows that entries are written by id, not by list position, since entry
    // 0 is id 5.
    set_modes({{0, 2}});

    EXPECT_EQ(post("/6043", R"({"records":[{"id":5,"mode":1},{"id":2,"mode":2}]})").out, kText + "OK");
    record r5 = stored_record(5);
    EXPECT_EQ(r5.mode, 1);
    EXPECT_EQ(r5.audio, 1);
    EXPECT_EQ(r5.prevRecordDuration, 7);
    EXPECT_EQ(r5.recordExpDate, 30);
    EXPECT_EQ(r5.reserved0[3], 'x');
    EXPECT_EQ(stored_record(2).mode, 2);
    EXPECT_EQ(stored_record(0).mode, 2); // not the entry's position

    // The log goes first, then one SET_RECORD_MODE per entry in list order, each carrying its
    // channel id as a 4-byte word.
    auto journal = core.journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].code, REQUEST_WRITE_LOG);
    for (int i : {1, 2}) {
        EXPECT_EQ(journal[i].code, REQUEST_SET_RECORD_MODE);
        EXPECT_EQ(journal[i].size, 4u);
    }
    EXPECT_EQ(le_at(journal[1].data, 0, 4), 5);
    EXPECT_EQ(le_at(journal[2].data, 0, 4), 2);
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 905);
    EXPECT_EQ(log[0].chan_no, 0);
}

TEST_F(RecordSchedule, SetModesRefusesBadListsWhole) {
    // all65 copies all64 before its closing bracket, then adds a 65th entry that repeats id 0.
    std::string all64 = "[", all65;
    for (int i = 0; i < 64; ++i)
        all64 += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"mode\":1}";
    all65 = all64 + ",{\"id\":0,\"mode\":1}]";
    all64 += "]";

    // A bad entry anywhere refuses the whole list with ERROR and sends neither mode requests nor
    // the log, even when a valid entry for channel 3 comes first. An empty or missing list answers
    // OK and still logs.
    struct Case {
        const char *name;
        std::string body, out;
        size_t mode_requests;
        int mode_of_3;
    } cases[] = {
        {"mode 3", R"({"records":[{"id":3,"mode":2},{"id":4,"mode":3}]})", "ERROR", 0, 0},
        {"mode -1", R"({"records":[{"id":3,"mode":-1}]})", "ERROR", 0, 0},
        {"id 64", R"({"records":[{"id":3,"mode":1},{"id":64,"mode":1}]})", "ERROR", 0, 0},
        {"mode missing", R"({"records":[{"id":3}]})", "ERROR", 0, 0},
        {"channel twice", R"({"records":[{"id":3,"mode":1},{"id":3,"mode":2}]})", "ERROR", 0, 0},
        {"65 entries", R"({"records":)" + all65 + "}", "ERROR", 0, 0},
        {"records no array", R"({"records":5})", "ERROR", 0, 0},
        {"empty list", R"({"records":[]})", "OK", 0, 0},
        {"no list", R"({})", "OK", 0, 0},
        {"all 64 channels", R"({"records":)" + all64 + "}", "OK", 64, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        EXPECT_EQ(post("/6043", c.body).out, kText + c.out);
        EXPECT_EQ(stored_record(3).mode, c.mode_of_3);
        EXPECT_EQ(core.journal(REQUEST_SET_RECORD_MODE).size(), c.mode_requests);
        EXPECT_EQ(core.journal(REQUEST_WRITE_LOG).size(), c.out == "OK" ? 1u : 0u);
    }
    // Truncated JSON answers nothing rather than ERROR.
    EXPECT_EQ(post("/6043", "{\"records\":").out, "");
}
} // namespace

// "/6113": detection keys and the motion schedule of one channel, end to end.
#include "actions_test.h"

#include "motion_records.h"
#include "video_store.h"

namespace {

class MotionScheduleRoute : public ActionsTest {
protected:
    // Reads channel ch's schedule and also expects the read to return 0.
    schedule stored_schedule(int ch) {
        return in_store([ch] {
            schedule s;
            EXPECT_EQ(read_motion_schedule(VODAVED_DB, &s, ch), 0);
            return s;
        });
    }
    // Seeds fields that "/6113" does not take, plus two markers that any save must clear: plan 5
    // of day 3 and the whole-day flag of day 2.
    void seed(int ch) {
        in_store([ch] {
            motion m{};
            m.chnid = ch;
            m.email_enable = 1;
            m.audioId = 3;
            m.white_interval = 9;
            m.tri_channels_mask = 5;
            snprintf(m.triChannels, sizeof m.triChannels, "101");
            snprintf(m.motionTable, sizeof m.motionTable, "ffff");
            m.enable = 1;
            m.sensitivity = 2;
            EXPECT_EQ(write_motion(VODAVED_DB, &m), 0);
            auto s = std::make_unique<schedule>();
            memset(s.get(), 0, sizeof *s);
            snprintf(s->days[3].plans[5].startTime, 32, "10:00");
            s->days[3].plans[5].actionType = 4;
            s->days[2].wholedayEnable = 1;
            EXPECT_EQ(write_motion_schedule(VODAVED_DB, s.get(), ch), 0);
        });
    }
};

// A full request schedule: plan p of day d is ["dd:pp", "dd:pp+1", d*12+p].
std::string full_schedule() {
    // Eight days of twelve plans each. For example, day 2 plan 3 is ["02:03", "02:04", 27].
    std::string days = "[";
    for (int d = 0; d < 8; d++) {
        days += d ? ",[" : "[";
        for (int p = 0; p < 12; p++) {
            char plan[64];
            // The p ? "," : "" part puts a comma only between plans.
            snprintf(plan, sizeof plan, "%s[\"%02d:%02d\",\"%02d:%02d\",%d]", p ? "," : "", d, p, d, p + 1,
                     d * 12 + p);
            days += plan;
        }
        days += "]";
    }
    return days + "]";
}

TEST_F(MotionScheduleRoute, StoresKeysAndScheduleAndSwitchesTheCamera) {
    seed(5);
    ASSERT_EQ(post("/6113", R"({"camId": 5, "sensitivity": 7, "enableMS": 1, "enable": 2, "triAlarms": 6,
                                "interval": 30, "triChannels": "0001", "motionTable": "00",
                                "schedule": )" + full_schedule() + "}")
                  .out,
              kText + "OK");
    // Four requests, in this order, and no operation-log entry.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 1403, 3212, 3209}));
    auto j = core.journal();
    EXPECT_EQ(j[0].data, le32(5));
    EXPECT_EQ(j[1].data, le32(5));
    ipc_motion_schedule_switch sw{};
    sw.chnid = 5;
    sw.enable = 1;
    EXPECT_EQ(hex_of(j[2].data), hex_of(sw));
    // The camera schedule ignores the stored plans. It holds only days 0 to 6, each enabled with
    // every segment {0, 0, 24, 0}.
    auto want = std::make_unique<ipc_motion_schedule>();
    memset(want.get(), 0, sizeof *want);
    want->chnid = 5;
    for (int d = 0; d < 7; d++) {
        want->days[d].day = d;
        want->days[d].enable = 1;
        for (auto &seg : want->days[d].segments)
            seg = {0, 0, 24, 0};
    }
    EXPECT_EQ(hex_of(j[3].data), hex_of(*want));
    EXPECT_TRUE(core.oplog().empty());

    motion m = stored(read_motion, 5);
    EXPECT_EQ(m.chnid, 5);
    EXPECT_EQ(m.sensitivity, 7);
    EXPECT_EQ(m.enableMS, 1);
    EXPECT_EQ(m.enable, 2);
    EXPECT_EQ(m.triAlarms, 6);
    EXPECT_EQ(m.interval, 30);
    // Keys the route does not take keep their stored values.
    EXPECT_STREQ(m.triChannels, "101");
    EXPECT_EQ(m.tri_channels_mask, 5u);
    EXPECT_STREQ(m.motionTable, "ffff");
    EXPECT_EQ(m.email_enable, 1);
    EXPECT_EQ(m.audioId, 3);
    EXPECT_EQ(m.white_interval, 9);

    // All 96 plans are stored verbatim, day 7 included.
    schedule s = stored_schedule(5);
    for (int d = 0; d < 8; d++)
        for (int p = 0; p < 12; p++) {
            char start[8], end[8];
            snprintf(start, sizeof start, "%02d:%02d", d, p);
            snprintf(end, sizeof end, "%02d:%02d", d, p + 1);
            const schedule_plan &plan = s.days[d].plans[p];
            ASSERT_STREQ(plan.startTime, start) << d << "/" << p;
            ASSERT_STREQ(plan.endTime, end) << d << "/" << p;
            ASSERT_EQ(plan.actionType, d * 12 + p) << d << "/" << p;
        }
    EXPECT_EQ(s.days[2].wholedayEnable, 0);
    // The other action schedules are not this table.
    auto audible = in_store([] {
        schedule r;
        read_motion_audible_schedule(VODAVED_DB, &r, 5);
        return r;
    });
    EXPECT_STREQ(audible.days[0].plans[0].startTime, "");
}

TEST_F(MotionScheduleRoute, ShortOrMissingScheduleArraysStoreEmptyPlans) {
    // Forty characters, but only 31 sevens come back, so the stored text is cut to fit its field.
    const std::string long_text(40, '7');
    struct Case {
        const char *name;
        std::string schedule; // the key's text, or empty for no key
        const char *start, *end;
        int action;
    } cases[] = {
        {"no key", "", "", "", 0},
        {"not an array", R"(, "schedule": "x")", "", "", 0},
        {"one day, plan of two", R"(, "schedule": [[["01:00", "02:00"]]])", "01:00", "02:00", 0},
        {"plan and day not arrays", R"(, "schedule": [[7], 5])", "", "", 0},
        {"text cut to its field", R"(, "schedule": [[[")" + long_text + R"(", "x", 9]]])",
         "7777777777777777777777777777777", "x", 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seed(2);
        core.clear_journal();
        // enableMS 0 gives three requests, the last a switch for channel 2 with enable 0.
        ASSERT_EQ(post("/6113", R"({"camId": 2, "enableMS": 0)" + c.schedule + "}").out, kText + "OK");
        EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 1403, 3212}));
        auto j = core.journal();
        ASSERT_EQ(j.size(), 3u);
        EXPECT_EQ(le_at(j[2].data, 0, 4), 2);
        EXPECT_EQ(le_at(j[2].data, 4, 4), 0);

        schedule s = stored_schedule(2);
        EXPECT_STREQ(s.days[0].plans[0].startTime, c.start);
        EXPECT_STREQ(s.days[0].plans[0].endTime, c.end);
        EXPECT_EQ(s.days[0].plans[0].actionType, c.action);
        // Whatever was stored before is cleared.
        EXPECT_STREQ(s.days[3].plans[5].startTime, "");
        EXPECT_EQ(s.days[3].plans[5].actionType, 0);
        EXPECT_EQ(s.days[2].wholedayEnable, 0);
        EXPECT_STREQ(s.days[0].plans[1].startTime, "");
        // Absent integer keys store 0.
        motion m = stored(read_motion, 2);
        EXPECT_EQ(m.enable, 0);
        EXPECT_EQ(m.sensitivity, 0);
        // audioId is not a key of this route, so it keeps the seeded 3.
        EXPECT_EQ(m.audioId, 3);
    }
}

TEST_F(MotionScheduleRoute, RefusesABadChannelOrBodyWithoutAReply) {
    // Channels 0 and 63 are seeded to prove that refused bodies leave them untouched.
    seed(0);
    seed(63);
    const std::string sched = R"(, "enable": 2, "schedule": )" + schedule_json("05:00", "06:00", 1) + "}";
    // The bodies are camId 64, camId -1, a missing camId, non-JSON text and an empty body.
    for (const std::string &body :
         {R"({"camId": 64)" + sched, R"({"camId": -1)" + sched, std::string(R"({"enable": 2})"),
          std::string("not json"), std::string()}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6113", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    for (int ch : {0, 63}) {
        EXPECT_EQ(stored(read_motion, ch).enable, 1);
        EXPECT_EQ(stored_schedule(ch).days[3].plans[5].actionType, 4);
    }
    // The last channel is accepted.
    EXPECT_EQ(post("/6113", R"({"camId": 63)" + sched).out, kText + "OK");
    EXPECT_EQ(stored(read_motion, 63).enable, 2);
    EXPECT_STREQ(stored_schedule(63).days[0].plans[0].startTime, "05:00");
}

} // namespace

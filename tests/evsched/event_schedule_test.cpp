// The week schedules of motion, video loss and the recorder alarm inputs
// ("/6011"-"/6170"), one table per shape, end to end.
#include "evsched_test.h"
#include "video_store.h"

namespace {

// Uses the shared fixture unchanged.
class EventSchedule : public EvschedTest {};

// Pairs a reader route with the writer that seeds the table it answers from.
struct ReaderCase {
    const char *path;
    write_sche seed;
};
const ReaderCase kReaders[] = {
    {"/6011", write_motion_audible_schedule},    {"/6153", write_motion_effective_schedule},
    {"/6120", write_motion_email_schedule},      {"/6158", write_motion_ptz_schedule},
    {"/6015", write_videoloss_audible_schedule}, {"/6124", write_videoloss_email_schedule},
    {"/6166", write_videoloss_ptz_schedule},     {"/6129", write_alarmin_audible_schedule},
    {"/6128", write_alarmin_email_schedule},     {"/6168", write_alarmin_ptz_schedule},
    {"/6169", write_alarmin_effective_schedule},
};

// Each table is seeded at channels 7 and 0. The body is a bare number: " 7" reads 7, while "x7"
// and an empty body read channel 0. Every reply holds 8 days of 12 plans.
TEST_F(EventSchedule, ReadersAnswerTheirOwnTableByBareNumber) {
    for (const ReaderCase &c : kReaders) {
        SCOPED_TRACE(c.path);
        seed_schedule(c.seed, 7, "07:00", 7);
        seed_schedule(c.seed, 0, "00:00", 1);
        for (auto [body, want] : {std::pair{"7", "07:00"}, {" 7", "07:00"}, {"x7", "00:00"}, {"", "00:00"}}) {
            auto r = post(c.path, body);
            ASSERT_EQ(r.out.compare(0, kJson.size(), kJson), 0) << body << ": " << r.out;
            json_ptr days(json_tokener_parse(r.out.c_str() + kJson.size()));
            ASSERT_EQ(json_array_len(days.get()), 8u);
            for (size_t d = 0; d < 8; d++)
                ASSERT_EQ(json_array_len(json_array_at(days.get(), d)), 12u);
            json_object *p = json_array_at(json_array_at(days.get(), 0), 0);
            EXPECT_EQ(jtext(p, "startTime"), want) << body;
            EXPECT_EQ(jtext(p, "endTime"), "23:59");
            // The stray plan 20 does not travel.
            EXPECT_EQ(r.out.find("stray"), std::string::npos);
        }
        // 64, -1 and a number too large for any integer type each give an empty reply.
        for (const char *body : {"64", "-1", "99999999999999999999"})
            EXPECT_EQ(post(c.path, body).out, "") << body;
    }
    EXPECT_TRUE(core.journal().empty());
}

// Describes one channel schedule setter: the table it writes, the notice code it sends, and how it
// handles the channel.
struct ChannelCase {
    const char *path;
    read_sche table; // the table the setter writes
    int32_t notice;
    std::string refused; // the reply to "camId" -1
    // When set, a body without "camId" is refused with an empty reply.
    bool camid_required;
};
// "/6013" and "/6017" answer an out-of-range camId with an empty reply; the others answer with a
// text error.
const ChannelCase kChannelSetters[] = {
    {"/6013", read_motion_schedule, 1403, "", false},
    {"/6152", read_motion_effective_schedule, 1403, kTextError, false},
    {"/6118", read_motion_email_schedule, 1403, kTextError, false},
    {"/6159", read_motion_ptz_schedule, 1403, kTextError, false},
    {"/6017", read_video_loss_schedule, 1402, "", true},
    {"/6170", read_alarmin_effective_schedule, 1404, kTextError, false},
};

// For each route, refused bodies store nothing and send no notice. Channel 5 stores the schedule
// and sends exactly one notice, whose data is the 4-byte little-endian channel 5. No route may
// write an operation log row.
TEST_F(EventSchedule, ChannelSettersStoreOneScheduleAndNotify) {
    const std::string sche = schedule_json("08:00", "09:00", 3);
    for (const ChannelCase &c : kChannelSetters) {
        SCOPED_TRACE(c.path);
        core.clear_journal();
        EXPECT_EQ(post(c.path, R"({"camId": -1, "schedule": )" + sche + "}").out, c.refused);
        EXPECT_EQ(post(c.path, R"({"camId": 64, "schedule": )" + sche + "}").out, c.refused);
        EXPECT_EQ(post(c.path, "x").out, "");
        EXPECT_TRUE(core.journal().empty());
        EXPECT_EQ(stored_plan0(c.table, 0), "");

        // No "camId": channel 0, except where the route needs it.
        EXPECT_EQ(post(c.path, R"({"schedule": )" + sche + "}").out, c.camid_required ? "" : kText + "OK");
        EXPECT_EQ(stored_plan0(c.table, 0), c.camid_required ? "" : "08:00-09:00/3");

        core.clear_journal();
        ASSERT_EQ(post(c.path, R"({"camId": 5, "enable": 1, "schedule": )" + sche + "}").out, kText + "OK");
        EXPECT_EQ(stored_plan0(c.table, 5), "08:00-09:00/3");
        EXPECT_TRUE(only_travelling_plans(*stored_schedule(c.table, 5)));
        EXPECT_EQ(codes(), std::vector<int32_t>{c.notice});
        EXPECT_EQ(sent(c.notice), std::vector<std::string>{le32(5)});
    }
    EXPECT_TRUE(core.oplog().empty());
}

// A stored schedule marked "old" is fully replaced. only_travelling_plans checks that nothing past
// the twelfth plan or in the whole-day words survives.
TEST_F(EventSchedule, SettersStoreZeroPastTheTwelfthPlanAndTheWholeDayWords) {
    auto old = marked_schedule("old", 9);
    in_store([&] { ASSERT_EQ(write_motion_effective_schedule(VODAVED_DB, old.get(), 3), 0); });
    ASSERT_EQ(post("/6152", R"({"camId": 3, "schedule": )" + schedule_json("01:00", "02:00", 2) + "}").out,
              kText + "OK");
    auto s = stored_schedule(read_motion_effective_schedule, 3);
    EXPECT_TRUE(only_travelling_plans(*s));
    EXPECT_STREQ(s->days[0].plans[0].startTime, "01:00");
    // A plan without its third element stores action 0.
    ASSERT_EQ(post("/6152", R"({"camId": 3, "schedule": [[["04:00", "05:00"]]]})").out, kText + "OK");
    EXPECT_EQ(stored_plan0(read_motion_effective_schedule, 3), "04:00-05:00/0");
}

// "/6118" writes email_enable from "enable" and email_interval from "interval" (0 when that key is
// absent). The byte comparison shows that every other motion field is kept.
TEST_F(EventSchedule, MotionEmailSetterChangesTheSwitchAndIntervalOnly) {
    motion m{};
    m.chnid = 2;
    m.enable = 1;
    m.email_enable = 0;
    m.email_interval = 40;
    m.audioId = 3;
    set_text(m.triChannels, "0110");
    store(write_motion, m);
    ASSERT_EQ(post("/6118", R"({"camId": 2, "enable": 1, "schedule": )" + schedule_json("a", "b", 1) + "}").out,
              kText + "OK");
    motion want = m;
    want.email_enable = 1;
    want.email_interval = 0; // absent "interval"
    EXPECT_EQ(hex_of(stored(read_motion, 2)), hex_of(want));
}

// A body without "enable" turns the stored switch 2 into 0, and the byte comparison shows that
// nothing else changes. An empty schedule array is still accepted.
TEST_F(EventSchedule, VideoLossScheduleSetsTheSwitchOfTheChannel) {
    video_lost v{};
    v.id = 3;
    v.enable = 2;
    v.triAlarms = 5;
    store(write_video_lost, v);
    ASSERT_EQ(post("/6017", R"({"camId": 3, "schedule": )" + schedule_json("a", "b", 1) + "}").out, kText + "OK");
    video_lost want = v;
    want.enable = 0;
    EXPECT_EQ(hex_of(stored(read_video_lost, 3)), hex_of(want));
    ASSERT_EQ(post("/6017", R"({"camId": 3, "enable": 1, "schedule": []})").out, kText + "OK");
    EXPECT_EQ(stored(read_video_lost, 3).enable, 1);
}

// Describes one list setter: the schedule table its targets receive, its notice code, and the
// store kind of its rows.
struct ListCase {
    const char *path;
    read_sche copied;
    int32_t notice;
    const char *kind; // the rows' store kind
};
const ListCase kListSetters[] = {
    {"/6121", read_videoloss_audible_schedule, 1414, "video_loss"},
    {"/6122", read_videoloss_email_schedule, 1414, "video_loss"},
    {"/6125", read_alarmin_audible_schedule, 1415, "alarm_in"},
    {"/6126", read_alarmin_email_schedule, 1415, "alarm_in"},
};

// Adds helpers for the two fields each list setter writes.
class ListSetter : public EvschedTest {
protected:
    // "/6121" and "/6125" map to enable and interval, and "/6122" and "/6126" to the email pair,
    // of video_lost and alarm_in rows respectively.
    std::pair<int32_t, int32_t> fields(const char *path, int ch) {
        std::string p = path;
        if (p == "/6121" || p == "/6122") {
            video_lost v = stored(read_video_lost, ch);
            return p == "/6121" ? std::pair{v.enable, v.interval} : std::pair{v.email_enable, v.email_interval};
        }
        alarm_in a = stored(read_alarm_in, ch);
        return p == "/6125" ? std::pair{a.enable, a.interval} : std::pair{a.email_enable, a.email_interval};
    }
    // Seeds only the route's pair plus a marker (triAlarms 77 or name "kept") so that the test can
    // check the other fields are preserved.
    void seed(const char *path, int ch, int32_t e, int32_t v) {
        std::string p = path;
        if (p == "/6121" || p == "/6122") {
            video_lost r{};
            r.id = ch;
            r.triAlarms = 77;
            (p == "/6121" ? r.enable : r.email_enable) = e;
            (p == "/6121" ? r.interval : r.email_interval) = v;
            store(write_video_lost, r);
        } else {
            alarm_in r{};
            r.id = ch;
            set_text(r.name, "kept");
            (p == "/6125" ? r.enable : r.email_enable) = e;
            (p == "/6125" ? r.interval : r.email_interval) = v;
            store(write_alarm_in, r);
        }
    }
};

// With "cnt" 4 and a three-element list, positions 6 and 9 are written, 70 is skipped and the
// missing fourth position changes nothing. The notice mask is 64 + 512 = 576.
TEST_F(ListSetter, ListedRowsTakeTheFieldsAndTheSchedule) {
    const std::string sche = schedule_json("10:00", "11:00", 2);
    for (const ListCase &c : kListSetters) {
        SCOPED_TRACE(c.path);
        core.clear_journal();
        seed(c.path, 6, 1, 10); // differs from the body
        // Positions: 6, out of range, 9 (not stored, body values 0 differ
        // only in "interval"), a missing position past the list.
        ASSERT_EQ(post(c.path, R"({"cnt": 4, "chnid": [6, 70, 9], "enable": 2, "interval": 30, "schedule": )" +
                                   sche + "}")
                      .out,
                  kText + "OK");
        EXPECT_EQ(fields(c.path, 6), (std::pair<int32_t, int32_t>{2, 30}));
        EXPECT_EQ(fields(c.path, 9), (std::pair<int32_t, int32_t>{2, 30}));
        EXPECT_EQ(fields(c.path, 0), (std::pair<int32_t, int32_t>{0, 0})); // never channel 0
        EXPECT_EQ(stored_plan0(c.copied, 6), "10:00-11:00/2");
        EXPECT_EQ(stored_plan0(c.copied, 9), "10:00-11:00/2");
        EXPECT_EQ(stored_plan0(c.copied, 0), "");
        EXPECT_TRUE(only_travelling_plans(*stored_schedule(c.copied, 9)));
        EXPECT_EQ(sent(c.notice), std::vector<std::string>{le64(1u << 6 | 1u << 9)});
        EXPECT_EQ(codes(), std::vector<int32_t>{c.notice});
        // No row of the route's kind may appear at channel 0.
        EXPECT_FALSE(stored_row(c.kind, "", 0));
    }
    // Other fields of the rows are kept.
    EXPECT_EQ(stored(read_video_lost, 6).triAlarms, 77);
    EXPECT_STREQ(stored(read_alarm_in, 6).name, "kept");
}

// An absent row whose values would all be zero stays absent, yet its channel is still in the
// notice mask: 1<<4 = 16.
TEST_F(ListSetter, UnchangedRowsAreCopiedButNotRewritten) {
    for (const char *path : {"/6121", "/6122", "/6125"}) {
        SCOPED_TRACE(path);
        core.clear_journal();
        // Channel 4 is not stored and the body's values are its zeros.
        ASSERT_EQ(post(path, R"({"cnt": 1, "chnid": [4], "schedule": )" + schedule_json("a", "b", 1) + "}").out,
                  kText + "OK");
        EXPECT_FALSE(stored_row(std::string(path) == "/6125" ? "alarm_in" : "video_loss", "", 4));
        EXPECT_EQ(sent(std::string(path) == "/6125" ? 1415 : 1414), std::vector<std::string>{le64(1u << 4)});
    }
}

// A count of 0, a missing list or a non-array list each reply OK and send mask 0, three notices in
// all. An empty or broken body gives an empty reply.
TEST_F(ListSetter, CountsWithoutAListChangeNothing) {
    for (const ListCase &c : kListSetters) {
        SCOPED_TRACE(c.path);
        core.clear_journal();
        for (const char *body : {R"({"cnt": 0, "chnid": [1], "enable": 1})", R"({"cnt": 3, "enable": 1})",
                                 R"({"cnt": 2, "chnid": 5, "enable": 1})"}) {
            ASSERT_EQ(post(c.path, body).out, kText + "OK") << body;
        }
        EXPECT_EQ(sent(c.notice), std::vector<std::string>(3, le64(0)));
        EXPECT_FALSE(stored_row(c.kind, "", 0));
        EXPECT_FALSE(stored_row(c.kind, "", 1));
        EXPECT_EQ(post(c.path, "").out, "");
        EXPECT_EQ(post(c.path, "{").out, "");
    }
}

// A 70-character "triSnapshot" is stored cut to 64 characters on both listed inputs. A later call
// without the key clears it on input 1.
TEST_F(ListSetter, EmailOfAlarmInputsSetsTheSnapshotChannels) {
    seed("/6126", 1, 1, 5);
    ASSERT_EQ(post("/6126", R"({"cnt": 2, "chnid": [1, 4], "enable": 1, "interval": 5, "triSnapshot": ")" +
                                std::string(70, '1') + R"("})")
                  .out,
              kText + "OK");
    for (int n : {1, 4}) {
        alarm_in a = stored(read_alarm_in, n);
        EXPECT_EQ(std::string(a.triSnapshot), std::string(64, '1')) << n;
        EXPECT_EQ(a.email_enable, 1);
        EXPECT_EQ(a.email_interval, 5);
    }
    EXPECT_EQ(sent(1415), std::vector<std::string>{le64(1u << 1 | 1u << 4)});
    ASSERT_EQ(post("/6126", R"({"cnt": 1, "chnid": [1], "enable": 1, "interval": 5})").out, kText + "OK");
    EXPECT_STREQ(stored(read_alarm_in, 1).triSnapshot, "");
}

// The first call lists only 5 although "cnt" is 3. In the second call the null position is skipped
// and 6 is written. Each call sends its own mask, 32 and then 64.
TEST_F(ListSetter, MendedShortListChangesOnlyTheListedChannel) {
    ASSERT_EQ(post("/6121", R"({"cnt": 3, "chnid": [5], "enable": 1, "interval": 2})").out, kText + "OK");
    ASSERT_EQ(post("/6121", R"({"cnt": 2, "chnid": [null, 6], "enable": 1, "interval": 2})").out, kText + "OK");
    EXPECT_EQ(stored(read_video_lost, 5).enable, 1);
    EXPECT_EQ(stored(read_video_lost, 6).enable, 1);
    EXPECT_FALSE(stored_row("video_loss", "", 0));
    EXPECT_EQ(sent(1414), (std::vector<std::string>{le64(1u << 5), le64(1u << 6)}));
}

// Adds helpers to seed and read whole PTZ tables for the list setters.
class PtzListSetter : public EvschedTest {
protected:
    // Every slot gets id = source. Only slots 0 and 2 are given a PTZ channel, so slot 1 is an
    // unused entry.
    void seed_table(int type, int source) {
        in_store([&] {
            ptz_params t[EVENT_ENTRIES] = {};
            for (auto &e : t)
                e.id = source;
            t[0].acto_ptz_channel = 3;
            t[0].acto_ptz_type = 1;
            t[0].acto_ptz_preset = 8;
            t[2].acto_ptz_channel = 9;
            t[2].acto_ptz_type = 2;
            t[2].acto_ptz_patrol = 4;
            EXPECT_EQ(write_ptz_params_all(VODAVED_DB, t, type, source), 0);
        });
    }
    std::vector<ptz_params> table(int type, int source) {
        return in_store([&] {
            std::vector<ptz_params> t(EVENT_ENTRIES);
            int count = 0;
            read_ptz_params(VODAVED_DB, t.data(), type, source, &count);
            return t;
        });
    }
};

// Each route copies source 2's PTZ table to the listed targets. Used entries take the target's id,
// while unused slot 1 keeps id 2. The source also appears in the list, yet its table bytes stay as
// they were. The schedule reaches both channels, with notice mask 4 + 32 = 36.
TEST_F(PtzListSetter, TargetsTakeTheSourceTableAndTheSchedule) {
    struct Case {
        const char *path;
        int type;
        read_sche copied;
        int32_t notice;
    } cases[] = {{"/6167", 0, read_alarmin_ptz_schedule, 1415}, {"/6165", 2, read_videoloss_ptz_schedule, 1414}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        seed_table(c.type, 2);
        const auto before = table(c.type, 2);
        ASSERT_EQ(post(c.path, R"({"camId": 2, "cnt": 2, "chnid": [2, 5], "schedule": )" +
                                   schedule_json("06:00", "07:00", 1) + "}")
                      .out,
                  kText + "OK");
        auto t5 = table(c.type, 5);
        EXPECT_EQ(t5[0].id, 5);
        EXPECT_EQ(t5[0].acto_ptz_channel, 3);
        EXPECT_EQ(t5[0].acto_ptz_preset, 8);
        EXPECT_EQ(t5[2].id, 5);
        EXPECT_EQ(t5[2].acto_ptz_patrol, 4);
        EXPECT_EQ(t5[1].id, 2); // an unused entry keeps its source
        // The source's own table is not rewritten.
        EXPECT_EQ(hex_of(std::string(reinterpret_cast<const char *>(table(c.type, 2).data()), 1792)),
                  hex_of(std::string(reinterpret_cast<const char *>(before.data()), 1792)));
        EXPECT_EQ(stored_plan0(c.copied, 2), "06:00-07:00/1");
        EXPECT_EQ(stored_plan0(c.copied, 5), "06:00-07:00/1");
        EXPECT_EQ(sent(c.notice), std::vector<std::string>{le64(1u << 2 | 1u << 5)});
        // These refusals must add no notice, so exactly one remains.
        EXPECT_EQ(post(c.path, R"({"camId": -1, "cnt": 1, "chnid": [5]})").out, kTextError);
        EXPECT_EQ(post(c.path, R"({"camId": 64})").out, kTextError);
        EXPECT_EQ(sent(c.notice).size(), 1u);
    }
}

// The first 64 positions are all 1, and positions 64 to 99 hold 4 to 39. Only the first 64 are
// read, so the mask is just bit 1, which is 2.
TEST_F(PtzListSetter, ReadsAtMostSixtyFourPositions) {
    std::string list = "[";
    for (int i = 0; i < 100; i++)
        list += std::string(i ? "," : "") + (i < 64 ? "1" : std::to_string(i - 60));
    list += "]";
    ASSERT_EQ(post("/6165", R"({"camId": 0, "cnt": 100, "chnid": )" + list + "}").out, kText + "OK");
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1u << 1)});
}

} // namespace

// Snapshot schedules, settings and the start/stop switch ("/6174"-"/6178").
#include "evsched_test.h"

namespace {

class Snapshot : public EvschedTest {
protected:
    // Builds the expected channel list for byte comparison: zeroed, filled in the given order,
    // with count equal to the number of channels.
    snapshot_chn_list list(std::vector<int> channels) {
        snapshot_chn_list l{};
        for (int c : channels)
            l.chn[l.count++] = c;
        return l;
    }
    // Unlike stored_plan0, this has no empty case, so an unstored plan reads as "-/0".
    std::string plan0(int ch) {
        auto rec = in_store([ch] {
            auto r = std::make_unique<snapshot_schedule>();
            read_snapshot_schedule(VODAVED_DB, r.get(), ch);
            return r;
        });
        const schedule_plan &p = rec->sche.days[0].plans[0];
        return std::string(p.startTime) + "-" + p.endTime + "/" + std::to_string(p.actionType);
    }
};

TEST_F(Snapshot, ScheduleIsStoredForTheListAndReadBack) {
    ASSERT_EQ(post("/6175", R"({"cnt": 2, "chnid": [7, 7], "schedule": )" + schedule_json("01:00", "02:00", 3) + "}")
                  .out,
              kText + "OK");
    // The duplicate 7 is sent twice in the 1312 payload.
    EXPECT_EQ(sent(1312), std::vector<std::string>{bytes_of(list({7, 7}))});
    EXPECT_EQ(plan0(7), "01:00-02:00/3");
    EXPECT_FALSE(stored_row("snapshot_schedule", "", 0));
    auto rec = in_store([] {
        auto r = std::make_unique<snapshot_schedule>();
        read_snapshot_schedule(VODAVED_DB, r.get(), 7);
        return r;
    });
    // Only the twelve travelling plans are stored; nothing sits past them and no whole-day word is
    // set.
    EXPECT_EQ(rec->reserved, 0);
    EXPECT_TRUE(only_travelling_plans(rec->sche));

    // Only the body "7" reads the stored channel. "" and "x7" read a plan with an empty start, yet
    // the reply still has 8 days of 12 plans each.
    for (const char *body : {"7", "", "x7"}) {
        auto r = post("/6174", body);
        ASSERT_EQ(r.out.compare(0, kJson.size(), kJson), 0) << r.out;
        json_ptr days(json_tokener_parse(r.out.c_str() + kJson.size()));
        ASSERT_EQ(json_array_len(days.get()), 8u);
        ASSERT_EQ(json_array_len(json_array_at(days.get(), 7)), 12u);
        EXPECT_EQ(jtext(json_array_at(json_array_at(days.get(), 0), 0), "startTime"),
                  std::string(body) == "7" ? "01:00" : "");
    }
    // Channels 64 and -1 are out of range and get a text error.
    EXPECT_EQ(post("/6174", "64").out, kTextError);
    EXPECT_EQ(post("/6174", "-1").out, kTextError);
}

TEST_F(Snapshot, ScheduleListsHoldAtMostSixtyFourAndMayBeEmpty) {
    std::string many = "[";
    for (int i = 0; i < 100; i++)
        many += std::string(i ? "," : "") + std::to_string(i % 50);
    many += "]";
    ASSERT_EQ(post("/6175", R"({"cnt": 100, "chnid": )" + many + "}").out, kText + "OK");
    std::vector<int> want;
    for (int i = 0; i < 64; i++)
        want.push_back(i % 50);
    EXPECT_EQ(sent(1312), std::vector<std::string>{bytes_of(list(want))});

    core.clear_journal();
    // A zero count with a channel, a missing chnid, and two out-of-range ids (80, -1) each send an
    // empty list and store nothing.
    for (const char *body : {R"({"cnt": 0, "chnid": [55]})", R"({"cnt": 2})", R"({"cnt": 2, "chnid": [80, -1]})"})
        ASSERT_EQ(post("/6175", body).out, kText + "OK");
    EXPECT_EQ(sent(1312), std::vector<std::string>(3, bytes_of(list({}))));
    EXPECT_FALSE(stored_row("snapshot_schedule", "", 55));
    EXPECT_EQ(post("/6175", "x").out, kTextError);
    EXPECT_EQ(post("/6175", "").out, kTextError);
}

TEST_F(Snapshot, SettingsAreCopiedToTheListAndReadInKeyOrder) {
    ASSERT_EQ(post("/6177", R"({"resolution": 2, "interval": 30, "interval_unit": 1, "expiration_date": 7,
                                "cnt": 3, "chnid": [4, 9, 70]})")
                  .out,
              kText + "OK");
    // Channel 70 is out of range and is dropped from the 1311 list.
    EXPECT_EQ(sent(1311), std::vector<std::string>{bytes_of(list({4, 9}))});
    snapshot want{};
    want.resolution = 2;
    want.interval = 30;
    want.interval_unit = 1;
    want.expiration_date = 7;
    for (int c : {4, 9})
        EXPECT_EQ(hex_of(stored(read_snapshot, c)), hex_of(want)) << c;
    EXPECT_FALSE(stored_row("snapshot", "", 0));
    EXPECT_EQ(post("/6176", "4").out,
              kJson + R"({ "resolution": 2, "quality": 0, "interval": 30, "interval_unit": 1, "expiration_date": 7 })");
    EXPECT_EQ(post("/6176", "64").out, kTextError);
    EXPECT_EQ(post("/6177", "{").out, kTextError);
}

TEST_F(Snapshot, SwitchStartsAndStopsTheFlaggedChannels) {
    ASSERT_EQ(post("/6178", R"({"snapshotCnt": 2, "snapshotChnId": [1, 80]})").out, kText + "OK");
    snapshot_switch start{};
    start.start = 1;
    // Channel 80 is out of range, so only position 1 is flagged.
    start.chn[1] = 1;
    EXPECT_EQ(sent(1313), std::vector<std::string>{bytes_of(start)});

    core.clear_journal();
    // With both counts 0, no 1313 message is sent.
    ASSERT_EQ(post("/6178", R"({"snapshotCnt": 0, "stopCnt": 0})").out, kText + "OK");
    EXPECT_TRUE(core.journal().empty());

    // snapshotCnt 3 with one id flags only channel 4. The stop list makes a second record with
    // start 0 and channel 2 flagged, sent after the start record.
    ASSERT_EQ(post("/6178", R"({"snapshotCnt": 3, "snapshotChnId": [4], "stopCnt": 1, "stopChnId": [2]})").out,
              kText + "OK");
    snapshot_switch four{}, stop{};
    four.start = 1;
    four.chn[4] = 1; // positions past the list are not channel 0
    stop.chn[2] = 1;
    EXPECT_EQ(sent(1313), (std::vector<std::string>{bytes_of(four), bytes_of(stop)}));
    EXPECT_EQ(post("/6178", "x").out, kTextError);
}

} // namespace

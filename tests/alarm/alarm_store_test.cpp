// The store shapes of the alarm records: rows keyed by (channel, index),
// the names of one index for all channels, the single disarming record.
#include "alarm_store.h"
#include "temp_root.h"

#include <gtest/gtest.h>

namespace {

// root is declared before env, and members are built in declaration order, so root's directory
// exists when env is made from it. TearDown closes every store handle after each test.
class AlarmStore : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void TearDown() override { vdb_close_all(); }
};

TEST_F(AlarmStore, KeyedRowsReadTheirKeyAndRefuseBadOnes) {
    alarm_chnIn_event e{};
    e.chnid = 6;
    e.interval = 4;
    // Indices 2 and 3 of channel 6 are separate rows, so both writes succeed.
    const event_chn_key key{6, 2}, other{6, 3};
    ASSERT_EQ(write_alarm_chnIn_event(VODAVED_DB, &e, &key), 0);
    EXPECT_EQ(write_alarm_chnIn_event(VODAVED_DB, &e, &other), 0);
    // The record's channel must be the key's: no write lands on another row.
    const event_chn_key wrong{7, 2};
    EXPECT_EQ(write_alarm_chnIn_event(VODAVED_DB, &e, &wrong), -1);

    alarm_chnIn_event r;
    ASSERT_EQ(read_alarm_chnIn_event(VODAVED_DB, &r, &key), 0);
    EXPECT_EQ(r.interval, 4);
    // A missing row reads as zeros with its channel set.
    const event_chn_key missing{9, 1};
    ASSERT_EQ(read_alarm_chnIn_event(VODAVED_DB, &r, &missing), 0);
    EXPECT_EQ(r.chnid, 9);
    EXPECT_EQ(r.interval, 0);
    // Index 4, index -1 and channel 64 are refused for both reading and writing. After the refused
    // read, interval still shows 0.
    for (event_chn_key bad : {event_chn_key{1, 4}, event_chn_key{1, -1}, event_chn_key{64, 0}}) {
        EXPECT_EQ(read_alarm_chnIn_event(VODAVED_DB, &r, &bad), -1);
        EXPECT_EQ(r.interval, 0);
        EXPECT_EQ(write_alarm_chnIn_event(VODAVED_DB, &r, &bad), -1);
    }
    EXPECT_EQ(read_alarm_chnIn_event(VODAVED_DB, &r, nullptr), -1);
    // Copying channel input events with the arguments 4 and 1 is refused.
    EXPECT_EQ(copy_alarm_chnIn_events(VODAVED_DB, &e, 4, 1), -1);
}

TEST_F(AlarmStore, NamesOfOneIndexForAllChannels) {
    alarm_chnOut_event_name n{};
    n.chnid = 3;
    n.index = 1;
    n.delayTime = 8;
    snprintf(n.name, sizeof n.name, "bell");
    ASSERT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &n), 0);

    alarm_chnOut_event_name rows[MAX_CHANNELS];
    // Reads index 1 for every channel. Rows never written come back with their chnid and index
    // filled in, as row 40 shows.
    ASSERT_EQ(read_alarm_chnOut_event_names(VODAVED_DB, rows, MAX_CHANNELS, 1), 0);
    EXPECT_STREQ(rows[3].name, "bell");
    EXPECT_EQ(rows[40].chnid, 40);
    EXPECT_EQ(rows[40].index, 1);
    for (auto &r : rows)
        r.delayTime = 2;
    // Every row now has delayTime 2, but the mask sets only bits 3 and 63. So only channels 3 and
    // 63 are written, and channel 4 keeps delayTime 0.
    ASSERT_EQ(write_alarm_chnOut_event_names(VODAVED_DB, rows, MAX_CHANNELS, (1u << 3) | (1ull << 63)), 0);
    const event_chn_key k3{3, 1}, k63{63, 1}, k4{4, 1};
    alarm_chnOut_event_name r;
    read_alarm_chnOut_event_name(VODAVED_DB, &r, &k3);
    EXPECT_EQ(r.delayTime, 2);
    EXPECT_STREQ(r.name, "bell");
    read_alarm_chnOut_event_name(VODAVED_DB, &r, &k63);
    EXPECT_EQ(r.delayTime, 2);
    EXPECT_EQ(r.index, 1);
    read_alarm_chnOut_event_name(VODAVED_DB, &r, &k4);
    EXPECT_EQ(r.delayTime, 0);
    // Index 0 of channel 3 is another row.
    const event_chn_key k30{3, 0};
    read_alarm_chnOut_event_name(VODAVED_DB, &r, &k30);
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.index, 0);

    // Index 2, a count of 65 and a single write at index 2 are all refused.
    EXPECT_EQ(read_alarm_chnOut_event_names(VODAVED_DB, rows, MAX_CHANNELS, 2), -1);
    EXPECT_EQ(read_alarm_chnOut_event_names(VODAVED_DB, rows, 65, 0), -1);
    n.index = 2;
    EXPECT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &n), -1);
}

TEST_F(AlarmStore, InputsHaveSixtyFourRowsAndDisarmingIsOneRecord) {
    alarm_in rows[ALARM_IN_ROWS];
    int count = 0;
    // Even an empty store yields ALARM_IN_ROWS rows, each with its id set.
    ASSERT_EQ(read_alarm_ins(VODAVED_DB, rows, &count), 0);
    EXPECT_EQ(count, ALARM_IN_ROWS);
    EXPECT_EQ(rows[63].id, 63);

    disarming d{};
    d.linkageAction = 3;
    ASSERT_EQ(write_disarming(VODAVED_DB, &d), 0);
    disarming r;
    ASSERT_EQ(read_disarming(VODAVED_DB, &r), 0);
    EXPECT_EQ(r.linkageAction, 3);
    // Alarm id 0 maps to 27 and 3 maps to 30. Ids 4 and -1 give -1.
    EXPECT_EQ(converse_chn_alarmid_to_event_in(0), 27);
    EXPECT_EQ(converse_chn_alarmid_to_event_in(3), 30);
    EXPECT_EQ(converse_chn_alarmid_to_event_in(4), -1);
    EXPECT_EQ(converse_chn_alarmid_to_event_in(-1), -1);
}

} // namespace

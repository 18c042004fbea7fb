// "/6127": the recording channels or alarm outputs of several recorder alarm
// inputs, with the source input's effective schedule, end to end.
#include "evsched_test.h"

namespace {

// Adds helpers to seed alarm inputs and to check the operation log row each "/6127" call writes.
class BatchTargets : public EvschedTest {
protected:
    // Writes an enabled alarm input whose triChannels "0001" matches mask 8 (bit 3). The record is
    // returned so that later byte comparisons can be made against it.
    alarm_in seed(int n) {
        alarm_in a{};
        a.id = n;
        a.enable = 1;
        set_text(a.name, "in" + std::to_string(n));
        a.triAlarms = 2;
        set_text(a.triChannels, "0001");
        a.tri_channels_mask = 8;
        store(write_alarm_in, a);
        return a;
    }
    // The last of `count` log rows.
    void expect_log(uint64_t mask, size_t count = 1) {
        auto log = core.oplog();
        ASSERT_EQ(log.size(), count);
        EXPECT_EQ(log.back().code, 3509);
        EXPECT_EQ(log.back().sub_type, 204);
        EXPECT_EQ(log.back().parameter, 910);
        EXPECT_EQ(log.back().chn_mask, mask);
    }
};

// Input 1 is the source, and inputs 4 and 5 are targets; 5 was never seeded. The 64-character text
// has '1' at positions 31 and 63. Only position 31 reaches the mask, which becomes 1<<31, while
// the text is stored whole. Target 70 is out of range and is skipped.
TEST_F(BatchTargets, RecordingChannelsKeepAllCharactersAndMaskTheFirst32) {
    alarm_in src = seed(1);
    alarm_in four = seed(4);
    seed_schedule(write_alarmin_effective_schedule, 1, "05:00", 2);
    const std::string text = std::string(31, '0') + "1" + std::string(31, '0') + "1"; // 64 characters
    ASSERT_EQ(post("/6127", R"({"camId": 1, "type": 0, "triChannels": ")" + text +
                                R"(", "cnt": 3, "chnid": [4, 70, 5]})")
                  .out,
              kText + "OK");
    // The expected record is the seeded one with only the mask and text replaced.
    four.tri_channels_mask = 1u << 31;
    set_text(four.triChannels, text);
    EXPECT_EQ(hex_of(stored(read_alarm_in, 4)), hex_of(four));
    EXPECT_EQ(std::string(stored(read_alarm_in, 5).triChannels), text);
    EXPECT_EQ(hex_of(stored(read_alarm_in, 1)), hex_of(src)); // the source is changed only when listed
    EXPECT_EQ(stored_plan0(read_alarmin_effective_schedule, 4), "05:00-23:59/2");
    EXPECT_EQ(stored_plan0(read_alarmin_effective_schedule, 5), "05:00-23:59/2");
    // The out-of-range target 70 must not fall back to channel 0.
    EXPECT_FALSE(stored_row("alarm_in", "", 0));
    // Targets 4 and 5 give notice mask 16 + 32 = 48.
    EXPECT_EQ(sent(1415), std::vector<std::string>{le64(1u << 4 | 1u << 5)});
    expect_log(1u << 4 | 1u << 5);
}

// With type 1 only triAlarms is copied to the listed input; the posted "1111" trigger text is not
// applied.
TEST_F(BatchTargets, AlarmOutputsOfListedInputs) {
    alarm_in one = seed(1), two = seed(2);
    ASSERT_EQ(post("/6127", R"({"camId": 2, "type": 1, "triAlarms": 9, "triChannels": "1111",
                                "cnt": 1, "chnid": [1]})")
                  .out,
              kText + "OK");
    one.triAlarms = 9;
    EXPECT_EQ(hex_of(stored(read_alarm_in, 1)), hex_of(one));
    EXPECT_EQ(hex_of(stored(read_alarm_in, 2)), hex_of(two));
    expect_log(1u << 1);
}

// A count of 0, or a missing list, still replies OK, sends mask 0 and logs one row per call. A
// camId of 64 or -1, or an unparsable or empty body, gives an empty reply and no journal entry.
TEST_F(BatchTargets, EmptyListsAndRefusedBodies) {
    size_t logged = 0;
    for (const char *body : {R"({"camId": 0, "cnt": 0, "chnid": [1]})", R"({"camId": 0, "cnt": 2})"}) {
        core.clear_journal();
        ASSERT_EQ(post("/6127", body).out, kText + "OK");
        EXPECT_EQ(sent(1415), std::vector<std::string>{le64(0)});
        expect_log(0, ++logged);
    }
    core.clear_journal();
    for (const char *body : {R"({"camId": 64, "cnt": 1, "chnid": [1]})", R"({"camId": -1, "cnt": 1, "chnid": [1]})",
                             "x", ""})
        EXPECT_EQ(post("/6127", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
    EXPECT_FALSE(stored_row("alarm_in", "", 1));
    EXPECT_FALSE(stored_row("alarmin_effective_schedule", "", 1));
}

} // namespace

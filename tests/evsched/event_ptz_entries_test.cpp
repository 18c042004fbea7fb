// The PTZ action entries of an event source, one by one ("/6160"-"/6164").
#include "evsched_test.h"

namespace {

// Adds helpers that read a whole PTZ table and build "/6160" and "/6161" requests.
class PtzEntries : public EvschedTest {
protected:
    // Reads all EVENT_ENTRIES slots of one table; type 20 goes through the people-counting reader.
    std::vector<ptz_params> table(int type, int source) {
        return in_store([&] {
            std::vector<ptz_params> t(EVENT_ENTRIES);
            int count = 0;
            if (type == 20)
                read_peoplecnt_ptz_params(VODAVED_DB, t.data(), source, &count);
            else
                read_ptz_params(VODAVED_DB, t.data(), type, source, &count);
            return t;
        });
    }
    // Returns the "/6161" reply as plain JSON, or "no reply" when it does not parse.
    std::string info(int type, int source) {
        json_ptr o = reply_json(post("/6161", R"({"type": )" + std::to_string(type) + R"(, "chn_id": )" +
                                                  std::to_string(source) + "}"));
        return o ? jplain(o.get()) : "no reply";
    }
    // `extra` is appended raw inside the object, so it must begin with a comma.
    std::string add(int type, int source, int ptz, int kind, const std::string &extra = "") {
        return post("/6160", R"({"type": )" + std::to_string(type) + R"(, "chn_id": )" + std::to_string(source) +
                                 R"(, "acto_ptz_channel": )" + std::to_string(ptz) + R"(, "acto_ptz_type": )" +
                                 std::to_string(kind) + extra + "}")
            .out;
    }
};

// Gives preset, patrol and pattern at once, so each test can see which field the PTZ kind keeps.
const std::string kAll = R"(, "acto_ptz_preset": 4, "acto_ptz_patrol": 5, "acto_ptz_pattern": 6)";

// Three adds fill slots 0, 1 and 2 in order, and each slot's id holds the source 7. Kind 2 keeps
// only the patrol, kind 3 only the pattern, and kind 9 keeps none of the three.
TEST_F(PtzEntries, AddTakesOnlyTheFieldItsKindNames) {
    ASSERT_EQ(add(2, 7, 3, 2, kAll), kText + "OK");
    ASSERT_EQ(add(2, 7, 4, 3, kAll), kText + "OK");
    ASSERT_EQ(add(2, 7, 5, 9, kAll), kText + "OK");
    auto t = table(2, 7);
    EXPECT_EQ(t[0].id, 7);
    EXPECT_EQ(t[0].acto_ptz_channel, 3);
    EXPECT_EQ(t[0].acto_ptz_type, 2);
    EXPECT_EQ(t[0].acto_ptz_patrol, 5);
    EXPECT_EQ(t[0].acto_ptz_preset, 0);
    EXPECT_EQ(t[0].acto_ptz_pattern, 0);
    EXPECT_EQ(t[1].acto_ptz_pattern, 6);
    EXPECT_EQ(t[1].acto_ptz_patrol, 0);
    EXPECT_EQ(t[2].acto_ptz_preset + t[2].acto_ptz_patrol + t[2].acto_ptz_pattern, 0);
    // The list leaves out "acto_ptz_pattern"; other tables and sources are apart.
    EXPECT_EQ(info(2, 7), R"({"ptzInfo":[{"acto_ptz_channel":3,"acto_ptz_type":2,"acto_ptz_preset":0,)"
                          R"("acto_ptz_patrol":5},{"acto_ptz_channel":4,"acto_ptz_type":3,"acto_ptz_preset":0,)"
                          R"("acto_ptz_patrol":0},{"acto_ptz_channel":5,"acto_ptz_type":9,"acto_ptz_preset":0,)"
                          R"("acto_ptz_patrol":0}]})");
    // Another type or another source of the same route answers an empty list.
    EXPECT_EQ(info(0, 7), R"({"ptzInfo":[]})");
    EXPECT_EQ(info(2, 8), R"({"ptzInfo":[]})");
    EXPECT_TRUE(core.journal().empty());
}

// A second add for PTZ channel 3 replaces slot 0 in place (preset 9) instead of taking slot 1.
TEST_F(PtzEntries, OneEntryPerPtzChannelAndAFullTableIsRefused) {
    ASSERT_EQ(add(0, 1, 3, 1, R"(, "acto_ptz_preset": 4)"), kText + "OK");
    ASSERT_EQ(add(0, 1, 3, 1, R"(, "acto_ptz_preset": 9)"), kText + "OK");
    auto t = table(0, 1);
    EXPECT_EQ(t[0].acto_ptz_preset, 9);
    EXPECT_EQ(t[1].acto_ptz_channel, 0);
    // Fill the 64 slots directly, then one more add is refused.
    in_store([] {
        ptz_params full[EVENT_ENTRIES] = {};
        for (int i = 0; i < EVENT_ENTRIES; i++) {
            full[i].id = 1;
            full[i].acto_ptz_channel = i + 1;
        }
        // Every one of the EVENT_ENTRIES slots is filled with source 1 and PTZ channels 1 to 64.
        ASSERT_EQ(write_ptz_params_all(VODAVED_DB, full, 0, 1), 0);
    });
    const auto before = table(0, 1);
    // PTZ channel 70 has no slot in the full table, so the add is refused and the table bytes must
    // not change.
    EXPECT_EQ(add(0, 1, 70, 1), kTextError);
    EXPECT_EQ(hex_of(std::string(reinterpret_cast<const char *>(table(0, 1).data()), 1792)),
              hex_of(std::string(reinterpret_cast<const char *>(before.data()), 1792)));
    // A PTZ channel already there is still replaced.
    EXPECT_EQ(add(0, 1, 64, 2, R"(, "acto_ptz_patrol": 3)"), kText + "OK");
    // Channel 64 was written to the last slot, index 63, so replacing it keeps that slot.
    EXPECT_EQ(table(0, 1)[63].acto_ptz_patrol, 3);
}

// Four adds put PTZ channels 2 to 5 in slots 0 to 3. The update then turns the entry for 3 in slot
// 1 into 9, with preset 7.
TEST_F(PtzEntries, UpdateDeleteAndBatchDelete) {
    for (int ptz : {2, 3, 4, 5})
        ASSERT_EQ(add(2, 6, ptz, 1, R"(, "acto_ptz_preset": 1)"), kText + "OK");
    ASSERT_EQ(post("/6163", R"({"type": 2, "chn_id": 6, "old_chn_id": 3, "acto_ptz_channel": 9,
                                "acto_ptz_type": 1, "acto_ptz_preset": 7})")
                  .out,
              kText + "OK");
    auto t = table(2, 6);
    EXPECT_EQ(t[1].acto_ptz_channel, 9);
    EXPECT_EQ(t[1].acto_ptz_preset, 7);
    // An entry that is not there is refused and nothing changes.
    EXPECT_EQ(post("/6163", R"({"type": 2, "chn_id": 6, "old_chn_id": 3, "acto_ptz_channel": 8})").out, kTextError);
    // Deleting PTZ channel 2 zeroes its whole slot, id included.
    ASSERT_EQ(post("/6162", R"({"type": 2, "chn_id": 6, "acto_ptz_channel": 2})").out, kText + "OK");
    t = table(2, 6);
    EXPECT_EQ(hex_of(t[0]), hex_of(ptz_params{}));
    // Batch delete removes 4; -1 and 77 match no entry and do not cause a refusal. Only 9 and 5
    // are left.
    ASSERT_EQ(post("/6164", R"({"type": 2, "chn_id": 6, "ptzChannel": [4, -1, 77]})").out, kText + "OK");
    EXPECT_EQ(info(2, 6), R"({"ptzInfo":[{"acto_ptz_channel":9,"acto_ptz_type":1,"acto_ptz_preset":7,)"
                          R"("acto_ptz_patrol":0},{"acto_ptz_channel":5,"acto_ptz_type":1,"acto_ptz_preset":1,)"
                          R"("acto_ptz_patrol":0}]})");
    EXPECT_EQ(post("/6164", R"({"type": 2, "chn_id": 6, "ptzChannel": [-1]})").out, kText + "OK");
}

// Type 20 adds, updates and batch-deletes in the people-counting table only; type 0 for the same
// source stays empty.
TEST_F(PtzEntries, TypeTwentyIsThePeopleCountingTable) {
    ASSERT_EQ(add(20, 3, 2, 1, R"(, "acto_ptz_preset": 5)"), kText + "OK");
    EXPECT_EQ(table(20, 3)[0].acto_ptz_preset, 5);
    EXPECT_EQ(table(0, 3)[0].acto_ptz_channel, 0);
    EXPECT_EQ(info(20, 3).find(R"("acto_ptz_channel":2)") != std::string::npos, true);
    ASSERT_EQ(post("/6163", R"({"type": 20, "chn_id": 3, "old_chn_id": 2, "acto_ptz_channel": 4,
                                "acto_ptz_type": 2, "acto_ptz_patrol": 1})")
                  .out,
              kText + "OK");
    EXPECT_EQ(table(20, 3)[0].acto_ptz_channel, 4);
    ASSERT_EQ(post("/6164", R"({"type": 20, "chn_id": 3, "ptzChannel": [4]})").out, kText + "OK");
    EXPECT_EQ(info(20, 3), R"({"ptzInfo":[]})");
}

// Sources -1 and 64 are refused, as is a PTZ channel of -1. Batch delete needs "ptzChannel" to be
// an array. Unparsable bodies get an empty reply.
TEST_F(PtzEntries, RefusedRequests) {
    struct Case {
        const char *path;
        const char *body;
        std::string reply;
    } cases[] = {
        {"/6160", R"({"type": 2, "chn_id": -1, "acto_ptz_channel": 1})", kTextError},
        {"/6160", R"({"type": 2, "chn_id": 64, "acto_ptz_channel": 1})", kTextError},
        {"/6162", R"({"type": 2, "chn_id": 1})", kText + "OK"}, // absent keys read as 0
        {"/6161", R"({"type": 2, "chn_id": -1})", kTextError},
        {"/6162", R"({"type": 2, "chn_id": 1, "acto_ptz_channel": -1})", kTextError},
        {"/6162", R"({"type": 2, "chn_id": 64, "acto_ptz_channel": 1})", kTextError},
        {"/6163", R"({"type": 2, "chn_id": -1, "old_chn_id": 1})", kTextError},
        {"/6164", R"({"type": 2, "chn_id": -1, "ptzChannel": [1]})", kTextError},
        {"/6164", R"({"type": 2, "chn_id": 1})", kTextError},
        {"/6164", R"({"type": 2, "chn_id": 1, "ptzChannel": 1})", kTextError},
        {"/6160", "x", ""},
        {"/6161", "", ""},
        {"/6164", "[", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(post(c.path, c.body).out, c.reply) << c.path << " " << c.body;
    // None of the refused requests may leave a row for type 2, source 0 or 1.
    EXPECT_FALSE(stored_row("ptz_params", "2", 1));
    EXPECT_FALSE(stored_row("ptz_params", "2", 0));
}

} // namespace

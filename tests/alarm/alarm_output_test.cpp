// The recorder's alarm outputs ("/6020"-"/6023", "/6032"), end to end.
#include "alarm_test.h"

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Fixture for the alarm-output routes. It seeds alarm_out rows directly and checks the single log
// entry a change leaves.
class AlarmOutput : public AlarmTest {
protected:
    // Writes one output row with the given name, type, enable and duration. All other fields stay
    // zero.
    void seed(int id, const char *name, int type, int enable, int duration) {
        alarm_out r{};
        r.id = id;
        set_text(r.name, name);
        r.type = type;
        r.enable = enable;
        r.durationTime = duration;
        store(write_alarm_out, r);
    }
    alarm_out output(int id) { return stored(read_alarm_out, id); }
    // The masked log entries the core service kept.
    void expect_log(int32_t code, int32_t parameter, int32_t chan_no, uint64_t mask) {
        // Fatal if there is not exactly one entry. The checks also pin main_type 4 and sub_type
        // 204, along with the user and address recorded for the request.
        auto log = core.oplog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, code);
        EXPECT_EQ(log[0].main_type, 4);
        EXPECT_EQ(log[0].sub_type, 204);
        EXPECT_EQ(log[0].parameter, parameter);
        EXPECT_EQ(log[0].chan_no, chan_no);
        EXPECT_EQ(log[0].chn_mask, mask);
        EXPECT_EQ(log[0].user, "admin");
        EXPECT_EQ(log[0].ip, "192.168.1.20");
    }
};

// Returns one output object exactly as the server spaces it, minus the closing " }". Callers add
// that brace, so the comparison of the whole reply stays byte for byte.
std::string output_text(int id, const std::string &name, int type, int enable, int duration) {
    return "{ \"id\": " + std::to_string(id) + ", \"name\": \"" + name + "\", \"type\": " + std::to_string(type) +
           ", \"enable\": " + std::to_string(enable) + ", \"durationTime\": " + std::to_string(duration);
}

// "/6020" always lists outputs 0 to 3. Outputs never seeded show id, zero values and an empty
// name, and listing sends nothing to the core service.
TEST_F(AlarmOutput, ListsTheFourOutputs) {
    seed(1, "siren", 1, 1, 30);
    EXPECT_EQ(post("/6020", "").out, kJson + "[ " + output_text(0, "", 0, 0, 0) + " }, " +
                                         output_text(1, "siren", 1, 1, 30) + " }, " + output_text(2, "", 0, 0, 0) +
                                         " }, " + output_text(3, "", 0, 0, 0) + " } ]");
    EXPECT_TRUE(core.journal().empty());
}

// "/6021" returns one output with its schedule under "effective", as 8 days of 12 periods. Only
// plan 0 of day 0 was written here.
TEST_F(AlarmOutput, ReadsOneOutputWithItsSchedule) {
    seed(2, "lamp", 0, 1, 5);
    in_store([] {
        schedule s{};
        snprintf(s.days[0].plans[0].startTime, 32, "08:00");
        snprintf(s.days[0].plans[0].endTime, 32, "09:00");
        s.days[0].plans[0].actionType = 1;
        ASSERT_EQ(write_alarm_out_schedule(VODAVED_DB, &s, 2), 0);
    });
    auto r = post("/6021", R"({"alarmId": 2})");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"id", "name", "type", "enable", "durationTime", "effective"}));
    EXPECT_EQ(jtext(o.get(), "name"), "lamp");
    EXPECT_EQ(jint(o.get(), "durationTime"), 5);
    EXPECT_EQ(jplan0(o.get(), "effective"), "08:00-09:00/1");
    EXPECT_EQ(json_array_len(json_member(o.get(), "effective")), 8u);
    EXPECT_EQ(json_array_len(json_array_at(json_member(o.get(), "effective"), 7)), 12u);

    // A body without "alarmId" reads output 0.
    o = reply_json(post("/6021", "{}"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jint(o.get(), "id"), 0);
    // Id 4, id -1 and a body that is not JSON each get the JSON error reply.
    for (const char *body : {R"({"alarmId": 4})", R"({"alarmId": -1})", "x"})
        EXPECT_EQ(post("/6021", body).out, kJsonError) << body;
}

// "/6022" refuses id 4, a missing "alarmId", an empty object and text that is not JSON. It answers
// with the text error, writing no row, sending no notice and logging nothing.
TEST_F(AlarmOutput, RefusedChangesStoreAndSendNothing) {
    for (const char *body : {R"({"alarmId": 4, "enable": 1})", R"({"enable": 1})", "{}", "x"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6022", body).out, kTextError);
    }
    EXPECT_FALSE(stored_row("alarm_out", "", 0));
    EXPECT_TRUE(core.journal().empty());
    EXPECT_TRUE(core.oplog().empty());
}

// A request naming only an output stores neither a row nor a schedule. It still sends notice 1405
// with the id and logs 3509. The log mask sets bit n for output n, so output 0 gives 0x1.
TEST_F(AlarmOutput, AnOutputAloneWritesNothingButNoticesAndLogs) {
    ASSERT_EQ(post("/6022", R"({"alarmId": 0})").out, kText + "OK");
    EXPECT_FALSE(stored_row("alarm_out", "", 0));
    EXPECT_FALSE(stored_row("alarm_out_schedule", "", 0));
    EXPECT_EQ(codes(), (std::vector<int32_t>{1405, 3509}));
    EXPECT_EQ(sent(1405), (std::vector<std::string>{le32(0)}));
    expect_log(3509, 911, 1, 0x1);
}

// The core service hears of a change only once it is stored: while another
// writer holds the store, the request waits for it and tells nothing.
TEST_F(AlarmOutput, TellsTheCoreServiceOnlyOnceTheOutputIsStored) {
    // Creates the store first, so the second connection opens the same, already-made database
    // file.
    in_store([] { EXPECT_EQ(vdb_create(VODAVED_DB), 0); });
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &holder), SQLITE_OK);
    // In SQLite, BEGIN IMMEDIATE takes the write lock, so the request's write has to wait until
    // COMMIT.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The request blocks on the lock, so it runs on another thread while this one watches the
    // journal.
    auto reply = std::async(std::launch::async,
                            [&] { return post("/6022", R"({"alarmId": 2, "enable": 1, "durationTime": 9})"); });
    // Two seconds, well inside the store's busy time-out: a notice sent
    // ahead of the write shows in the journal by then.
    for (int i = 0; i < 40 && core.journal().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // While the write waits, no notice has been sent and no row exists.
    EXPECT_TRUE(core.journal().empty());
    EXPECT_FALSE(stored_row("alarm_out", "", 2));
    // COMMIT releases the lock, which lets the waiting write finish. reply.get() then blocks until
    // the request returns.
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    EXPECT_EQ(reply.get().out, kText + "OK");
    EXPECT_EQ(output(2).durationTime, 9);
    EXPECT_EQ(sent(1405), (std::vector<std::string>{le32(2)}));
}

// With copyChn [2, 0, 0], the source output 2 is named again and output 0 is named twice. Output 0
// still receives the change once. It takes type 1 and duration 30 from output 2's stored row, plus
// the new enable and schedule, but keeps its own name and id.
TEST_F(AlarmOutput, CopiesToOtherOutputsButNotTheirNames) {
    seed(0, "zero", 0, 0, 0);
    seed(2, "two", 1, 0, 30);
    const std::string body = std::string(R"({"alarmId": 2, "enable": 1, "dialog": {"effective": )") +
                             schedule_json("10:00", "11:00", 1) + R"(}, "copyCnt": 3, "copyChn": [2, 0, 0]})";
    ASSERT_EQ(post("/6022", body).out, kText + "OK");
    alarm_out two = output(2), zero = output(0);
    EXPECT_EQ(two.enable, 1);
    EXPECT_STREQ(two.name, "two");
    EXPECT_EQ(zero.enable, 1);
    EXPECT_EQ(zero.type, 1);
    EXPECT_EQ(zero.durationTime, 30);
    EXPECT_STREQ(zero.name, "zero");
    EXPECT_EQ(zero.id, 0);
    EXPECT_EQ(stored_plan0(read_alarm_out_schedule, 0), "10:00-11:00/1");
    EXPECT_EQ(stored_plan0(read_alarm_out_schedule, 2), "10:00-11:00/1");
    EXPECT_FALSE(stored_row("alarm_out", "", 1));
    // There is one 1405 notice per output reached: first the source 2, then the copy 0. The log
    // mask 0x5 sets bits 0 and 2.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1405, 1405, 3509}));
    EXPECT_EQ(sent(1405), (std::vector<std::string>{le32(2), le32(0)}));
    expect_log(3509, 911, 3, 0x5);
}

// Copy targets 5 and -1 are skipped. A copyCnt of 9 against a one-entry list whose only entry is
// the source itself reaches nothing more. Each request therefore notifies and logs only output 1,
// mask 0x2, and output 0 is never written.
TEST_F(AlarmOutput, CopyTargetsOutOfRangeAreSkipped) {
    ASSERT_EQ(post("/6022", R"({"alarmId": 1, "type": 1, "copyCnt": 2, "copyChn": [5, -1]})").out, kText + "OK");
    ASSERT_EQ(post("/6022", R"({"alarmId": 1, "copyCnt": 9, "copyChn": [1]})").out, kText + "OK");
    EXPECT_EQ(output(1).type, 1);
    EXPECT_FALSE(stored_row("alarm_out", "", 0));
    EXPECT_EQ(sent(1405), (std::vector<std::string>{le32(1), le32(1)}));
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].chn_mask, 0x2u);
    EXPECT_EQ(log[1].chn_mask, 0x2u);
}

TEST_F(AlarmOutput, NameIsCutToItsField) {
    // A 300-character name is stored as its first 255 characters.
    ASSERT_EQ(post("/6022", R"({"alarmId": 3, "name": ")" + std::string(300, 'n') + "\"}").out, kText + "OK");
    EXPECT_EQ(std::string(output(3).name), std::string(255, 'n'));
}

// "/6023" sends notice 1409 carrying the id and the enable as two le32 values. It logs 3485 with
// mask 0.
TEST_F(AlarmOutput, SwitchesAnOutputByHand) {
    ASSERT_EQ(post("/6023", R"({"id": 2, "enable": 1})").out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1409, 3485}));
    EXPECT_EQ(sent(1409), (std::vector<std::string>{le32(2) + le32(1)}));
    expect_log(3485, 911, 3, 0);

    // Numbers that name no recorder output are refused before anything is sent.
    core.clear_journal();
    // Only the journal was cleared. The oplog still holds the first switch's single entry, which
    // shows the refusals logged nothing either.
    for (const char *body : {R"({"id": 4, "enable": 1})", R"({"id": -1})"})
        EXPECT_EQ(post("/6023", body).out, kTextError) << body;
    // A body that is not JSON gets an empty reply rather than the text error.
    EXPECT_EQ(post("/6023", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(core.oplog().size(), 1u);
}

// "/6032" returns the four output names under "nvr" and 64 camera entries of two names each. The
// names come from alarm_chnOut_event_name, by index.
TEST_F(AlarmOutput, NamesEveryOutputAnEventCanTrigger) {
    seed(1, "siren", 0, 0, 0);
    in_store([] {
        alarm_chnOut_event_name n{};
        n.chnid = 5;
        n.index = 1;
        snprintf(n.name, sizeof n.name, "cam5-out1");
        ASSERT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &n), 0);
    });
    auto r = post("/6032", "");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    EXPECT_EQ(jplain(json_member(o.get(), "nvr")), R"(["","siren","",""])");
    json_object *camera = json_member(o.get(), "camera");
    ASSERT_EQ(json_array_len(camera), 64u);
    for (size_t c = 0; c < 64; c++)
        EXPECT_EQ(jplain(json_array_at(camera, c)), c == 5 ? R"(["","cam5-out1"])" : R"(["",""])") << c;
}

} // namespace

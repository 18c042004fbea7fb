// The alarm module through the whole system: the real webcgi behind
// the web server, driven by curl, with coresvc in the root and a store made by the
// store tools. A logged-in user sets and switches an alarm output, names an
// input, sets input 2's actions and copies them to input 3, and reads and
// sets a camera's alarm inputs and outputs.
#include "alarm_records.h"
#include "alarm_store.h"
#include "coresvc_fixture.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"

#include "fsutil.h"

#include <unistd.h>

#include <optional>

namespace {
// Lists the operation-log columns that expect_core compares for each row; main_type, user and ip
// are checked against fixed values instead.
struct Logged {
    int32_t code;
    int64_t sub_type;
    int32_t parameter, chan_no;
    uint64_t mask;
};

class AlarmSystem : public WebSystem {
protected:
    std::string cookie;
    // Counts the oplog rows already matched, so each expect_core call checks only the rows added
    // since the previous call.
    size_t logged_rows = 0;

    // Logging in sends 3485 and adds one log row; consuming both here leaves each test's first
    // expect_core with only its own requests.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        expect_core({3485}, {{3485, 201, 900, 0, 0}});
    }

    // The reply body of a POST; the status must be 200.
    std::string post(const std::string &path, const std::string &body) {
        auto a = curl(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path;
        return a.body;
    }
    json_ptr post_json(const std::string &path, const std::string &body) {
        std::string text = post(path, body);
        json_ptr o(json_tokener_parse(text.c_str()));
        EXPECT_TRUE(o) << text;
        return o;
    }

    // The request codes coresvc received since the last call (payloads in
    // `payloads` when given), and the new rows of its operation log.
    void expect_core(const std::vector<int32_t> &codes, const std::vector<Logged> &logged,
                     const std::vector<std::pair<size_t, std::string>> &payloads = {}) {
        // The journal is read and cleared together, so each call sees only the requests since the
        // previous one. A payload is compared only where its index exists; a missing request shows
        // up in the code comparison instead.
        auto sent = core.journal();
        core.clear_journal();
        std::vector<int32_t> got;
        for (const auto &e : sent)
            got.push_back(e.code);
        EXPECT_EQ(got, codes);
        for (const auto &[i, data] : payloads)
            if (i < sent.size()) {
                EXPECT_EQ(hex_of(sent[i].data), hex_of(data)) << "request " << i;
            }
        auto rows = core.oplog();
        // Asserting the row count stops the test before it indexes rows that do not exist.
        ASSERT_EQ(rows.size(), logged_rows + logged.size());
        for (size_t i = 0; i < logged.size(); ++i) {
            const auto &row = rows[logged_rows + i];
            EXPECT_EQ(row.code, logged[i].code);
            EXPECT_EQ(row.main_type, 4);
            EXPECT_EQ(row.parameter, logged[i].parameter);
            EXPECT_EQ(row.chan_no, logged[i].chan_no);
            EXPECT_EQ(row.chn_mask, logged[i].mask);
            EXPECT_EQ(row.user, "admin");
            EXPECT_EQ(row.ip, "127.0.0.1");
            EXPECT_EQ(row.sub_type, logged[i].sub_type);
        }
        logged_rows = rows.size();
    }

};

// Builds eight days: the first holds one plan from start to end with a trailing 1, and the other
// seven are empty.
std::string schedule_json(const std::string &start, const std::string &end) {
    std::string days = "[[[\"" + start + "\",\"" + end + "\",1]]";
    for (int d = 1; d < 8; d++)
        days += ",[]";
    return days + "]";
}

TEST_F(AlarmSystem, OutputsInputsAndCameraAlarms) {
    // An output set and copied to output 3, then switched by hand.
    EXPECT_EQ(post("/6022", R"({"alarmId": 1, "name": "siren", "enable": 1, "type": 1, "durationTime": 30,
        "dialog": {"effective": )" + schedule_json("08:00", "18:00") + R"(}, "copyCnt": 1, "copyChn": [3]})"),
              "OK");
    // Output 1 and its copy each send 1405 with their own id, followed by a single 3509 log row
    // whose mask 0xA has bits 1 and 3 set.
    expect_core({1405, 1405, 3509}, {{3509, 204, 911, 2, 0xA}}, {{0, le32(1)}, {1, le32(3)}});
    EXPECT_EQ(post("/6023", R"({"id": 1, "enable": 1})"), "OK");
    // Switching sends 1409 with the id and then the enable, each as a 32-bit little-endian value,
    // and is logged through 3485.
    expect_core({1409, 3485}, {{3485, 204, 911, 2, 0}}, {{0, le32(1) + le32(1)}});
    // Output 3 received type, enable and duration from the copy, but not the name.
    json_ptr outs = post_json("/6020", "");
    EXPECT_EQ(json_object_to_json_string_ext(outs.get(), JSON_C_TO_STRING_PLAIN),
              std::string(R"([{"id":0,"name":"","type":0,"enable":0,"durationTime":0},)") +
                  R"({"id":1,"name":"siren","type":1,"enable":1,"durationTime":30},)" +
                  R"({"id":2,"name":"","type":0,"enable":0,"durationTime":0},)" +
                  R"({"id":3,"name":"","type":1,"enable":1,"durationTime":30}])");

    // An input named, its actions set and copied to input 3.
    EXPECT_EQ(post("/6063", R"({"alarm": {"camId": 2, "name": "hall", "type": 1, "enable": 1}})"), "OK");
    expect_core({1404, 3485}, {{3485, 204, 910, 3, 0}}, {{0, le32(2)}});
    EXPECT_EQ(post("/6027", R"({"alarmId": 2, "dialog": {"interval": 30, "triAlarms": 2, "effective": )" +
                                schedule_json("00:00", "06:00") + R"(}, "copyCnt": 1, "copyChn": [3]})"),
              "OK");
    // The actions request carries a 64-bit mask of inputs 2 and 3, and adds no log row.
    const uint64_t inputs = 0xC;
    expect_core({1415}, {}, {{0, std::string(reinterpret_cast<const char *>(&inputs), 8)}});
    // Input 3 reads back the copied interval, triAlarms and schedule, with enable 2.
    json_ptr three = post_json("/6026", R"({"alarmId": 3})");
    EXPECT_EQ(json_object_get_int(json_member(three.get(), "interval")), 30);
    EXPECT_EQ(json_object_get_int(json_member(three.get(), "enable")), 2);
    EXPECT_EQ(json_object_get_int(json_member(three.get(), "triAlarms")), 2);
    EXPECT_STREQ(json_text_or_empty(json_member(
                     json_array_at(json_array_at(json_member(three.get(), "effective"), 0), 0), "endTime")),
                 "06:00");
    // Reading back sends no request and logs nothing.
    expect_core({}, {});

    // A camera's inputs and outputs, read from the core service and set.
    ipc_alarm_in_status in{};
    in.chnid = 4;
    in.alarmEnable[0] = 1;
    in.alarmType[0] = 1;
    in.alarmCnt = 1;
    core.script(3298, "data=" + hex_of(in));
    // Setting a camera's inputs sends 3325 with the set record, then 1417 with its chn_mask alone,
    // where channel 4 is bit 4.
    EXPECT_EQ(post("/6025", R"({"chnid": 4, "alarmCnt": 1, "dialog": [{"alarmId": 0, "interval": 5}],
        "alarm": [{"alarmEnable": 1, "alarmType": 1, "alarmName": "door"}]})"),
              "OK");
    ipc_alarm_in_set set_in{};
    set_in.entry[0] = {{}, 1, 0, 1};
    set_in.alarmCnt = 1;
    set_in.chn_mask = 1u << 4;
    expect_core({3325, 1417}, {}, {{0, bytes_of(set_in)}, {1, bytes_of(set_in.chn_mask)}});
    // The read asks 3298 with a status record holding chnid 4 and alarmCnt 4. alarmName and
    // interval are not in the scripted reply, so they come from what /6025 saved.
    json_ptr cam_in = post_json("/6024", R"({"chnid": 4})");
    json_object *in0 = json_array_at(json_member(cam_in.get(), "alarm"), 0);
    EXPECT_EQ(json_array_len(json_member(cam_in.get(), "alarm")), 1u);
    EXPECT_STREQ(json_text_or_empty(json_member(in0, "alarmName")), "door");
    EXPECT_EQ(json_object_get_int(json_member(in0, "interval")), 5);
    EXPECT_EQ(json_object_get_int(json_member(in0, "alarmEnable")), 1);
    ipc_alarm_in_status asked{};
    asked.chnid = 4;
    asked.alarmCnt = 4;
    expect_core({3298}, {}, {{0, bytes_of(asked)}});

    ipc_alarm_out_status out{};
    out.chnid = 4;
    out.alarmStatus[1] = 1;
    out.alarmCnt = 2;
    core.script(3296, "data=" + hex_of(out));
    // Outputs follow the same pattern: 3324 with the set record, then 1418 with its channel mask.
    EXPECT_EQ(post("/6029", R"({"chnid": 4, "alarmCnt": 2, "alarm": [{"alarmType": 1, "delayTime": 10,
        "alarmName": "bell"}, {"alarmType": 0, "delayTime": 3, "alarmName": "light"}]})"),
              "OK");
    ipc_alarm_out_set set_out{};
    set_out.entry[0] = {{}, 0, 1};
    set_out.entry[1] = {{}, 1, 0};
    set_out.alarmCnt = 2;
    set_out.chn_mask = 1u << 4;
    expect_core({3324, 1418}, {}, {{0, bytes_of(set_out)}, {1, bytes_of(set_out.chn_mask)}});
    // alarmStatus comes from the scripted reply, while delayTime and the names come from what
    // /6029 saved.
    json_ptr cam_out = post_json("/6028", R"({"chnid": 4})");
    json_object *list = json_member(cam_out.get(), "alarm");
    ASSERT_EQ(json_array_len(list), 2u);
    EXPECT_STREQ(json_text_or_empty(json_member(json_array_at(list, 1), "alarmName")), "light");
    EXPECT_EQ(json_object_get_int(json_member(json_array_at(list, 1), "alarmStatus")), 1);
    EXPECT_EQ(json_object_get_int(json_member(json_array_at(list, 0), "delayTime")), 10);
    expect_core({3296}, {}, {{0, le32(4)}});
    // The trigger sends 3352 with chnid, alarmId and state as three 32-bit little-endian values.
    EXPECT_EQ(post("/6033", R"({"chnid": 4, "alarmId": 1, "state": 1})"), "OK");
    expect_core({3352}, {}, {{0, le32(4) + le32(1) + le32(1)}});

    // What the store holds afterwards.
    in_store([] {
        alarm_out o;
        read_alarm_out(VODAVED_DB, &o, 3);
        EXPECT_STREQ(o.name, "");
        EXPECT_EQ(o.durationTime, 30);
        schedule s;
        read_alarm_out_schedule(VODAVED_DB, &s, 3);
        EXPECT_STREQ(s.days[0].plans[0].startTime, "08:00");
        alarm_in a;
        read_alarm_in(VODAVED_DB, &a, 2);
        EXPECT_STREQ(a.name, "hall");
        EXPECT_EQ(a.interval, 30);
        read_alarm_in(VODAVED_DB, &a, 3);
        EXPECT_STREQ(a.name, "");
        EXPECT_EQ(a.enable, 2);
        read_alarmin_effective_schedule(VODAVED_DB, &s, 3);
        EXPECT_STREQ(s.days[0].plans[0].endTime, "06:00");
        const event_chn_key k{4, 0};
        alarm_chnIn_event e;
        read_alarm_chnIn_event(VODAVED_DB, &e, &k);
        EXPECT_EQ(e.interval, 5);
        EXPECT_EQ(e.enable, 2);
        alarm_chnOut_event_name n;
        read_alarm_chnOut_event_name(VODAVED_DB, &n, &k);
        EXPECT_STREQ(n.name, "bell");
        EXPECT_EQ(n.delayTime, 10);
    });
}

} // namespace

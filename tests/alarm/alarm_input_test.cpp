// The recorder's alarm inputs: list, basic settings, the older week
// schedule and the names ("/6060"-"/6064", "/6034"), end to end.
#include "alarm_test.h"

namespace {

// Fixture for the alarm-input routes. It writes rows straight into the alarm_in store and reads
// them back, so each test can compare what a route stored with what it was seeded with.
class AlarmInput : public AlarmTest {
protected:
    // Seeds every field that no route in these tests sets, such as triSnapshot "0101" and audioId
    // 7. Later checks can then prove that a setter leaves fields absent from its request exactly
    // as stored.
    void seed(int id, const char *name, int enable = 0) {
        alarm_in r{};
        r.id = id;
        r.enable = enable;
        set_text(r.name, name);
        set_text(r.triSnapshot, "0101");
        r.audioId = 7;
        store(write_alarm_in, r);
    }
    alarm_in input(int id) { return stored(read_alarm_in, id); }
    // Checks that the oplog has exactly one entry per expected channel number, in order. Each
    // entry must have code 3485, sub_type 204 and parameter 910. The size check comes first and is
    // fatal, so the loop never indexes past either vector.
    void expect_log(std::vector<int32_t> chan_nos) {
        auto log = core.oplog();
        ASSERT_EQ(log.size(), chan_nos.size());
        for (size_t i = 0; i < log.size(); i++) {
            EXPECT_EQ(log[i].code, 3485);
            EXPECT_EQ(log[i].sub_type, 204);
            EXPECT_EQ(log[i].parameter, 910);
            EXPECT_EQ(log[i].chan_no, chan_nos[i]);
        }
    }
};

// Builds the inner "alarm" object with type 1, forty '1' trigger channels, triAlarms 5 and
// interval 9, then adds `extra` and one brace. That brace closes only the inner object, so callers
// append members such as "schedule" and the outer "}". For example, alarm_body(2, 1) + "}" yields
// {"alarm": {"id": 2, "enable": 1, ..., "interval": 9}}.
std::string alarm_body(int id, int enable, const std::string &extra = "") {
    return R"({"alarm": {"id": )" + std::to_string(id) + R"(, "enable": )" + std::to_string(enable) +
           R"(, "type": 1, "triChannels": ")" + std::string(40, '1') + R"(", "triAlarms": 5, "interval": 9)" + extra +
           "}";
}

// "/6060" answers with exactly 16 entries (ids 0 to 15), even though the store keeps more rows.
// Rows never seeded still appear, and each entry carries six keys in a fixed order.
TEST_F(AlarmInput, ListsTheSixteenRecorderInputs) {
    seed(3, "gate", 1);
    seed(20, "far"); // a row of the video module's 64
    auto r = post("/6060", "");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    ASSERT_EQ(json_array_len(o.get()), 16u);
    json_object *three = json_array_at(o.get(), 3);
    EXPECT_EQ(keys_of(three), (std::vector<std::string>{"id", "enable", "name", "type", "triChannels", "triAlarms"}));
    EXPECT_EQ(jtext(three, "name"), "gate");
    EXPECT_EQ(jint(json_array_at(o.get(), 15), "id"), 15);
    // Row 20 lies beyond the 16 recorder inputs, so its name must not appear anywhere in the raw
    // reply.
    EXPECT_EQ(r.out.find("far"), std::string::npos);
}

TEST_F(AlarmInput, OlderScheduleIsStoredWithActionSixAndReadBack) {
    seed(2, "kept", 1);
    // Builds 8 days of 12 periods, each ["0N:00", forty 'e', 1], where N is p % 10. Period 10, for
    // instance, starts at "00:00". Every period asks for action 1, which lets the test show the
    // stored action differs from the one sent.
    std::string days = "[";
    for (int d = 0; d < 8; d++) {
        days += d ? ",[" : "[";
        for (int p = 0; p < 12; p++)
            days += std::string(p ? "," : "") + "[\"0" + std::to_string(p % 10) + ":00\",\"" + std::string(40, 'e') +
                    "\", 1]";
        days += "]";
    }
    days += "]";
    // The body closes the inner object through alarm_body, adds "schedule", then closes the outer
    // object. No "name" is sent.
    ASSERT_EQ(post("/6062", alarm_body(2, 1, "") + ", \"schedule\": " + days + "}").out, kText + "OK");

    alarm_in r = input(2);
    EXPECT_STREQ(r.name, "kept"); // no "name": the stored one stays
    EXPECT_EQ(r.enable, 1);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(std::string(r.triChannels), std::string(40, '1'));
    // Forty '1' characters give a mask with all 32 bits set. The text keeps all 40 characters
    // while the numeric mask holds only 32 bits.
    EXPECT_EQ(r.tri_channels_mask, 0xffffffffu);
    EXPECT_EQ(r.triAlarms, 5);
    EXPECT_EQ(r.interval, 9);
    EXPECT_STREQ(r.triSnapshot, "0101");
    EXPECT_EQ(r.audioId, 7);
    in_store([] {
        auto s = std::make_unique<schedule>();
        read_alarm_in_schedule(VODAVED_DB, s.get(), 2);
        for (int d = 0; d < 8; d++)
            for (int p = 0; p < 48; p++) {
                // The stored schedule has 48 plans per day. The 12 sent periods are stored with
                // action 6 rather than the 1 in the body, and every plan after them stays 0.
                EXPECT_EQ(s->days[d].plans[p].actionType, p < 12 ? 6 : 0) << d << " " << p;
                if (p < 12) {
                    // The forty-character end time is stored cut to 31 characters, which is what a
                    // 32-byte field holds with its terminator.
                    EXPECT_EQ(std::string(s->days[d].plans[p].endTime), std::string(31, 'e'));
                }
            }
    });
    // The change notice 1404 goes out before log code 3485 and carries the input id as le32.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1404, 3485}));
    EXPECT_EQ(sent(1404), (std::vector<std::string>{le32(2)}));
    expect_log({0});

    // "/6061" takes a bare decimal id as its body, not JSON.
    json_ptr o = reply_json(post("/6061", "2"));
    ASSERT_TRUE(o);
    json_object *a = json_member(o.get(), "alarm");
    // The single-input reply adds "interval" and "triSnapshot" to the six list keys, and keeps
    // that order.
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"id", "enable", "name", "type", "triChannels", "triAlarms",
                                                    "interval", "triSnapshot"}));
    EXPECT_EQ(jtext(a, "name"), "kept");
    EXPECT_EQ(jtext(a, "triSnapshot"), "0101");
    json_object *days_out = json_member(o.get(), "schedule");
    ASSERT_EQ(json_array_len(days_out), 8u);
    for (size_t d = 0; d < 8; d++) {
        // Only the 12 periods that were set come back per day, not all 48 stored plans, and each
        // still reads action 6.
        ASSERT_EQ(json_array_len(json_array_at(days_out, d)), 12u);
        for (size_t p = 0; p < 12; p++)
            EXPECT_EQ(jint(json_array_at(json_array_at(days_out, d), p), "actionType"), 6);
    }
}

// The read body is parsed as a decimal number. "abc" reads as id 0, so the seeded row 0 is
// returned. Ids 16 and -1 name no recorder input and get an empty reply.
TEST_F(AlarmInput, OlderScheduleReadTakesADecimalBody) {
    seed(0, "zero");
    json_ptr o = reply_json(post("/6061", "abc"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jtext(json_member(o.get(), "alarm"), "name"), "zero");
    // Numbers of no recorder input get no reply.
    EXPECT_EQ(post("/6061", "16").out, "");
    EXPECT_EQ(post("/6061", "-1").out, "");
}

// "/6064" stores the name and the other settings but ignores the body's enable. The seeded enable
// of 2 survives a request carrying 1. Its log entry uses channel number 4.
TEST_F(AlarmInput, BasicSettingsKeepTheStoredEnable) {
    seed(3, "old", 2);
    ASSERT_EQ(post("/6064", alarm_body(3, 1, R"(, "name": "new")") + "}").out, kText + "OK");
    alarm_in r = input(3);
    EXPECT_EQ(r.enable, 2);
    EXPECT_STREQ(r.name, "new");
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.tri_channels_mask, 0xffffffffu);
    EXPECT_EQ(r.triAlarms, 5);
    EXPECT_EQ(r.interval, 9);
    EXPECT_EQ(sent(1404), (std::vector<std::string>{le32(3)}));
    expect_log({4});
}

// "/6063" takes its id from "camId" and sets only name, type and enable. Each call sends one 1404
// notice and logs channel number 3.
TEST_F(AlarmInput, NameRouteSetsNameTypeAndSwitch) {
    seed(2, "old", 1);
    ASSERT_EQ(post("/6063", R"({"alarm": {"camId": 2, "name": "hall", "type": 1}})").out, kText + "OK");
    alarm_in r = input(2);
    EXPECT_STREQ(r.name, "hall");
    EXPECT_EQ(r.type, 1);
    // The stored enable of 1 becomes 0 because the request carries no "enable".
    EXPECT_EQ(r.enable, 0); // absent counts as 0
    ASSERT_EQ(post("/6063", R"({"alarm": {"camId": 2, "enable": 1}})").out, kText + "OK");
    // The second request has no "name", and the earlier one is kept.
    EXPECT_STREQ(input(2).name, "hall");
    EXPECT_EQ(sent(1404), (std::vector<std::string>{le32(2), le32(2)}));
    expect_log({3, 3});
}

TEST_F(AlarmInput, RefusedSettersAnswerNothingAndStoreNothing) {
    // This body lacks "triChannels", which by itself is enough for a refusal.
    const std::string missing_channels =
        R"({"alarm": {"id": 1, "enable": 1, "type": 0, "triAlarms": 0, "interval": 0}})";
    // Each case covers one refusal rule: enable 3 or -1, id 16, type 2, triAlarms -1, interval -1,
    // missing channels, a body that is not JSON, a missing or non-object "alarm", and camId 16 or
    // -1.
    struct Case {
        const char *path;
        std::string body;
    } cases[] = {
        {"/6064", R"({"alarm":{"id":3,"enable":3,"name":"x","type":0,"triChannels":"1","triAlarms":0,"interval":0}})"},
        {"/6062", alarm_body(16, 1) + "}"},
        {"/6062", alarm_body(1, -1) + "}"},
        {"/6064", R"({"alarm":{"id":3,"enable":1,"type":2,"triChannels":"1","triAlarms":0,"interval":0}})"},
        {"/6064", R"({"alarm":{"id":3,"enable":1,"type":0,"triChannels":"1","triAlarms":-1,"interval":0}})"},
        {"/6064", R"({"alarm":{"id":3,"enable":1,"type":0,"triChannels":"1","triAlarms":0,"interval":-1}})"},
        {"/6062", missing_channels},
        {"/6062", "x"},
        {"/6064", "{}"},
        {"/6064", R"({"alarm": 3})"},
        {"/6063", R"({"alarm": {"camId": 16, "name": "x"}})"},
        {"/6063", R"({"alarm": {"camId": -1}})"},
        {"/6063", "{}"},
        {"/6063", "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, "");
    }
    // Nothing was seeded, so any row found under ids 1, 3 or 15 could only have come from a
    // refused request.
    for (int id : {1, 3, 15})
        EXPECT_FALSE(stored_row("alarm_in", "", id));
    EXPECT_FALSE(stored_row("alarm_in_schedule", "", 1));
    // An empty journal means none of the refusals sent a notice to the core service.
    EXPECT_TRUE(core.journal().empty());
}

// "/6034" returns 16 recorder names from alarm_in, plus 64 camera entries. Each camera entry holds
// four names, one per index of alarm_chnIn_event_name.
TEST_F(AlarmInput, NamesEveryInputTheRecorderKnows) {
    seed(1, "door");
    seed(20, "far");
    in_store([] {
        // Writes a name straight into the store for channel 63, index 3. It should appear as the
        // fourth name of camera entry 63.
        alarm_chnIn_event_name n{};
        n.chnid = 63;
        n.index = 3;
        snprintf(n.name, sizeof n.name, "cam63-in3");
        ASSERT_EQ(write_alarm_chnIn_event_name(VODAVED_DB, &n), 0);
    });
    auto r = post("/6034", "");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    json_object *nvr = json_member(o.get(), "nvr");
    ASSERT_EQ(json_array_len(nvr), 16u);
    EXPECT_EQ(json_text_or_empty(json_array_at(nvr, 1)), std::string("door"));
    EXPECT_EQ(r.out.find("far"), std::string::npos);
    json_object *camera = json_member(o.get(), "camera");
    ASSERT_EQ(json_array_len(camera), 64u);
    // A channel with no stored names still yields four empty strings.
    EXPECT_EQ(jplain(json_array_at(camera, 0)), R"(["","","",""])");
    EXPECT_EQ(jplain(json_array_at(camera, 63)), R"(["","","","cam63-in3"])");
}

} // namespace

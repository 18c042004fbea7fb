// Smart-event routes: schedules and actions of one channel and kind, one
// trigger field, and the common action fields, end to end.
#include "actions_test.h"

namespace {

// Adds a reader for the channel mask carried by the 1412 notices.
class SmartEvent : public ActionsTest {
protected:
    // Reads the first 8 little-endian bytes of the i-th 1412 notice. When there is no i-th notice
    // it returns all ones, so a missing notice never equals an expected mask.
    uint64_t notice_mask(size_t i = 0) {
        auto j = core.journal(1412);
        return j.size() > i ? uint64_t(le_at(j[i].data, 0, 8)) : ~uint64_t(0);
    }
};

// The action set is written through "/6149", then read back through "/6148" and the common-fields
// route "/6151".
TEST_F(SmartEvent, SetThenGetReturnsTheSavedActionSet) {
    const std::string body = R"({"chnid": 2, "event": 7, "enable": 1, "triAlarms": 3, "interval": 10,
        "email_interval": 11, "email_pic_enable": 1, "tri_channels_pic": "01", "ptz_interval": 12,
        "alarmout_interval": 13, "white_interval": 14, "audioId": 5, "triChannels": ")" +
                             chn_text({0, 33}) + R"(", "triChnAlarms": ["1"],
        "http_notification_interval": 99, "httpParams": {"url": "http://x"},
        "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1}],
        "effective": )" + schedule_json("00:00", "01:00", 1) +
                             R"(, "ptz": )" + schedule_json("02:00", "03:00", 2) + R"(, "white": )" +
                             schedule_json("04:00", "05:00", 3) + R"(, "whiteInfo": [{"chnid": 1, "mode": 2, "time": 3}]})";
    // One 1412 notice is expected, with bit 2 set for channel 2, so the mask is 4.
    ASSERT_EQ(post("/6149", body).out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1412}));
    EXPECT_EQ(notice_mask(), uint64_t(1) << 2);

    smart_event e = in_store([] {
        smart_event r;
        read_smart_event(VODAVED_DB, &r, 2, 7);
        return r;
    });
    EXPECT_EQ(e.chnid, 2);
    EXPECT_EQ(e.enable, 1);
    // The trigger text has positions 0 and 33 set, but only position 0 appears in the stored mask.
    EXPECT_EQ(e.tri_channels_mask, 1u);
    EXPECT_EQ(e.http_notification_interval, 0); // not a key of this route
    // The single alarm "1" lands at index 0, and index 1 stays empty.
    EXPECT_STREQ(e.triChnAlarms[1], "");

    auto r = post("/6148", R"({"chnid": 2, "event": 7})");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    json_object *a = json_array_at(json_member(o.get(), "action"), 0);
    ASSERT_TRUE(a);
    std::vector<std::string> keys;
    // json_object_object_foreach walks the keys in the order they were added, so the list below
    // checks the reply's key order.
    json_object_object_foreach(a, k, v) {
        (void)v;
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"chnid", "event", "enable", "triAlarms", "interval", "email_interval",
                                              "email_pic_enable", "tri_channels_pic", "ptz_interval",
                                              "alarmout_interval", "triChannels", "effective", "audible", "email",
                                              "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval",
                                              "audioId", "audioIdMask", "ptzParams"}));
    // Each pair is a key of the first action and the integer that was posted for it.
    for (auto [key, want] : {std::pair{"chnid", 2}, {"event", 7}, {"enable", 1}, {"triAlarms", 3}, {"interval", 10},
                             {"email_interval", 11}, {"email_pic_enable", 1}, {"ptz_interval", 12},
                             {"alarmout_interval", 13}, {"white_interval", 14}, {"audioId", 5}})
        EXPECT_EQ(jint(a, key), want) << key;
    EXPECT_EQ(jtext(a, "triChannels"), chn_text({0, 33}));
    EXPECT_EQ(jtext(a, "tri_channels_pic"), "01");
    EXPECT_EQ(jplan0(a, "effective"), "00:00-01:00/1"); // this route writes it for kind 7 too
    EXPECT_EQ(jplan0(a, "ptz"), "02:00-03:00/2");
    EXPECT_EQ(jplan0(a, "white"), "04:00-05:00/3");
    // "audible" was never posted, so plan 0 has empty times and action 0.
    EXPECT_EQ(jplan0(a, "audible"), "-/0");
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(a, "whiteInfo"), JSON_C_TO_STRING_PLAIN),
                 R"([{"chnid":1,"mode":2,"time":3}])");
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(a, "triChnAlarms"), JSON_C_TO_STRING_PLAIN),
                 R"(["1",""])");
    // "/6149" takes no PTZ actions.
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(a, "ptzParams"), JSON_C_TO_STRING_PLAIN), "[]");

    // The common fields route reads the same record.
    EXPECT_EQ(post("/6151", R"({"channel": 2, "type": 7})").out,
              kJson + "{ \"chnid\": 2, \"enable\": 1, \"triAlarms\": 3, \"interval\": 10, \"email_interval\": 11, "
                      "\"email_pic_enable\": 1, \"tri_channels_pic\": \"01\", \"triChannels\": \"" +
                      chn_text({0, 33}) + "\" }");
}

// A body with only a schedule still replies OK and notifies channel 2. vdb_read is expected to
// return 0 for the smart_event row of kind 4, and the audible schedule is stored anyway.
TEST_F(SmartEvent, OnlySchedulesLeaveTheRecordUnwritten) {
    ASSERT_EQ(post("/6149", R"({"chnid": 2, "event": 4, "audible": )" + schedule_json("01:00", "02:00", 1) + "}").out,
              kText + "OK");
    EXPECT_EQ(notice_mask(), uint64_t(1) << 2);
    in_store([] {
        smart_event e;
        EXPECT_EQ(vdb_read(VODAVED_DB, "smart_event", "4", 2, &e, sizeof e), 0);
        schedule s;
        read_smart_event_audible_schedule(VODAVED_DB, &s, 2, 4);
        EXPECT_STREQ(s.days[0].plans[0].startTime, "01:00");
    });
}

// Cases cover channel 64, channel -1, kind 9 and unparsable text. "/6148" answers every case with
// a JSON error. The other routes give an empty reply to unparsable text, and "/6150" answers bad
// values with the text "ERROT" as written. None of these requests may add anything to the journal.
TEST_F(SmartEvent, RefusedRequests) {
    struct Case {
        const char *path, *body;
        std::string want;
    } cases[] = {
        {"/6148", R"({"chnid": 64, "event": 0})", kJsonError}, {"/6148", R"({"chnid": 0, "event": 9})", kJsonError},
        {"/6148", "x", kJsonError},                             {"/6149", R"({"chnid": 1, "event": 9})", kTextError},
        {"/6149", R"({"chnid": -1})", kTextError},              {"/6149", "x", ""},
        {"/6150", R"({"channel": 64, "type": 0})", kText + "ERROT"},
        {"/6150", R"({"channel": 1, "event": 9})", kText + "ERROT"},
        {"/6150", "x", ""},                                     {"/6151", R"({"channel": 64})", kTextError},
        {"/6151", R"({"channel": 1, "type": 9})", kTextError},  {"/6151", "x", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, c.want);
    }
    EXPECT_TRUE(core.journal().empty());
}

// The record is seeded with triAlarms 1 and interval 8. Type 0 sets triAlarms to 6 and type 1 sets
// triChannels. Type 2 carries "triAlarms": 0 yet leaves it at 6. Each call sends a notice, and the
// third one carries mask 8 for channel 3.
TEST_F(SmartEvent, TriggerFieldRouteChangesOneFieldByType) {
    in_store([] {
        smart_event e{};
        e.chnid = 3;
        e.triAlarms = 1;
        e.interval = 8;
        ASSERT_EQ(write_smart_event(VODAVED_DB, &e, 5), 0);
    });
    ASSERT_EQ(post("/6150", R"({"channel": 3, "event": 5, "type": 0, "triAlarms": 6})").out, kText + "OK");
    ASSERT_EQ(post("/6150", R"({"channel": 3, "event": 5, "type": 1, "triChannels": "0011"})").out, kText + "OK");
    ASSERT_EQ(post("/6150", R"({"channel": 3, "event": 5, "type": 2, "triAlarms": 0})").out, kText + "OK");
    smart_event e = in_store([] {
        smart_event r;
        read_smart_event(VODAVED_DB, &r, 3, 5);
        return r;
    });
    EXPECT_EQ(e.triAlarms, 6);
    EXPECT_STREQ(e.triChannels, "0011");
    // "0011" gives mask 12, so character i sets bit i: positions 2 and 3 give 4 + 8.
    EXPECT_EQ(e.tri_channels_mask, 12u);
    EXPECT_EQ(e.interval, 8);
    EXPECT_EQ(core.journal(1412).size(), 3u);
    EXPECT_EQ(notice_mask(2), uint64_t(1) << 3);
}

} // namespace

// Plate recognition's list-mode actions end to end ("/6179", "/6180").
#include "actions_test.h"

#include "anpr_store.h"

namespace {

// record and http read the settings store directly, so the tests can compare stored rows with what
// /6179 returns.
class AnprModes : public ActionsTest {
protected:
    // The stored record of (c, m), or nothing when it is not stored.
    std::optional<anpr_event> record(int c, int m) {
        // The anpr_event row key is the mode plus one, as text, so mode -1 is key "0" and mode 2
        // is key "3". Any vdb_read result other than 1 reads as no record.
        return in_store([&]() -> std::optional<anpr_event> {
            anpr_event e;
            if (vdb_read(VODAVED_DB, "anpr_event", std::to_string(m + 1).c_str(), c, &e, sizeof e) != 1)
                return std::nullopt;
            return e;
        });
    }
    http_notification_params http(const char *table, int c) {
        // Reads channel c's notification settings from the named table into p and returns them.
        return in_store([&] {
            http_notification_params p;
            read_http_notification_params(VODAVED_DB, &p, table, c);
            return p;
        });
    }
};

TEST_F(AnprModes, ReadRefusesBadRequestsAndModeMinusOneHasThreeKeys) {
    // Both routes refuse with the JSON error an unreadable body, a mode outside -1..2 and a
    // channel outside 0..63.
    for (const char *body : {"", "x", R"({"chnid":1,"mode":3})", R"({"chnid":1,"mode":-2})",
                             R"({"chnid":64,"mode":0})", R"({"chnid":-1,"mode":0})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6179", body).out, kJsonError);
        EXPECT_EQ(post("/6180", body).out, kJsonError);
    }
    EXPECT_TRUE(core.journal().empty()) << "a refused set sends nothing";
    // A read of mode -1 answers exactly chnid, mode and effective, in that order.
    json_ptr o = reply_json(post("/6179", R"({"chnid":3,"mode":-1})"));
    ASSERT_TRUE(o);
    std::vector<std::string> keys;
    json_object_object_foreach(o.get(), k, v) {
        (void)v;
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"chnid", "mode", "effective"}));
    EXPECT_EQ(jint(o.get(), "chnid"), 3);
    EXPECT_EQ(jint(o.get(), "mode"), -1);
}

TEST_F(AnprModes, EnableAloneRewritesTheRecordAndNotifies) {
    EXPECT_EQ(post("/6180", R"({"chnid":1,"mode":2,"enable":1})").out, kText + "OK");
    // Only the record for the posted mode is written, all zero except chnid and enable; mode 1 of
    // the same channel stays absent.
    auto e = record(1, 2);
    ASSERT_TRUE(e);
    anpr_event want{};
    want.chnid = 1;
    want.enable = 1;
    EXPECT_EQ(hex_of(*e), hex_of(want));
    EXPECT_FALSE(record(1, 1));
    auto j = core.journal();
    // One message goes to the core, carrying the channel and the mode as two little-endian 32-bit
    // values.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1416);
    EXPECT_EQ(j[0].data, le32(1) + le32(2));
}

TEST_F(AnprModes, AScheduleAloneWritesNoRecordButStillNotifies) {
    // The dialog holds only the audible schedule.
    EXPECT_EQ(post("/6180", R"({"chnid":4,"mode":0,"dialog":{"audible":)" + schedule_json("01:00", "02:00", 1) +
                                "}}")
                  .out,
              kText + "OK");
    // No anpr_event record is written, but the schedule is stored: /6179 returns it, while
    // effective, never set, reads "-/0".
    EXPECT_FALSE(record(4, 0));
    json_ptr o = reply_json(post("/6179", R"({"chnid":4,"mode":0})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jplan0(o.get(), "audible"), "01:00-02:00/1");
    EXPECT_EQ(jplan0(o.get(), "effective"), "-/0");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    // The notice is sent even though no record changed.
    EXPECT_EQ(j[0].data, le32(4) + le32(0));
}

TEST_F(AnprModes, FullDialogRoundTripInTheDocumentedOrder) {
    const std::string dialog = R"({"triAlarms": 3, "interval": 10, "audioId": 2, "email_interval": 11,
        "email_pic_enable": 1, "tri_channels_pic": "0101", "ptz_interval": 12, "alarmout_interval": 13,
        "white_interval": 14, "http_notification_interval": 15, "triChannels": "11", "enable": 0,
        "triChnAlarms": ["001", "1"], "effective": )" + schedule_json("00:00", "01:00", 1) +
                               R"(, "email": )" + schedule_json("02:00", "03:00", 3) + R"(, "white": )" +
                               schedule_json("04:00", "05:00", 5) + R"(, "httpSche": )" +
                               schedule_json("05:00", "06:00", 6) +
                               R"(, "httpParams": {"url": "http://h/x", "username": "u", "password": "secret"}})";
    // The dialog's enable is 0 while the request's is 1.
    EXPECT_EQ(post("/6180", R"({"chnid":6,"mode":1,"enable":1,"dialog":)" + dialog + "}").out, kText + "OK");
    json_ptr o = reply_json(post("/6179", R"({"chnid":6,"mode":1})"));
    ASSERT_TRUE(o);
    json_object *j = o.get();
    std::vector<std::string> keys;
    json_object_object_foreach(j, k, v) {
        (void)v;
        keys.push_back(k);
    }
    // The reply lists these keys in this order, including ptz, whiteInfo, audioIdMask and
    // ptzParams, which the dialog never sent.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "chnid", "mode", "enable", "triAlarms", "interval", "email_interval", "email_pic_enable",
                        "tri_channels_pic", "ptz_interval", "alarmout_interval", "white_interval",
                        "http_notification_interval", "triChannels", "effective", "audible", "email", "ptz",
                        "triChnAlarms", "white", "whiteInfo", "httpSche", "httpParams", "audioId", "audioIdMask",
                        "ptzParams"}));
    EXPECT_EQ(jint(j, "enable"), 1) << "the top-level switch, not the dialog's";
    for (auto [key, want] : {std::pair{"triAlarms", 3}, {"interval", 10}, {"audioId", 2}, {"email_interval", 11},
                             {"email_pic_enable", 1}, {"ptz_interval", 12}, {"alarmout_interval", 13},
                             {"white_interval", 14}, {"http_notification_interval", 15}})
        EXPECT_EQ(jint(j, key), want) << key;
    EXPECT_EQ(jtext(j, "triChannels"), "11");
    EXPECT_EQ(jplan0(j, "effective"), "00:00-01:00/1");
    EXPECT_EQ(jplan0(j, "email"), "02:00-03:00/3");
    EXPECT_EQ(jplan0(j, "white"), "04:00-05:00/5");
    EXPECT_EQ(jplan0(j, "httpSche"), "05:00-06:00/6");
    json_object *hp = json_member(j, "httpParams");
    EXPECT_EQ(jtext(hp, "url"), "http://h/x");
    EXPECT_EQ(jtext(hp, "password"), "") << "the stored password is never sent";
    // Mode 1's notification settings live in lpr_white_mode_http_notification_params, which holds
    // the posted password.
    EXPECT_STREQ(http("lpr_white_mode_http_notification_params", 6).password, "secret");

    // The page sends the settings back without the password: it is kept.
    EXPECT_EQ(post("/6180", R"({"chnid":6,"mode":1,"dialog":{"httpParams": {"url": "http://h/y", "username": "u"}}})")
                  .out,
              kText + "OK");
    auto p = http("lpr_white_mode_http_notification_params", 6);
    EXPECT_STREQ(p.url, "http://h/y");
    EXPECT_STREQ(p.password, "secret");
    // The black-mode table for the channel stays empty.
    EXPECT_STREQ(http("lpr_black_mode_http_notification_params", 6).url, "");
}

TEST_F(AnprModes, ModeMinusOneKeepsItsEffectiveScheduleAndLeavesTheVisitorTables) {
    const std::string dialog = R"({"effective": )" + schedule_json("07:00", "08:00", 1) + R"(, "white": )" +
                               schedule_json("04:00", "05:00", 5) + R"(, "httpSche": )" +
                               schedule_json("05:00", "06:00", 6) +
                               R"(, "whiteInfo": [{"chnid": 2, "mode": 1, "time": 20}],
                                   "httpParams": {"url": "http://h/x", "username": "u", "password": "p"}})";
    // Mode -1 with a dialog of schedules, a whiteInfo entry and notification settings.
    EXPECT_EQ(post("/6180", R"({"chnid":2,"mode":-1,"dialog":)" + dialog + "}").out, kText + "OK");
    json_ptr whole = reply_json(post("/6179", R"({"chnid":2,"mode":-1})"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(jplan0(whole.get(), "effective"), "07:00-08:00/1");
    // Mode 2 on the same channel reads back nothing set: its schedules read "-/0", its URL is
    // empty and the visitor table holds no password, so mode -1's settings stay apart from mode
    // 2's.
    json_ptr visitor = reply_json(post("/6179", R"({"chnid":2,"mode":2})"));
    ASSERT_TRUE(visitor);
    EXPECT_EQ(jplan0(visitor.get(), "effective"), "-/0");
    EXPECT_EQ(jplan0(visitor.get(), "white"), "-/0");
    EXPECT_EQ(jplan0(visitor.get(), "httpSche"), "-/0");
    EXPECT_EQ(jtext(json_member(visitor.get(), "httpParams"), "url"), "");
    EXPECT_STREQ(http("lpr_visitor_mode_http_notification_params", 2).password, "");
    EXPECT_FALSE(record(2, -1)) << "a dialog of schedules alone writes no record";
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    // The notice carries mode -1 as le32(-1).
    EXPECT_EQ(j[0].data, le32(2) + le32(-1));
}

} // namespace

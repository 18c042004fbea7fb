// The actions of a recorder alarm input ("/6026", "/6027"): the dialog
// saved through the event-action saver, the disarming settings of input 0
// and the copy to other inputs, end to end.
#include "alarm_test.h"

namespace {

// Adds readers for the rows a save leaves behind, so each test can check the store directly and
// not only the replies of "/6026".
class AlarmActions : public AlarmTest {
protected:
    alarm_in input(int id) { return stored(read_alarm_in, id); }
    // Takes the i-th 1415 request received since the journal was last cleared and reads its first
    // eight bytes, little-endian, as the mask of changed inputs; all bits set stands for "no such
    // request". With input 2 saved the mask is 1 << 2 = 0x4.
    uint64_t notice_mask(size_t i = 0) {
        auto s = sent(1415);
        return s.size() > i ? uint64_t(le_at(s[i], 0, 8)) : ~uint64_t(0);
    }
    // The vector is value-initialised with EVENT_ENTRIES rows, so rows the read does not fill stay
    // zero; the count it reports is ignored and callers look only at entry 0.
    std::vector<ptz_params> ptz(int type, int n) {
        return in_store([&] {
            std::vector<ptz_params> t(EVENT_ENTRIES);
            int count = 0;
            read_ptz_params(VODAVED_DB, t.data(), type, n, &count);
            return t;
        });
    }
    // Reads the white-light rows of input n from the table named in the reference and returns only
    // the first one.
    whiteled_params white(int n) {
        return in_store([&] {
            whiteled_params t[EVENT_ENTRIES];
            event_table_ref ref{};
            ref.id = n;
            snprintf(ref.name, sizeof ref.name, "alarm_in_white_led_params");
            int count = 0;
            read_whiteled_params(VODAVED_DB, t, &ref, &count);
            return t[0];
        });
    }
    // Reads the HTTP notification settings of input n from the alarm inputs' own table.
    http_notification_params http(int n) {
        return in_store([&] {
            http_notification_params h;
            read_http_notification_params(VODAVED_DB, &h, "alarmin_http_notification_params", n);
            return h;
        });
    }
};

// Every schedule has its own hours and plan number, and every interval its own value, so a section
// read back in place of another shows up as a wrong "HH:MM-HH:MM/n" string or number.
const std::string kDialog = R"({"triAlarms": 3, "interval": 30, "audioId": 2, "email_interval": 5,
    "email_pic_enable": 1, "tri_channels_pic": "11", "ptz_interval": 6, "alarmout_interval": 7,
    "white_interval": 8, "http_notification_interval": 9, "triChannels": ")" + chn_text({1, 33}) +
                            R"(", "triSnapshot": "001", "triChnAlarms": ["01", "10"],
    "effective": )" + schedule_json("00:00", "01:00", 1) + R"(, "audible": )" + schedule_json("02:00", "03:00", 2) +
                            R"(, "email": )" + schedule_json("04:00", "05:00", 3) + R"(, "ptz": )" +
                            schedule_json("06:00", "07:00", 4) + R"(, "white": )" + schedule_json("08:00", "09:00", 5) +
                            R"(, "httpSche": )" + schedule_json("10:00", "11:00", 6) + R"(,
    "whiteInfo": [{"chnid": 4, "mode": 1, "time": 20}], "httpParams": {"url": "http://x", "username": "u",
    "password": "pw"}, "ptzChnId": 9, "ptzType": 1, "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1,
    "acto_ptz_preset": 2}]})";

// The seeded row gives input 2 an old name and enable value, so the test sees the save overwrite
// an existing row rather than create a fresh one.
TEST_F(AlarmActions, SavesTheDialogAndReadsItBack) {
    in_store([] {
        alarm_in r{};
        r.id = 2;
        snprintf(r.name, sizeof r.name, "old");
        r.enable = 1;
        ASSERT_EQ(write_alarm_in(VODAVED_DB, &r), 0);
    });
    ASSERT_EQ(post("/6027", R"({"alarmId": 2, "alarmType": 1, "name": "gate", "dialog": )" + kDialog + "}").out,
              kText + "OK");
    // One change notice goes out per save, though the dialog touches several tables.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1415}));
    EXPECT_EQ(notice_mask(), 0x4u);

    alarm_in r = input(2);
    EXPECT_STREQ(r.name, "gate");
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.enable, 2); // "interval" sets it
    EXPECT_EQ(r.interval, 30);
    EXPECT_EQ(r.email_enable, 2); // "email_interval" sets it
    EXPECT_EQ(r.email_interval, 5);
    EXPECT_EQ(r.tri_channels_mask, 0x2u);
    EXPECT_STREQ(r.triChnAlarms[0], "01");
    EXPECT_STREQ(r.triChnAlarms[1], "10");
    EXPECT_EQ(r.http_notification_interval, 9);
    EXPECT_STREQ(r.triSnapshot, "001");
    EXPECT_EQ(stored_plan0(read_alarmin_ptz_schedule, 2), "06:00-07:00/4");
    EXPECT_EQ(stored_plan0(read_http_notification_schedule, "alarmin_http_notification_sche", 2), "10:00-11:00/6");
    EXPECT_STREQ(http(2).password, "pw");
    // "ptzType" names no other event's table: only the alarm inputs' (type 0).
    EXPECT_EQ(ptz(0, 2)[0].acto_ptz_preset, 2);
    EXPECT_FALSE(stored_row("ptz_params", "1", 2));
    EXPECT_FALSE(stored_row("ptz_params", "1", 9));

    // Key order is compared as well as values; the HTTP keys saved above are not part of this
    // reply, and "ptzParams" comes back with an "acto_ptz_patrol" of 0 that the dialog never sent.
    auto res = post("/6026", R"({"alarmId": 2})");
    json_ptr o = reply_json(res);
    ASSERT_TRUE(o) << res.out;
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"alarmId", "name", "alarmType", "enable", "triAlarms", "interval",
                                        "email_interval", "email_pic_enable", "tri_channels_pic", "ptz_interval",
                                        "alarmout_interval", "triChannels", "triSnapshot", "effective", "audible",
                                        "email", "ptz", "triChnAlarms", "white", "whiteInfo", "white_interval",
                                        "audioId", "audioIdMask", "ptzParams"}));
    for (auto [key, want] : {std::pair{"alarmId", 2}, {"alarmType", 1}, {"enable", 2}, {"triAlarms", 3},
                             {"interval", 30}, {"email_interval", 5}, {"email_pic_enable", 1}, {"ptz_interval", 6},
                             {"alarmout_interval", 7}, {"white_interval", 8}, {"audioId", 2}})
        EXPECT_EQ(jint(o.get(), key), want) << key;
    EXPECT_EQ(jtext(o.get(), "name"), "gate");
    EXPECT_EQ(jtext(o.get(), "triChannels"), chn_text({1, 33}));
    EXPECT_EQ(jplan0(o.get(), "effective"), "00:00-01:00/1");
    EXPECT_EQ(jplan0(o.get(), "audible"), "02:00-03:00/2");
    EXPECT_EQ(jplan0(o.get(), "email"), "04:00-05:00/3");
    EXPECT_EQ(jplan0(o.get(), "white"), "08:00-09:00/5");
    EXPECT_EQ(jplain(json_member(o.get(), "triChnAlarms")), R"(["01","10"])");
    EXPECT_EQ(jplain(json_member(o.get(), "whiteInfo")), R"([{"chnid":4,"mode":1,"time":20}])");
    EXPECT_EQ(jplain(json_member(o.get(), "ptzParams")),
              R"([{"acto_ptz_channel":3,"acto_ptz_type":1,"acto_ptz_preset":2,"acto_ptz_patrol":0}])");
}

// Inputs run from 0 to 15: 16, -1 and a body that is no JSON are refused by both the reader and
// the saver before anything reaches the core or the store.
TEST_F(AlarmActions, RefusedInputNumbers) {
    for (const char *body : {R"({"alarmId": 16})", R"({"alarmId": -1})", "x"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6026", body).out, kJsonError);
        // For the saver a "name" member is spliced in after the opening brace, e.g. {"name": "n",
        // "alarmId": 16}, so the refusal comes from the number and not from a request with nothing
        // to save.
        EXPECT_EQ(post("/6027", std::string(body) == "x" ? "x" : std::string(body).insert(1, R"("name": "n", )")).out,
                  kJsonError);
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_FALSE(stored_row("alarm_in", "", 16));
    EXPECT_FALSE(stored_row("alarm_in", "", 0));
}

// Disarming is one record outside the input rows; the seeded linkageAction 5 and mask 1 show which
// fields a save replaces.
TEST_F(AlarmActions, DisarmingBelongsToInputZero) {
    in_store([] {
        disarming d{};
        d.linkageAction = 5;
        d.disarmActionMask = 1;
        ASSERT_EQ(write_disarming(VODAVED_DB, &d), 0);
    });
    // Input 1 with a disarming field writes neither an input row nor the disarming record, yet
    // still sends a notice, with bit 1.
    ASSERT_EQ(post("/6027", R"({"alarmId": 1, "linkageAction": 1})").out, kText + "OK");
    EXPECT_FALSE(stored_row("alarm_in", "", 1));
    disarming d = in_store([] {
        disarming r;
        read_disarming(VODAVED_DB, &r);
        return r;
    });
    EXPECT_EQ(d.linkageAction, 5);
    EXPECT_EQ(notice_mask(), 0x2u);

    // Only the given field changes: linkageAction keeps the seeded 5. The journal is not cleared
    // between posts, hence notice index 1 and then 2.
    ASSERT_EQ(post("/6027", R"({"alarmId": 0, "disarmActionMask": 3})").out, kText + "OK");
    d = in_store([] {
        disarming r;
        read_disarming(VODAVED_DB, &r);
        return r;
    });
    EXPECT_EQ(d.linkageAction, 5);
    EXPECT_EQ(d.disarmActionMask, 3);
    EXPECT_EQ(notice_mask(1), 0x1u);

    // An empty body object changes nothing and still tells the core.
    ASSERT_EQ(post("/6027", "{}").out, kText + "OK");
    EXPECT_EQ(notice_mask(2), 0x1u);
}

// The seeded input 3 has its own name, trigger channels, trigger mask and picture channels, and an
// HTTP URL; the copy must keep the first four and replace the URL.
TEST_F(AlarmActions, CopiesTheActionsToOtherInputs) {
    in_store([] {
        alarm_in r{};
        r.id = 3;
        snprintf(r.name, sizeof r.name, "three");
        snprintf(r.triChannels, sizeof r.triChannels, "1");
        r.tri_channels_mask = 1;
        snprintf(r.tri_channels_pic, sizeof r.tri_channels_pic, "0001");
        ASSERT_EQ(write_alarm_in(VODAVED_DB, &r), 0);
        http_notification_params h{};
        h.chnId = 3;
        snprintf(h.url, sizeof h.url, "http://three");
        ASSERT_EQ(write_http_notification_params(VODAVED_DB, &h, "alarmin_http_notification_params"), 0);
    });
    // copyChn names 3 twice, the source 2 itself and 20, beyond the sixteen inputs; the mask 0xC
    // sets bits 2 and 3 once each and nothing for 20.
    const std::string body = R"({"alarmId": 2, "dialog": )" + kDialog + R"(, "copyCnt": 4, "copyChn": [3, 3, 2, 20]})";
    ASSERT_EQ(post("/6027", body).out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1415}));
    EXPECT_EQ(notice_mask(), 0xCu);

    alarm_in r = input(3);
    EXPECT_EQ(r.id, 3);
    EXPECT_STREQ(r.name, "three");
    EXPECT_STREQ(r.triChannels, "1");
    EXPECT_EQ(r.tri_channels_mask, 1u);
    EXPECT_STREQ(r.tri_channels_pic, "0001");
    EXPECT_EQ(r.enable, 2);
    EXPECT_EQ(r.triAlarms, 3);
    EXPECT_EQ(r.interval, 30);
    EXPECT_EQ(r.email_enable, 2);
    EXPECT_EQ(r.email_interval, 5);
    EXPECT_STREQ(r.triSnapshot, "001");
    EXPECT_STREQ(r.triChnAlarms[1], "10");
    EXPECT_EQ(r.http_notification_interval, 9);
    EXPECT_EQ(r.email_pic_enable, 1);
    EXPECT_EQ(r.audioId, 2);
    // Neither the out-of-range target 20 nor the unlisted input 4 gets a row.
    EXPECT_FALSE(stored_row("alarm_in", "", 20));
    EXPECT_FALSE(stored_row("alarm_in", "", 4));

    EXPECT_EQ(stored_plan0(read_alarmin_effective_schedule, 3), "00:00-01:00/1");
    EXPECT_EQ(stored_plan0(read_alarmin_ptz_schedule, 3), "06:00-07:00/4");
    EXPECT_EQ(stored_plan0(read_http_notification_schedule, "alarmin_http_notification_sche", 3), "10:00-11:00/6");
    // The white-light schedule lives in its own table, keyed by input and table name; "08:00" is
    // the start of the dialog's "white" section.
    in_store([] {
        auto s = std::make_unique<schedule>();
        event_table_ref ref{};
        ref.id = 3;
        snprintf(ref.name, sizeof ref.name, "alarmin_whiteled_esche");
        read_whiteled_effective_schedule(VODAVED_DB, s.get(), &ref);
        EXPECT_STREQ(s->days[0].plans[0].startTime, "08:00");
    });
    EXPECT_EQ(white(3).time, 20);
    EXPECT_EQ(white(3).id, 3);
    EXPECT_STREQ(http(3).url, "http://x");
    EXPECT_EQ(http(3).chnId, 3);
    EXPECT_EQ(ptz(0, 3)[0].acto_ptz_preset, 2);
    EXPECT_EQ(ptz(0, 3)[0].id, 3);
    EXPECT_FALSE(stored_row("alarmin_effective_schedule", "", 20));
}

// Each interval switches on only its own action: "interval" alone leaves email_enable at 0, and
// "email_interval" alone leaves enable at 0.
TEST_F(AlarmActions, DialogIntervalsSetTheirSwitches) {
    ASSERT_EQ(post("/6027", R"({"alarmId": 4, "dialog": {"interval": 30}})").out, kText + "OK");
    ASSERT_EQ(post("/6027", R"({"alarmId": 5, "dialog": {"email_interval": 5}})").out, kText + "OK");
    alarm_in four = input(4), five = input(5);
    EXPECT_EQ(four.interval, 30);
    EXPECT_EQ(four.enable, 2);
    EXPECT_EQ(four.email_enable, 0);
    EXPECT_EQ(five.email_interval, 5);
    EXPECT_EQ(five.email_enable, 2);
    EXPECT_EQ(five.enable, 0);
}

} // namespace

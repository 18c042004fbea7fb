// A camera's own alarm inputs and outputs ("/6024", "/6025", "/6028",
// "/6029", "/6033") with the replies 8298 and 8296, end to end.
#include "alarm_test.h"

#include "alarm_records.h"

namespace {

// Helpers for scripting the camera's replies and for reading the per-camera rows, each keyed by
// channel and alarm index.
class CameraAlarm : public AlarmTest {
protected:
    // The scripted answer is the raw bytes of rec followed by those of `more`, hex-encoded for the
    // core's script, so one call can also append a further record.
    template <class T> void reply_with(int32_t code, const T &rec, const std::string &more = "") {
        core.script(code, "data=" + hex_of(rec) + hex_of(more));
    }
    alarm_chnIn_event in_event(int c, int a) { return stored_keyed(read_alarm_chnIn_event, event_chn_key{c, a}); }
    alarm_chnIn_event_name in_name(int c, int a) {
        return stored_keyed(read_alarm_chnIn_event_name, event_chn_key{c, a});
    }
    alarm_chnOut_event_name out_name(int c, int a) {
        return stored_keyed(read_alarm_chnOut_event_name, event_chn_key{c, a});
    }
};

// Four slots whatever the count: enable alternates 0, 1, 0, 1, types are 10 to 13 and statuses 20
// to 23, so slot 1 reads back as enable 1, type 11, status 21. Only alarmCnt varies between cases.
ipc_alarm_in_status inputs(int c, int count) {
    ipc_alarm_in_status st{};
    st.chnid = c;
    for (int i = 0; i < 4; i++) {
        st.alarmEnable[i] = i % 2;
        st.alarmType[i] = 10 + i;
        st.alarmStatus[i] = 20 + i;
    }
    st.alarmCnt = count;
    return st;
}

// Seeds slot 1 of channel 5 with a name, an event row and HTTP settings holding a password, so the
// reply's slot 1 shows where each field comes from.
TEST_F(CameraAlarm, InputsListAsManyAsTheCameraHasUpToFour) {
    in_store([] {
        alarm_chnIn_event_name n{};
        n.chnid = 5;
        n.index = 1;
        snprintf(n.name, sizeof n.name, "door");
        ASSERT_EQ(write_alarm_chnIn_event_name(VODAVED_DB, &n), 0);
        alarm_chnIn_event e{};
        e.chnid = 5;
        e.enable = 1;
        e.interval = 12;
        e.audioId = 3;
        const event_chn_key k{5, 1};
        ASSERT_EQ(write_alarm_chnIn_event(VODAVED_DB, &e, &k), 0);
        http_notification_params h{};
        h.chnId = 5;
        snprintf(h.url, sizeof h.url, "http://cam");
        snprintf(h.password, sizeof h.password, "secret");
        ASSERT_EQ(write_http_notification_params(VODAVED_DB, &h, "alarm_chnIn1_http_notification_params"), 0);
    });
    struct Case {
        int count;
        size_t listed;
    } cases[] = {{2, 2}, {6, 4}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        core.clear_journal();
        reply_with(3298, inputs(5, c.count));
        auto r = post("/6024", R"({"chnid": 5})");
        json_ptr o = reply_json(r);
        ASSERT_TRUE(o) << r.out;
        EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"chnid", "alarmCnt", "alarm"}));
        EXPECT_EQ(jint(o.get(), "chnid"), 5);
        EXPECT_EQ(jint(o.get(), "alarmCnt"), c.count);
        json_object *list = json_member(o.get(), "alarm");
        ASSERT_EQ(json_array_len(list), c.listed);
        // Whatever count the camera then reports, the request asks for channel 5 with alarmCnt 4
        // and every other field zero.
        auto asked = sent(3298);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(hex_of(asked[0]), hex_of([] {
                      ipc_alarm_in_status a{};
                      a.chnid = 5;
                      a.alarmCnt = 4;
                      return a;
                  }()));
        if (c.listed < 2)
            continue;
        json_object *one = json_array_at(list, 1);
        EXPECT_EQ(keys_of(one),
                  (std::vector<std::string>{"alarmEnable", "alarmType", "alarmStatus", "alarmName", "effective",
                                            "audible", "interval", "audioId", "audioIdMask", "email",
                                            "email_interval", "email_pic_enable", "tri_channels_pic", "ptz",
                                            "ptz_interval", "ptzParams", "alarmout_interval", "triAlarms",
                                            "triChannels", "triChnAlarms", "white", "whiteInfo", "white_interval",
                                            "http_notification_interval", "httpSche", "httpParams"}));
        EXPECT_EQ(jint(one, "alarmEnable"), 1);
        EXPECT_EQ(jint(one, "alarmType"), 11);
        EXPECT_EQ(jint(one, "alarmStatus"), 21);
        EXPECT_EQ(jtext(one, "alarmName"), "door");
        EXPECT_EQ(jint(one, "interval"), 12);
        EXPECT_EQ(jint(one, "audioId"), 3);
        // The stored URL comes back, but the seeded password "secret" is sent as an empty string.
        EXPECT_EQ(jplain(json_member(one, "httpParams")),
                  R"({"chnId":5,"url":"http:\/\/cam","username":"","password":""})");
        EXPECT_EQ(jplain(json_member(one, "ptzParams")), "[]");
    }
}

// Channels stop below 64; a refused channel or a body that is no JSON sends nothing to the core.
TEST_F(CameraAlarm, InputsReadRefusalsAndShortReplies) {
    EXPECT_EQ(post("/6024", R"({"chnid": 64})").out, kJsonError);
    EXPECT_EQ(post("/6024", "x").out, kJsonError);
    EXPECT_TRUE(core.journal().empty());
    // Less than one record: nothing is read from it; the wait ends in the error.
    core.script(3298, "data=" + hex_of(inputs(5, 2)).substr(0, 80));
    EXPECT_EQ(post("/6024", R"({"chnid": 5})").out, kJsonError);
    // An answer under a different code, carrying 56 zero bytes, is not taken as the status either.
    core.script(3298, "code=9999 zero=56");
    EXPECT_EQ(post("/6024", R"({"chnid": 5})").out, kJsonError);
}

// The seeded event for (5, 1) has an audio id and trigger channels the dialog leaves out, and slot
// 2 has a name the two-entry list does not reach; both must survive the save.
TEST_F(CameraAlarm, InputsSaveAndCopyToAnotherChannel) {
    in_store([] {
        alarm_chnIn_event e{};
        e.chnid = 5;
        e.audioId = 3;
        snprintf(e.triChannels, sizeof e.triChannels, "0001");
        const event_chn_key k{5, 1};
        ASSERT_EQ(write_alarm_chnIn_event(VODAVED_DB, &e, &k), 0);
        alarm_chnIn_event_name n{};
        n.chnid = 5;
        n.index = 2;
        snprintf(n.name, sizeof n.name, "kept");
        ASSERT_EQ(write_alarm_chnIn_event_name(VODAVED_DB, &n), 0);
    });
    // The second name has 80 characters; it is cut to 63 when stored.
    const std::string body = R"({"chnid": 5, "alarmCnt": 2, "copyCnt": 1, "copyChn": [7],
        "dialog": [{"alarmId": 1, "interval": 10, "effective": )" +
                             schedule_json("01:00", "02:00", 1) + R"(, "white": )" + schedule_json("03:00", "04:00", 2) +
                             R"(, "whiteInfo": [{"chnid": 2, "mode": 1, "time": 9}], "httpParams": {"url": "http://a"},
          "triChnAlarms": ["1", "0"], "ptzChnId": 3, "ptzType": 1, "ptzParams": [{"acto_ptz_channel": 2,
          "acto_ptz_preset": 4}]},
          {"alarmId": 4, "interval": 99}],
        "alarm": [{"alarmEnable": 1, "alarmType": 0, "alarmName": "door"},
                  {"alarmEnable": 0, "alarmType": 1, "alarmName": ")" +
                             std::string(80, 'w') + R"("}]})";
    ASSERT_EQ(post("/6025", body).out, kText + "OK");

    // Channel 7 is the copy target: it gets the same event row as channel 5, including the audio
    // id and trigger channels channel 5 kept from before, with enable 2 set by the interval.
    for (int c : {5, 7}) {
        SCOPED_TRACE(c);
        alarm_chnIn_event e = in_event(c, 1);
        EXPECT_EQ(e.chnid, c);
        EXPECT_EQ(e.interval, 10);
        EXPECT_EQ(e.enable, 2);
        EXPECT_EQ(e.audioId, 3);
        EXPECT_STREQ(e.triChannels, "0001");
        EXPECT_STREQ(e.triChnAlarms[0], "1");
        EXPECT_EQ(stored_plan0(read_alarm_chnIn_effective_schedule, &(const event_chn_key &)event_chn_key{c, 1}),
                  "01:00-02:00/1");
        // These side tables carry the input index in their names, here 1 for the dialog's alarmId
        // 1.
        EXPECT_TRUE(stored_row("whiteled_effective_schedule", "alarm_chnIn1_whiteled_esche", c));
        EXPECT_TRUE(stored_row("whiteled_params", "alarm_chnIn1_white_led_params", c));
        EXPECT_TRUE(stored_row("http_notification_params", "alarm_chnIn1_http_notification_params", c));
        EXPECT_TRUE(stored_row("ptz_params", "28", c));
    }
    // The dialog writes only its own event's PTZ table; "alarmId" 4 is no input.
    EXPECT_FALSE(stored_row("ptz_params", "1", 5));
    EXPECT_FALSE(stored_row("ptz_params", "1", 3));
    EXPECT_FALSE(stored_row("alarm_chnIn_event", "4", 5));
    // Only indexes named in the dialog are copied: index 0 gets no event row on channel 7.
    EXPECT_FALSE(stored_row("alarm_chnIn_event", "0", 7));

    EXPECT_STREQ(in_name(5, 0).name, "door");
    EXPECT_EQ(std::string(in_name(5, 1).name), std::string(63, 'w'));
    EXPECT_STREQ(in_name(5, 2).name, "kept");

    // The settings go to the camera first (3325), then the change notice (1417).
    EXPECT_EQ(codes(), (std::vector<int32_t>{3325, 1417}));
    ipc_alarm_in_set want{};
    want.entry[0] = {{}, 1, 0, 0};
    want.entry[1] = {{}, 0, 1, 1};
    want.alarmCnt = 2;
    // Source 5 and target 7 are both set, 0x20 | 0x80 = 0xA0, and the notice carries the same mask
    // as eight little-endian bytes.
    want.chn_mask = (1u << 5) | (1u << 7);
    EXPECT_EQ(hex_of(sent(3325)[0]), hex_of(want));
    EXPECT_EQ(sent(1417)[0], le64(want.chn_mask));
}

// A name list without "alarmCnt", channel 64 and a body that is no JSON are refused before
// anything is written or sent.
TEST_F(CameraAlarm, InputsSaveRefusals) {
    for (const char *body : {R"({"chnid": 5, "alarm": [{"alarmName": "x"}]})", R"({"chnid": 64, "alarmCnt": 1})", "x"})
        EXPECT_EQ(post("/6025", body).out, kJsonError) << body;
    EXPECT_TRUE(core.journal().empty());
    EXPECT_FALSE(stored_row("alarm_chnIn_event_name", "0", 5));
}

// Slot 0 has type 1 and slot 1 status 1, so the two reply entries can be told apart.
ipc_alarm_out_status outputs(int c, int count) {
    ipc_alarm_out_status st{};
    st.chnid = c;
    st.alarmType[0] = 1;
    st.alarmStatus[1] = 1;
    st.alarmCnt = count;
    return st;
}

// Seeds the name and delay of output (3, 0), and a schedule of output (3, 1) with only a start
// time.
TEST_F(CameraAlarm, OutputsListBothWhateverTheCameraCount) {
    in_store([] {
        alarm_chnOut_event_name n{};
        n.chnid = 3;
        n.index = 0;
        n.delayTime = 7;
        snprintf(n.name, sizeof n.name, "bell");
        ASSERT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &n), 0);
        schedule s{};
        snprintf(s.days[0].plans[0].startTime, 32, "05:00");
        const event_chn_key k{3, 1};
        ASSERT_EQ(write_alarm_chnOut_effective_schedule(VODAVED_DB, &s, &k), 0);
    });
    // Two records (48 bytes): the first one answers.
    reply_with(3296, outputs(3, 1), bytes_of(outputs(9, 2)));
    auto r = post("/6028", R"({"chnid": 3})");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    // The request is only the channel, as a 32-bit little-endian number.
    EXPECT_EQ(sent(3296), (std::vector<std::string>{le32(3)}));
    EXPECT_EQ(jint(o.get(), "chnid"), 3);
    EXPECT_EQ(jint(o.get(), "alarmCnt"), 1);
    json_object *list = json_member(o.get(), "alarm");
    // Both outputs are listed, though the camera reports one.
    ASSERT_EQ(json_array_len(list), 2u);
    EXPECT_EQ(keys_of(json_array_at(list, 0)),
              (std::vector<std::string>{"alarmType", "alarmStatus", "alarmName", "delayTime", "effective"}));
    EXPECT_EQ(jint(json_array_at(list, 0), "alarmType"), 1);
    EXPECT_EQ(jtext(json_array_at(list, 0), "alarmName"), "bell");
    EXPECT_EQ(jint(json_array_at(list, 0), "delayTime"), 7);
    EXPECT_EQ(jint(json_array_at(list, 1), "alarmStatus"), 1);
    // The schedule seeded with only a start time comes back with an empty end and plan 0.
    EXPECT_EQ(jplan0(json_array_at(list, 1), "effective"), "05:00-/0");

    EXPECT_EQ(post("/6028", R"({"chnid": 64})").out, kJsonError);
    // Twenty zero bytes are less than one record, so the read fails.
    core.script(3296, "zero=20");
    EXPECT_EQ(post("/6028", R"({"chnid": 3})").out, kJsonError);
}

// Channel 9 already has names and delays; the copy must overwrite the delays and keep the names.
TEST_F(CameraAlarm, OutputsSaveAndCopyDelaysNotNames) {
    in_store([] {
        for (int i = 0; i < 2; i++) {
            alarm_chnOut_event_name n{};
            n.chnid = 9;
            n.index = i;
            n.delayTime = 1;
            snprintf(n.name, sizeof n.name, "nine-%d", i);
            ASSERT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &n), 0);
        }
    });
    const std::string body = R"({"chnid": 2, "alarmCnt": 2, "copyCnt": 1, "copyChn": [9],
        "dialog": [{"alarmId": 0, "effective": )" +
                             schedule_json("01:00", "02:00", 1) + R"(}, {"alarmId": 2, "effective": )" +
                             schedule_json("03:00", "04:00", 1) + R"(}],
        "alarm": [{"alarmType": 0, "delayTime": 10, "alarmName": "siren"},
                  {"alarmType": 1, "delayTime": 5, "alarmName": "light"}]})";
    ASSERT_EQ(post("/6029", body).out, kText + "OK");
    EXPECT_STREQ(out_name(2, 0).name, "siren");
    EXPECT_EQ(out_name(2, 0).delayTime, 10);
    EXPECT_STREQ(out_name(2, 1).name, "light");
    EXPECT_EQ(out_name(9, 0).delayTime, 10);
    EXPECT_EQ(out_name(9, 1).delayTime, 5);
    EXPECT_STREQ(out_name(9, 0).name, "nine-0");
    EXPECT_STREQ(out_name(9, 1).name, "nine-1");
    EXPECT_EQ(out_name(9, 1).index, 1);
    EXPECT_EQ(stored_plan0(read_alarm_chnOut_effective_schedule, &(const event_chn_key &)event_chn_key{9, 0}),
              "01:00-02:00/1");
    // alarmId 2 is no output, and nothing of it lands in slot 1 of channel 2; channel 3, never
    // named, gets no rows.
    EXPECT_FALSE(stored_row("alarm_chnOut_effective_schedule", "1", 2));
    EXPECT_FALSE(stored_row("alarm_chnOut_event_name", "0", 3));

    EXPECT_EQ(codes(), (std::vector<int32_t>{3324, 1418}));
    ipc_alarm_out_set want{};
    want.entry[0] = {{}, 0, 0};
    want.entry[1] = {{}, 1, 1};
    want.alarmCnt = 2;
    // Source 2 and target 9: 0x4 | 0x200 = 0x204.
    want.chn_mask = (1u << 2) | (1u << 9);
    EXPECT_EQ(hex_of(sent(3324)[0]), hex_of(want));
    EXPECT_EQ(sent(1418)[0], le64(want.chn_mask));

    // A count above two handles two outputs and is passed on as given.
    core.clear_journal();
    ASSERT_EQ(post("/6029", R"({"chnid": 2, "alarmCnt": 3, "alarm": [{}, {}, {"alarmName": "third"}]})").out,
              kText + "OK");
    // Offset 24 holds the count and offset 32 the 64-bit channel mask; without copyCnt only
    // channel 2's bit is set.
    EXPECT_EQ(le_at(sent(3324)[0], 24, 4), 3);
    EXPECT_EQ(le_at(sent(3324)[0], 32, 8), 1 << 2);
    // The third output's name is not stored.
    EXPECT_FALSE(stored_row("alarm_chnOut_event_name", "2", 2));

    core.clear_journal();
    // Without "alarmCnt" the save is refused.
    EXPECT_EQ(post("/6029", R"({"chnid": 2})").out, kJsonError);
    EXPECT_EQ(post("/6029", R"({"chnid": 64, "alarmCnt": 1})").out, kJsonError);
    EXPECT_TRUE(core.journal().empty());
}

// The three fields go to the core as consecutive 32-bit little-endian numbers: channel, output
// index, state.
TEST_F(CameraAlarm, SwitchesACameraOutputByHand) {
    ASSERT_EQ(post("/6033", R"({"chnid": 3, "alarmId": 1, "state": 1})").out, kText + "OK");
    EXPECT_EQ(sent(3352), (std::vector<std::string>{le32(3) + le32(1) + le32(1)}));
    core.clear_journal();
    // Only outputs 0 and 1 exist, and channels stop below 64; a refused switch answers with the
    // text error.
    for (const char *body : {"x", R"({"chnid": 64, "alarmId": 0})", R"({"chnid": 3, "alarmId": 2})",
                             R"({"chnid": -1})"})
        EXPECT_EQ(post("/6033", body).out, kTextError) << body;
    EXPECT_TRUE(core.journal().empty());
    // Even the accepted switch wrote no row to the operation log.
    EXPECT_TRUE(core.oplog().empty());
}

} // namespace

// Video-loss settings: the basic keys, the alarm outputs of a list and the
// whole action set with its copy ("/6014", "/6016", "/6123", "/6094", "/6095").
#include "evsched_test.h"
#include "video_store.h"

namespace {

class VideoLoss : public EvschedTest {
protected:
    // Writes a fixed record for channel ch and returns it. Tests edit the copy's expected fields
    // and compare it byte for byte with what is stored.
    video_lost seed(int ch, int32_t tri = 0) {
        video_lost v{};
        v.id = ch;
        v.enable = 1;
        v.triAlarms = tri;
        v.interval = 20;
        v.email_enable = 1;
        v.audioId = 4;
        set_text(v.triChnAlarms[0], "1100");
        store(write_video_lost, v);
        return v;
    }
};

TEST_F(VideoLoss, BasicReadTakesADecimalBody) {
    seed(0, 6);
    seed(9, 3);
    // A non-decimal body reads as channel 0, as the reply's camId shows.
    auto r = post("/6014", "abc");
    ASSERT_EQ(r.out, kJson + R"({ "camId": 0, "enable": 1, "triAlarms": 6, "interval": 20 })");
    json_ptr o = reply_json(post("/6014", "9"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jint(o.get(), "triAlarms"), 3);
    // Channels 64 and -1 give an empty reply and send nothing.
    for (const char *body : {"64", "-1"})
        EXPECT_EQ(post("/6014", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(VideoLoss, BasicSetStoresCheckedKeysNotifiesAndLogs) {
    video_lost v = seed(4);
    // An enable of 2 is accepted, and an interval of 0 is accepted too.
    ASSERT_EQ(post("/6016", R"({"camId": 4, "enable": 2, "triAlarms": 9, "interval": 0})").out, kText + "OK");
    v.enable = 2;
    v.triAlarms = 9;
    v.interval = 0;
    EXPECT_EQ(hex_of(stored(read_video_lost, 4)), hex_of(v));
    EXPECT_EQ(codes(), (std::vector<int32_t>{1402, 3485}));
    // The 1402 payload is the channel as a little-endian 32-bit value, here 4.
    EXPECT_EQ(sent(1402), std::vector<std::string>{le32(4)});
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 908);
    // Channel 4 is logged with chan_no 5.
    EXPECT_EQ(log[0].chan_no, 5);

    core.clear_journal();
    // Refused in turn: enable 3, camId 64, negative triAlarms, negative interval, missing
    // interval, enable alone, non-JSON and an empty body. Each gives no reply, leaves the record
    // as it was and sends nothing.
    for (const char *body : {R"({"camId": 4, "enable": 3, "triAlarms": 1, "interval": 1})",
                             R"({"camId": 64, "enable": 1, "triAlarms": 1, "interval": 1})",
                             R"({"camId": 4, "enable": 1, "triAlarms": -1, "interval": 1})",
                             R"({"camId": 4, "enable": 1, "triAlarms": 1, "interval": -1})",
                             R"({"camId": 4, "enable": 1, "triAlarms": 1})", R"({"enable": 1})", "x", ""})
        EXPECT_EQ(post("/6016", body).out, "") << body;
    EXPECT_EQ(hex_of(stored(read_video_lost, 4)), hex_of(v));
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(VideoLoss, ListOfAlarmOutputsRewritesOnlyChangedChannels) {
    video_lost one = seed(1, 5), two = seed(2, 0);
    // cnt 4 with three ids. Channel 1 already has triAlarms 5 and is not rewritten, and channel 70
    // is out of range.
    ASSERT_EQ(post("/6123", R"({"cnt": 4, "chnid": [1, 2, 70], "triAlarms": 5})").out, kText + "OK");
    EXPECT_EQ(hex_of(stored(read_video_lost, 1)), hex_of(one));
    two.triAlarms = 5;
    EXPECT_EQ(hex_of(stored(read_video_lost, 2)), hex_of(two));
    EXPECT_FALSE(stored_row("video_loss", "", 0));
    // The 1414 payload is a 64-bit mask of the channels actually rewritten: only bit 2, value 4.
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1u << 2)});
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 3509);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 908);
    // The log mask covers both valid listed channels, bits 1 and 2 (value 6), although only
    // channel 2 changed.
    EXPECT_EQ(log[0].chn_mask, 1u << 1 | 1u << 2);

    core.clear_journal();
    // A zero count and a missing chnid each send a zero mask and still add a log entry with mask
    // 0. Channel 2 keeps 5.
    ASSERT_EQ(post("/6123", R"({"cnt": 0, "chnid": [2], "triAlarms": 1})").out, kText + "OK");
    ASSERT_EQ(post("/6123", R"({"cnt": 2, "triAlarms": 1})").out, kText + "OK");
    EXPECT_EQ(sent(1414), std::vector<std::string>(2, le64(0)));
    log = core.oplog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].chn_mask, 0u);
    EXPECT_EQ(log[2].chn_mask, 0u);
    EXPECT_EQ(stored(read_video_lost, 2).triAlarms, 5);
    EXPECT_EQ(post("/6123", "x").out, "");
}

// Sets every dialog key, giving the six schedules distinct times and actions 1..6 so that a
// schedule stored under the wrong key shows up.
const std::string kDialog = R"({"enable": 0, "triAlarms": 3, "interval": 7, "email_interval": 8, "audioId": 2,
    "ptz_interval": 9, "alarmout_interval": 10, "white_interval": 11, "http_notification_interval": 12,
    "email_pic_enable": 1, "tri_channels_pic": "1111", "triChannels": "1111",
    "triChnAlarms": ["0101", "0011"],
    "audible": )" + schedule_json("01:00", "02:00", 1) + R"(, "email": )" + schedule_json("03:00", "04:00", 2) +
                            R"(, "ptz": )" + schedule_json("05:00", "06:00", 3) +
                            R"(, "effective": )" + schedule_json("07:00", "08:00", 4) + R"(,
    "white": )" + schedule_json("09:00", "10:00", 5) + R"(, "httpSche": )" + schedule_json("11:00", "12:00", 6) + R"(,
    "whiteInfo": [{"chnid": 4, "mode": 1, "time": 30}],
    "httpParams": {"url": "http://h/x", "username": "u", "password": "secret"},
    "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 1, "acto_ptz_preset": 5}]})";

TEST_F(VideoLoss, DialogIsStoredAndReadBack) {
    ASSERT_EQ(post("/6095", R"({"chnid": 3, "dialog": )" + kDialog + "}").out, kText + "OK");
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1u << 3)});
    video_lost v = stored(read_video_lost, 3);
    EXPECT_EQ(v.id, 3);
    EXPECT_EQ(v.enable, 2); // every change sets both switches to 2
    EXPECT_EQ(v.email_enable, 2);
    EXPECT_EQ(v.triAlarms, 3);
    EXPECT_EQ(v.http_notification_interval, 12);
    EXPECT_STREQ(v.triChnAlarms[1], "0011");
    // The PTZ schedule lives in its own table for the channel.
    EXPECT_EQ(stored_plan0(read_videoloss_ptz_schedule, 3), "05:00-06:00/3");

    json_ptr o = reply_json(post("/6094", R"({"chnid": 3})"));
    ASSERT_TRUE(o);
    // The get returns keys in this fixed order, including audioIdMask, which the dialog never
    // sent.
    EXPECT_EQ(keys_of(o.get()),
              (std::vector<std::string>{"chnid", "enable", "triAlarms", "interval", "email_interval", "ptz_interval",
                                        "alarmout_interval", "white_interval", "http_notification_interval",
                                        "audible", "email", "ptz", "triChnAlarms", "white", "whiteInfo", "httpSche",
                                        "httpParams", "audioId", "audioIdMask", "ptzParams"}));
    EXPECT_EQ(jint(o.get(), "enable"), 2);
    EXPECT_EQ(jint(o.get(), "interval"), 7);
    EXPECT_EQ(jint(o.get(), "audioId"), 2);
    EXPECT_EQ(jplan0(o.get(), "audible"), "01:00-02:00/1");
    EXPECT_EQ(jplan0(o.get(), "email"), "03:00-04:00/2");
    EXPECT_EQ(jplan0(o.get(), "white"), "09:00-10:00/5");
    EXPECT_EQ(jplan0(o.get(), "httpSche"), "11:00-12:00/6");
    EXPECT_EQ(jplain(json_member(o.get(), "triChnAlarms")), R"(["0101","0011"])");
    EXPECT_EQ(jplain(json_member(o.get(), "whiteInfo")), R"([{"chnid":4,"mode":1,"time":30}])");
    EXPECT_EQ(jplain(json_member(o.get(), "httpParams")),
              R"({"chnId":3,"url":"http:\/\/h\/x","username":"u","password":""})");
    EXPECT_EQ(jplain(json_member(o.get(), "ptzParams")),
              R"([{"acto_ptz_channel":2,"acto_ptz_type":1,"acto_ptz_preset":5,"acto_ptz_patrol":0}])");
    EXPECT_EQ(o.get() ? std::string(json_object_to_json_string(o.get())).find("secret") : 0, std::string::npos);

    // Keys that video loss does not take.
    EXPECT_FALSE(stored_row("motion_effective_schedule", "", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&v) + 154, 6), std::string(6, '\0'));

    // A second save without a password keeps the stored one.
    ASSERT_EQ(post("/6095", R"({"chnid": 3, "dialog": {"httpParams": {"url": "http://n", "username": "v"}}})").out,
              kText + "OK");
    // Reads video-loss HTTP row 3 directly: the new url is stored while the password from the
    // first save is kept.
    http_notification_params h = in_store([] {
        http_notification_params r;
        read_http_notification_params(VODAVED_DB, &r, "videoloss_http_notification_params", 3);
        return r;
    });
    EXPECT_STREQ(h.url, "http://n");
    EXPECT_STREQ(h.password, "secret");
}

TEST_F(VideoLoss, AnyChangeSetsBothSwitches) {
    seed(3);
    // Even a request for enable 0 is stored as 2, and the channel is still notified as bit 3.
    ASSERT_EQ(post("/6095", R"({"chnid": 3, "dialog": {"enable": 0}})").out, kText + "OK");
    video_lost v = stored(read_video_lost, 3);
    EXPECT_EQ(v.enable, 2);
    EXPECT_EQ(v.email_enable, 2);
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1u << 3)});
    // A PTZ table change alone is a change too.
    store(write_video_lost, seed(4));
    // An empty ptzParams array counts as a change and sets the switch to 2.
    ASSERT_EQ(post("/6095", R"({"chnid": 4, "dialog": {"ptzParams": []}})").out, kText + "OK");
    EXPECT_EQ(stored(read_video_lost, 4).enable, 2);
    // A dialog without record keys changes no switch.
    seed(5);
    // A dialog holding only a schedule key leaves the seeded enable of 1 alone.
    ASSERT_EQ(post("/6095", R"({"chnid": 5, "dialog": {"audible": []}})").out, kText + "OK");
    EXPECT_EQ(stored(read_video_lost, 5).enable, 1);
}

TEST_F(VideoLoss, CopyGivesTheTargetsTheSourceSetUnderTheirOwnChannel) {
    // copyCnt 3 with two ids, one of them the source itself. The notice mask is bits 3 and 5,
    // value 40.
    ASSERT_EQ(post("/6095", R"({"chnid": 3, "dialog": )" + kDialog + R"(, "copyCnt": 3, "copyChn": [3, 5]})").out,
              kText + "OK");
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1u << 3 | 1u << 5)});
    video_lost src = stored(read_video_lost, 3), dst = stored(read_video_lost, 5);
    EXPECT_EQ(dst.id, 5);
    // The target differs from the source only in its id, so the records match once the id is put
    // back.
    dst.id = 3;
    EXPECT_EQ(hex_of(dst), hex_of(src));
    EXPECT_EQ(stored_plan0(read_videoloss_audible_schedule, 5), "01:00-02:00/1");
    EXPECT_EQ(stored_plan0(read_videoloss_email_schedule, 5), "03:00-04:00/2");
    EXPECT_EQ(stored_plan0(read_videoloss_ptz_schedule, 5), "05:00-06:00/3");
    json_ptr o = reply_json(post("/6094", R"({"chnid": 5})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jint(o.get(), "chnid"), 5);
    EXPECT_EQ(jplan0(o.get(), "white"), "09:00-10:00/5");
    EXPECT_EQ(jplan0(o.get(), "httpSche"), "11:00-12:00/6");
    EXPECT_EQ(jplain(json_member(o.get(), "whiteInfo")), R"([{"chnid":4,"mode":1,"time":30}])");
    EXPECT_EQ(jtext(json_member(o.get(), "httpParams"), "url"), "http://h/x");
    EXPECT_EQ(json_array_len(json_member(o.get(), "ptzParams")), 1u);
    EXPECT_FALSE(stored_row("video_loss", "", 0));
}

TEST_F(VideoLoss, CopyListEdges) {
    video_lost src = seed(3, 6);
    struct Case {
        std::string body;
        uint64_t notice;
        int copied; // a channel that holds the source's record after, or -1
    } cases[] = {
        {R"({"chnid": 3, "copyCnt": 2, "copyChn": [70, -1]})", 1u << 3, -1},
        {R"({"chnid": 3, "copyCnt": 0, "copyChn": [6]})", 1u << 3, -1},
        {R"({"chnid": 3, "copyCnt": 2, "copyChn": 6})", 1u << 3, -1},
        {R"({"chnid": 3, "copyCnt": 1, "copyChn": [null]})", 1u << 3, -1},
        {R"({"chnid": 3, "copyCnt": 1, "copyChn": [7]})", 1u << 3 | 1u << 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        ASSERT_EQ(post("/6095", c.body).out, kText + "OK");
        EXPECT_EQ(sent(1414), std::vector<std::string>{le64(c.notice)});
        // Channel 6 is never written, not even by the zero-count case that lists it.
        EXPECT_FALSE(stored_row("video_loss", "", 6));
        EXPECT_FALSE(stored_row("video_loss", "", 0));
        if (c.copied >= 0) {
            video_lost v = stored(read_video_lost, c.copied);
            v.id = 3;
            EXPECT_EQ(hex_of(v), hex_of(src)); // unchanged without a dialog
        }
    }
    // With no dialog in any case, the source record stays exactly as seeded.
    EXPECT_EQ(hex_of(stored(read_video_lost, 3)), hex_of(src));
}

TEST_F(VideoLoss, EmptyChannelReadsAsZerosAndBadRequestsAreRefused) {
    // Channel 63 is the highest accepted. Unstored, it reads as zeros with empty schedules, lists
    // and texts.
    json_ptr o = reply_json(post("/6094", R"({"chnid": 63})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(jint(o.get(), "chnid"), 63);
    EXPECT_EQ(jint(o.get(), "enable"), 0);
    EXPECT_EQ(jplan0(o.get(), "ptz"), "-/0");
    EXPECT_EQ(jplain(json_member(o.get(), "whiteInfo")), "[]");
    EXPECT_EQ(jplain(json_member(o.get(), "ptzParams")), "[]");
    EXPECT_EQ(jplain(json_member(o.get(), "httpParams")), R"({"chnId":63,"url":"","username":"","password":""})");
    EXPECT_EQ(jplain(json_member(o.get(), "triChnAlarms")), R"(["",""])");
    // Channels 64 and -1, non-JSON and an empty body give a JSON error on both routes and send
    // nothing.
    for (const char *path : {"/6094", "/6095"})
        for (const char *body : {R"({"chnid": 64})", R"({"chnid": -1})", "x", ""})
            EXPECT_EQ(post(path, body).out, kJsonError) << path << " " << body;
    EXPECT_TRUE(core.journal().empty());
    // An absent "chnid" reads as channel 0.
    EXPECT_EQ(jint(reply_json(post("/6094", "{}")).get(), "chnid"), 0);
    EXPECT_EQ(post("/6095", "{}").out, kText + "OK");
    // Channel 0 is notified as mask 1, its bit 0.
    EXPECT_EQ(sent(1414), std::vector<std::string>{le64(1)});
}

} // namespace

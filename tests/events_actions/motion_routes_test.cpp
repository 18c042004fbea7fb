// Motion get and set routes of one channel, end to end.
#include "actions_test.h"

#include "motion_records.h"
#include "video_store.h"

namespace {

// Posts go through the shared ActionsTest fixture; this class adds no members.
class MotionRoutes : public ActionsTest {};

// A dialog saved through "/6112" and read back through "/6010" must come back key for key.
TEST_F(MotionRoutes, GetReturnsWhatADialogSaved) {
    // Each interval gets a distinct value from 10 to 15, and each schedule a distinct hour and
    // action type, so swapped keys would show.
    const std::string dialog = R"({"chnid": 6, "enable": 1, "triAlarms": 3, "interval": 10, "audioId": 2,
        "email_interval": 11, "email_pic_enable": 1, "tri_channels_pic": "0101", "ptz_interval": 12,
        "alarmout_interval": 13, "white_interval": 14, "http_notification_interval": 15,
        "triChannels": "11", "triChnAlarms": ["001", "1"],
        "effective": )" + schedule_json("00:00", "01:00", 1) +
                               R"(, "audible": )" + schedule_json("01:00", "02:00", 2) +
                               R"(, "email": )" + schedule_json("02:00", "03:00", 3) +
                               R"(, "ptz": )" + schedule_json("03:00", "04:00", 4) +
                               R"(, "white": )" + schedule_json("04:00", "05:00", 5) +
                               R"(, "httpSche": )" + schedule_json("05:00", "06:00", 6) +
                               R"(, "whiteInfo": [[3, 1, 9], [4, 0, 5]],
        "httpParams": {"url": "http://h", "username": "me", "password": "pw"},
        "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 2, "acto_ptz_patrol": 1},
                      {"acto_ptz_channel": 0, "acto_ptz_type": 1}]})";
    ASSERT_EQ(post("/6112", R"({"chnid": 6, "copyCnt": 0, "dialog": )" + dialog + "}").out, kText + "OK");

    auto r = post("/6010", R"({"chnid": 6})");
    json_ptr o = reply_json(r);
    ASSERT_TRUE(o) << r.out;
    json_object *j = o.get();
    // The keys and their order as the page expects them.
    std::vector<std::string> keys;
    // json_object_object_foreach walks keys in insertion order, so this checks the order in which
    // the reply was built.
    json_object_object_foreach(j, k, v) {
        (void)v;
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"chnid", "enable", "sensitivity", "triChannels", "triAlarms",
                                              "interval", "enableMS", "motionTable", "email_enable",
                                              "email_interval", "email_pic_enable", "tri_channels_pic",
                                              "ptz_interval", "alarmout_interval", "http_notification_interval",
                                              "effective", "audible", "email", "ptz", "triChnAlarms", "white",
                                              "whiteInfo", "white_interval", "httpSche", "httpParams", "audioId",
                                              "audioIdMask", "ptzParams"}));
    EXPECT_EQ(jint(j, "chnid"), 6);
    EXPECT_EQ(jint(j, "enable"), 1);
    EXPECT_EQ(jtext(j, "triChannels"), "11");
    for (auto [key, want] : {std::pair{"triAlarms", 3}, {"interval", 10}, {"audioId", 2}, {"email_interval", 11},
                             {"email_pic_enable", 1}, {"ptz_interval", 12}, {"alarmout_interval", 13},
                             {"white_interval", 14}, {"http_notification_interval", 15}})
        EXPECT_EQ(jint(j, key), want) << key;
    EXPECT_EQ(jtext(j, "tri_channels_pic"), "0101");
    // jplan0 renders plan 0 as "start-end/action".
    EXPECT_EQ(jplan0(j, "effective"), "00:00-01:00/1");
    EXPECT_EQ(jplan0(j, "audible"), "01:00-02:00/2");
    EXPECT_EQ(jplan0(j, "email"), "02:00-03:00/3");
    EXPECT_EQ(jplan0(j, "ptz"), "03:00-04:00/4");
    EXPECT_EQ(jplan0(j, "white"), "04:00-05:00/5");
    EXPECT_EQ(jplan0(j, "httpSche"), "05:00-06:00/6");
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(j, "triChnAlarms"), JSON_C_TO_STRING_PLAIN),
                 R"(["001","1"])");
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(j, "whiteInfo"), JSON_C_TO_STRING_PLAIN),
                 R"([{"chnid":3,"mode":1,"time":9},{"chnid":4,"mode":0,"time":5}])");
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(j, "httpParams"),
                                                 JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE),
                 R"({"chnId":6,"url":"http://h","username":"me","password":""})");
    // Only the first PTZ entry comes back, with the unsent preset filled as 0.
    EXPECT_STREQ(json_object_to_json_string_ext(json_member(j, "ptzParams"), JSON_C_TO_STRING_PLAIN),
                 R"([{"acto_ptz_channel":2,"acto_ptz_type":2,"acto_ptz_preset":0,"acto_ptz_patrol":1}])");
    // The password was stored, only never shown.
    auto h = in_store([] {
        http_notification_params rec;
        read_http_notification_params(VODAVED_DB, &rec, "motion_http_notification_params", 6);
        return rec;
    });
    EXPECT_STREQ(h.password, "pw");

    // Channel 64, channel -1 and a non-JSON body each get kJsonError.
    for (const char *bad : {R"({"chnid": 64})", R"({"chnid": -1})", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(post("/6010", bad).out, kJsonError);
    }
}

// Tests edit this body by exact substring and length, so the "key": value spacing must stay
// exactly as written.
const char *const kSetBody = R"({"camId": 4, "enable": 2, "sensitivity": 7, "triChannels": "1001", "triAlarms": 1,
    "interval": 5, "motionTable": "ffff", "enableMS": 1})";

TEST_F(MotionRoutes, SetStoresTheDetectionKeysAndPushesThemToTheCamera) {
    // Fields that "/6012" does not take are seeded so their survival can be checked.
    in_store([] {
        motion m{};
        m.chnid = 4;
        m.email_enable = 1;
        m.audioId = 3;
        m.white_interval = 9;
        ASSERT_EQ(write_motion(VODAVED_DB, &m), 0);
    });
    ASSERT_EQ(post("/6012", kSetBody).out, kText + "OK");
    // With enableMS 1 five requests go out. The second one must match the map built below.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 3207, 3212, 3209, 3485}));
    auto j = core.journal();
    ipc_motion_map map{};
    map.chnid = 4;
    map.sensitivity = 7;
    snprintf(map.motionTable, sizeof map.motionTable, "ffff");
    EXPECT_EQ(hex_of(j[1].data), hex_of(map));
    EXPECT_EQ(le_at(j[2].data, 4, 4), 1);
    EXPECT_EQ(le_at(j[3].data, 0, 4), 4);
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 909);
    EXPECT_EQ(log[0].chan_no, 5);

    motion m = stored(read_motion, 4);
    EXPECT_EQ(m.enable, 2);
    EXPECT_EQ(m.sensitivity, 7);
    // "1001" sets a bit for each '1' at index i: bits 0 and 3, so 1 + 8 = 9.
    EXPECT_EQ(m.tri_channels_mask, 9u);
    EXPECT_STREQ(m.motionTable, "ffff");
    EXPECT_EQ(m.enableMS, 1);
    EXPECT_EQ(m.email_enable, 1); // untouched fields stay
    EXPECT_EQ(m.audioId, 3);
    EXPECT_EQ(m.white_interval, 9);

    core.clear_journal();
    std::string off = kSetBody;
    // 13 is the length of "\"enableMS\": 1": 10 + 2 + 1.
    off.replace(off.find("\"enableMS\": 1"), 13, "\"enableMS\": 0");
    ASSERT_EQ(post("/6012", off).out, kText + "OK");
    // With enableMS 0, the 3209 request is no longer sent.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 3207, 3212, 3485}));
}

// Each case breaks one rule: enable 3 or -1, camId 64, sensitivity -1, a missing motionTable,
// triChannels or enableMS, or a top-level array. Every one gets an empty reply and sends nothing.
TEST_F(MotionRoutes, SetRefusesABadBodyWithoutAReply) {
    const std::string body = kSetBody;
    struct Case {
        const char *from, *to;
    } cases[] = {
        {"\"enable\": 2", "\"enable\": 3"},  {"\"enable\": 2", "\"enable\": -1"},
        {"\"camId\": 4", "\"camId\": 64"},   {"\"sensitivity\": 7", "\"sensitivity\": -1"},
        {"\"motionTable\": \"ffff\", ", ""}, {"\"triChannels\": \"1001\", ", ""},
        {", \"enableMS\": 1", ""},           {"{", "["},
    };
    for (const auto &c : cases) {
        std::string b = body;
        // Only the first occurrence is replaced.
        b.replace(b.find(c.from), strlen(c.from), c.to);
        SCOPED_TRACE(b);
        EXPECT_EQ(post("/6012", b).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// Channel 63 and INT_MAX sensitivity are the upper bounds that are still accepted.
TEST_F(MotionRoutes, SetTakesTheHighestValidValues) {
    std::string b = kSetBody;
    // The lengths 10 and 16 match "\"camId\": 4" and "\"sensitivity\": 7".
    b.replace(b.find("\"camId\": 4"), 10, "\"camId\": 63");
    b.replace(b.find("\"sensitivity\": 7"), 16, "\"sensitivity\": 2147483647");
    ASSERT_EQ(post("/6012", b).out, kText + "OK");
    motion m = stored(read_motion, 63);
    EXPECT_EQ(m.enable, 2);
    EXPECT_EQ(m.sensitivity, 2147483647);
}

TEST_F(MotionRoutes, OthersAndActionRoutesChangeOnlyTheirFields) {
    in_store([] {
        motion m{};
        m.chnid = 1;
        m.triAlarms = 5;
        m.sensitivity = 8;
        ASSERT_EQ(write_motion(VODAVED_DB, &m), 0);
    });
    // Type 1 changes only triChannels: "011" gives bits 1 and 2, so the mask is 6.
    ASSERT_EQ(post("/6119", R"({"camId": 1, "type": 1, "triChannels": "011"})").out, kText + "OK");
    ASSERT_EQ(post("/6119", R"({"camId": 1, "type": 3, "triAlarms": 9})").out, kText + "OK");
    motion m = stored(read_motion, 1);
    EXPECT_EQ(m.tri_channels_mask, 6u);
    // The type 3 post with triAlarms 9 still leaves the seeded 5.
    EXPECT_EQ(m.triAlarms, 5);
    // An out-of-range camId on "/6119" gets kTextError.
    EXPECT_EQ(post("/6119", R"({"camId": 64, "type": 2})").out, kTextError);

    // "/6117": dialog keys at the top level; the HTTP interval is not one of them.
    ASSERT_EQ(post("/6117", R"({"chnid": 1, "interval": 4, "http_notification_interval": 7,
                                "audible": )" + schedule_json("08:00", "09:00", 1) + "}")
                  .out,
              kText + "OK");
    m = stored(read_motion, 1);
    EXPECT_EQ(m.interval, 4);
    // The HTTP interval stays 0 and sensitivity keeps the seeded 8.
    EXPECT_EQ(m.http_notification_interval, 0);
    EXPECT_EQ(m.sensitivity, 8);
    auto s = in_store([] {
        schedule r;
        read_motion_audible_schedule(VODAVED_DB, &r, 1);
        return r;
    });
    EXPECT_STREQ(s.days[0].plans[0].startTime, "08:00");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 3485, 1403, 3485, 1403}));
}

} // namespace

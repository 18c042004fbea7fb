// Face detection, the recording calendar, the effective schedules and the POS
// terminals as a browser reaches them: webcgi behind the web server, driven by
// curl, with coresvc scripting the camera's replies and a store made by the
// store tools. A logged-in user sets a camera's face detection with the
// recorder's reactions, reads a month's recording calendar, reads and changes
// the effective schedules of motion and the smart events, sets a POS terminal
// with actions and reads it back as saved; no reply carries a password.
#include "camera_records.h"
#include "camera_store.h"
#include "camera_store_records.h"
#include "coresvc_fixture.h"
#include "event_store.h"
#include "event_test.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"

#include "vodaved.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Exact body expected with a 403 when a user without the right to change events posts a change;
// the trailing newline is part of the comparison.
const char kDenied[] = "permission denied\n";

// Each test starts logged in as admin with an empty coresvc journal. Every reply body gathered
// through timed is scanned at teardown for the three passwords the tests send: the camera's, the
// hook's and the POS terminal's.
class CameraActionsSystem : public WebSystem {
protected:
    // Session of the admin, filled by log_in_admin in SetUp and passed as the caller of every post
    // and post_json.
    std::string cookie;
    // Only bodies that pass through timed are kept, so the unauthenticated curl call at the end of
    // the POS test is not scanned.
    std::vector<std::string> replies; // every reply body, checked for passwords at the end
    double last_seconds = 0;          // how long the last request took

    // The order matters: the system must be up before the login, and the journal is cleared after
    // it, so the first sent() of a test holds nothing left over from setup.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        core.clear_journal();
    }
    void TearDown() override {
        // The check runs before WebSystem::TearDown. Each failure prints only the first 200
        // characters of the reply that leaked.
        for (const auto &r : replies)
            for (const char *pw : {"campass1", "hookpass1", "pospass1"})
                EXPECT_EQ(r.find(pw), std::string::npos) << pw << " in " << r.substr(0, 200);
        WebSystem::TearDown();
    }

    // Wraps one curl call with steady_clock readings. The clock is monotonic, so the measured time
    // is not affected by wall-clock changes. ShortReplies uses last_seconds to tell an immediate
    // answer from one given after the wait.
    Answer timed(const std::string &path, const std::string &body, const std::string &who) {
        auto t0 = std::chrono::steady_clock::now();
        Answer a = curl(path, body, who);
        last_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        replies.push_back(a.body);
        return a;
    }
    // A wrong status is reported with the path and body but does not stop the test; the body is
    // still returned, so the caller's text comparison also runs.
    std::string post(const std::string &path, const std::string &body) {
        Answer a = timed(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path << ": " << a.body;
        return a.body;
    }
    // The returned json_ptr is empty when the body does not parse, so callers check it with
    // ASSERT_TRUE before reading members.
    json_ptr post_json(const std::string &path, const std::string &body) {
        Answer a = timed(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_EQ(a.type, "application/json") << path;
        json_ptr o(json_tokener_parse(a.body.c_str()));
        EXPECT_TRUE(o) << path << ": " << a.body.substr(0, 200);
        return o;
    }
    // What coresvc received since the last call, as (code, payload).
    std::vector<std::pair<int32_t, std::string>> sent() {
        // Draining: the journal is cleared after it is copied. Two calls in a row therefore return
        // only what arrived between them, and a bare sent() call discards earlier traffic.
        std::vector<std::pair<int32_t, std::string>> out;
        for (const auto &e : core.journal())
            out.emplace_back(e.code, e.data);
        core.clear_journal();
        return out;
    }
    // Same draining as sent(), keeping only the request codes in the order coresvc received them.
    std::vector<int32_t> sent_codes() {
        std::vector<int32_t> codes;
        for (const auto &e : sent())
            codes.push_back(e.first);
        return codes;
    }

    // Plan 0 of day 0 of a stored schedule as "start-end/action".
    static std::string plan0(const schedule &s) {
        // Only day 0, plan 0 is read. A zeroed schedule has empty time texts and action 0, so it
        // prints as "-/0". That is how the tests recognise a channel with nothing stored.
        const schedule_plan &p = s.days[0].plans[0];
        return std::string(p.startTime) + "-" + p.endTime + "/" + std::to_string(p.actionType);
    }
    template <class R> std::string stored_plan0(R read) {
        // The schedule is zeroed before the read, so a read that fills nothing still yields "-/0".
        // The read is still expected to return 0 even for a channel with no rows, as the channel-9
        // and channel-5 checks require.
        return in_store([&] {
            auto s = std::make_unique<schedule>();
            std::memset(s.get(), 0, sizeof *s);
            EXPECT_EQ(read(s.get()), 0);
            return plan0(*s);
        });
    }
};

std::string spaced(const std::string &json) {
    // The expected text goes through json-c's default serializer so it matches the spacing the
    // server prints. Text that does not parse becomes a "not JSON:" string, so the comparison
    // fails and shows the input.
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}
// Compared as raw text against the reply, never passed through spaced: its keys are unquoted.
const std::string kJsonErrorBody = R"({status:"CGI ERROR"})";

// The actions both events take, with plan 0 of each schedule telling them apart.
std::string action_json(const std::string &password) {
    // Each of the six schedules has its own plan-0 hours and action type, 1 to 6, so every table
    // read back can be matched to the key that wrote it. Its "enable" 0 and "chnid" 9 are there to
    // show that neither reaches the stored record. The password argument lets each test send a
    // distinct password for TearDown to look for.
    return R"({"chnid": 9, "enable": 0, "effective": )" + schedule_json("01:00", "02:00", 1) +
           R"(, "audible": )" + schedule_json("02:00", "03:00", 2) + R"(, "email": )" +
           schedule_json("03:00", "04:00", 3) + R"(, "ptz": )" + schedule_json("04:00", "05:00", 4) +
           R"(, "white": )" + schedule_json("05:00", "06:00", 5) + R"(, "httpSche": )" +
           schedule_json("06:00", "07:00", 6) + R"(, "whiteInfo": [{"chnid": 1, "mode": 2, "time": 3}],
        "httpParams": {"url": "http://hook", "username": "hooker", "password": ")" +
           password + R"("},
        "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1, "acto_ptz_preset": 5}],
        "interval": 15, "audioId": 3, "email_interval": 4, "email_pic_enable": 1, "tri_channels_pic": "001",
        "ptz_interval": 6, "white_interval": 7, "http_notification_interval": 8, "alarmout_interval": 9,
        "triAlarms": 2, "triChnAlarms": ["11", "01"]})";
}
// The event record those actions give, over a stored record `was`.
smart_event saved_actions(smart_event was, const std::string &tri) {
    // Only the fields the action carries are overwritten; chnid and enable keep the values of
    // `was`, as the stored record does.
    was.interval = 15, was.audioId = 3, was.email_interval = 4, was.email_pic_enable = 1;
    set_text(was.tri_channels_pic, "001");
    was.ptz_interval = 6, was.white_interval = 7, was.http_notification_interval = 8, was.alarmout_interval = 9;
    was.triAlarms = 2;
    set_text(was.triChnAlarms[0], "11");
    set_text(was.triChnAlarms[1], "01");
    set_text(was.triChannels, tri);
    // The mask is rebuilt from scratch: bit i is set when character i of tri is '1'. Example:
    // "1010" sets bits 0 and 2, giving 1 + 4 = 5, which the POS test asserts.
    was.tri_channels_mask = 0;
    // Only the first 32 characters can set a bit of the 32-bit mask; the size check stops the loop
    // at shorter strings.
    for (int i = 0; i < 32; i++)
        if (tri.size() > size_t(i) && tri[size_t(i)] == '1')
            was.tri_channels_mask |= 1u << i;
    return was;
}

TEST_F(CameraActionsSystem, FaceDetectionWithActions) {
    // The camera's own switch of the event is not one of the actions.
    smart_event seeded{};
    // Channel 2 matches the chnId of the face request, so this seeded record is the one the action
    // changes.
    seeded.chnid = 2;
    seeded.enable = 1;
    in_store([&] { EXPECT_EQ(write_face_event(VODAVED_DB, &seeded), 0); });

    const std::string tri = chn_text({1, 33});
    std::string action = action_json("hookpass1");
    // action.size() - 1 is the closing brace of the action object, so triChannels becomes its last
    // member.
    action.insert(action.size() - 1, R"(, "triChannels": ")" + tri + "\"");
    // The face settings as JSON members. cfg below is the same data as the binary request coresvc
    // should receive, including the camera password that no reply may carry.
    const std::string config = R"("chnId": 2, "enable": 1, "width": 1920, "height": 1080, "minPixel": 40,
        "captureMode": 2, "blurLimit": 50, "detection_polygonX": "1,2,3", "detection_polygonY": "4,5,6",
        "httpEnable": 1, "httpUrl": "http://cam", "httpUser": "camuser", "httpPassword": "campass1",
        "recordSeconds": 30, "mutuallyExclusive": 1,
        "shield": [{"enable": 1, "polygonX": "a", "polygonY": "b"}, {}, {"enable": 3}],
        "captureModeArray": [{"captureQuality": 80, "snapshot": 1}, {"captureQuality": 60}])";
    auto cfg = std::make_unique<ipc_face_config>();
    // Zeroed first because the request is compared byte by byte, padding included. shield[1] comes
    // from {} and stays zero. The second capture entry has no snapshot, so snapshot[1] stays 0.
    std::memset(cfg.get(), 0, sizeof *cfg);
    cfg->chnId = 2, cfg->enable = 1, cfg->width = 1920, cfg->height = 1080, cfg->minPixel = 40;
    cfg->captureMode = 2, cfg->blurLimit = 50, cfg->httpEnable = 1, cfg->recordSeconds = 30;
    cfg->mutuallyExclusive = 1;
    set_text(cfg->detection_polygonX, "1,2,3");
    set_text(cfg->detection_polygonY, "4,5,6");
    set_text(cfg->httpUrl, "http://cam");
    set_text(cfg->httpUser, "camuser");
    set_text(cfg->httpPassword, "campass1");
    cfg->shield[0].enable = 1;
    set_text(cfg->shield[0].polygonX, "a");
    set_text(cfg->shield[0].polygonY, "b");
    cfg->shield[2].enable = 3;
    cfg->captureQuality[0] = 80, cfg->captureQuality[1] = 60, cfg->snapshot[0] = 1;

    // The scripted reply is a little-endian 32-bit 3, and the expected reply status is 3. The
    // status in webcgi's answer is taken from coresvc's data.
    core.script(REQUEST_SET_FACE_CONFIG, "data=" + le32_hex(3));
    EXPECT_EQ(post("/2077", "{" + config + R"(, "action": )" + action + "}"), spaced(R"({"status": 3})"));
    // The notice of the changed actions comes first; the camera's password goes to the core service only.
    const auto want_sent = std::vector<std::pair<int32_t, std::string>>{{REQUEST_FACE_EVENT_CHANGED, le32(2)},
                                                                       {REQUEST_SET_FACE_CONFIG, bytes_of(*cfg)}};
    auto got = sent();
    // The two requests are checked in order, and as hex, so a mismatch shows the differing bytes.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, want_sent[0].first);
    EXPECT_EQ(hex_of(got[0].second), hex_of(want_sent[0].second));
    EXPECT_EQ(got[1].first, want_sent[1].first);
    EXPECT_EQ(hex_of(got[1].second), hex_of(want_sent[1].second));

    // The record and every table of the channel as the action gave them; the
    // action's own "chnid" 9 names nothing.
    const smart_event want = saved_actions(seeded, tri);
    // A check of the expectation itself: of the channels in tri, only one falls inside the 32 mask
    // bits, giving the value 2.
    EXPECT_EQ(want.tri_channels_mask, 2u);
    const smart_event row = in_store([] {
        smart_event e{};
        EXPECT_EQ(read_face_event(VODAVED_DB, &e, 2), 0);
        return e;
    });
    EXPECT_EQ(hex_of(row), hex_of(want));
    using Read = int (*)(const char *, schedule *, int);
    const std::pair<Read, const char *> face_schedules[] = {{read_face_effective_schedule, "01:00-02:00/1"},
                                                            {read_face_audible_schedule, "02:00-03:00/2"},
                                                            {read_face_mail_schedule, "03:00-04:00/3"},
                                                            {read_face_ptz_schedule, "04:00-05:00/4"}};
    for (const auto &fs : face_schedules) {
        const Read read = fs.first;
        EXPECT_EQ(stored_plan0([&](schedule *s) { return read(VODAVED_DB, s, 2); }), fs.second);
        // Channel 9, the action's own chnid, has nothing in any table and reads as the zeroed
        // "-/0".
        EXPECT_EQ(stored_plan0([&](schedule *s) { return read(VODAVED_DB, s, 9); }), "-/0");
    }
    const event_table_ref white{2, "face_whiteled_esche"};
    EXPECT_EQ(stored_plan0([&](schedule *s) { return read_whiteled_effective_schedule(VODAVED_DB, s, &white); }),
              "05:00-06:00/5");
    EXPECT_EQ(stored_plan0([](schedule *s) {
                  return read_http_notification_schedule(VODAVED_DB, s, "face_http_notification_sche", 2);
              }),
              "06:00-07:00/6");
    in_store([] {
        // There may be several white-light entries, so the loop searches all `count` of them
        // rather than checking entry 0.
        whiteled_params w[EVENT_ENTRIES] = {};
        const event_table_ref ref{2, "face_whiteled_params"};
        int count = 0;
        EXPECT_EQ(read_whiteled_params(VODAVED_DB, w, &ref, &count), 0);
        bool found = false;
        for (int i = 0; i < count; i++)
            found |= w[i].chnid == 1 && w[i].mode == 2 && w[i].time == 3;
        EXPECT_TRUE(found) << count << " white-light entries";
        ptz_params p[EVENT_ENTRIES] = {};
        EXPECT_EQ(read_ptz_params(VODAVED_DB, p, 26, 2, &count), 0);
        EXPECT_EQ(p[0].acto_ptz_channel, 3);
        EXPECT_EQ(p[0].acto_ptz_preset, 5);
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "face_http_notification_params", 2), 0);
        EXPECT_STREQ(h.url, "http://hook");
        // The store keeps the hook password as sent; only replies must not carry it.
        EXPECT_STREQ(h.password, "hookpass1");
    });

    // Without "action" only the camera is told; the stored actions stay.
    core.script(REQUEST_SET_FACE_CONFIG, "data=" + le32_hex(0));
    // With scripted status 0, the reply mirrors it as {"status": 0}.
    EXPECT_EQ(post("/2077", "{" + config + "}"), spaced(R"({"status": 0})"));
    EXPECT_EQ(sent_codes(), std::vector<int32_t>{REQUEST_SET_FACE_CONFIG});
    EXPECT_EQ(in_store([] {
                  smart_event e{};
                  // The return value is not checked here; the byte comparison with want covers
                  // both a failed read and a changed record.
                  read_face_event(VODAVED_DB, &e, 2);
                  return hex_of(e);
              }),
              hex_of(want));

    // An empty password keeps the stored one; the rest of the record changes.
    EXPECT_EQ(post("/2077", R"({"chnId": 2, "action": {"httpParams": {"url": "http://hook2", "password": ""}}})"),
              spaced(R"({"status": 0})"));
    // The body has no face settings, yet the camera is still sent a config. A present "action"
    // again brings the change notice first.
    EXPECT_EQ(sent_codes(), (std::vector<int32_t>{REQUEST_FACE_EVENT_CHANGED, REQUEST_SET_FACE_CONFIG}));
    in_store([] {
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "face_http_notification_params", 2), 0);
        EXPECT_STREQ(h.url, "http://hook2");
        EXPECT_STREQ(h.password, "hookpass1");
    });

    // A channel past 63 changes nothing and reaches no one.
    EXPECT_EQ(post("/2077", R"({"chnId": 64, "action": {"interval": 1}})"), kJsonErrorBody);
    EXPECT_TRUE(sent().empty());
    // Removed so the scripted reply does not carry over to later tests on the same core.
    core.remove_script(REQUEST_SET_FACE_CONFIG);
}

TEST_F(CameraActionsSystem, RecordingCalendar) {
    // reserved 9 does not appear in the answer. Each day slot that is non-zero becomes 1,
    // including the negative -4 at slot 9.
    record_calendar_reply days{};
    days.reserved = 9;
    days.days[0] = 1, days.days[9] = -4, days.days[28] = 2;
    core.script(REQUEST_GET_RECORD_CALENDAR, "data=" + hex_of(days));
    // The answer has thirty-one entries, with 1 at positions 0, 9 and 28 to match the slots set
    // above.
    EXPECT_EQ(post("/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 5, "streamType": 1})"),
              spaced("[1,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0]"));
    record_calendar_request req{};
    // Only the year and month of "time" reach the request; the day and hour are dropped.
    // streamType 1 becomes the stream.
    req.stream = 1, req.year = 2024, req.month = 2;
    // The channel mask is 64 characters of '0', with '1' at the index of chnid. For chnid 5,
    // character 5 is '1'.
    std::memset(req.chn_mask_text, '0', 64);
    req.chn_mask_text[5] = '1';
    auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, REQUEST_GET_RECORD_CALENDAR);
    EXPECT_EQ(hex_of(got[0].second), hex_of(req));

    // A channel the request cannot name is refused before anything is sent.
    EXPECT_EQ(post("/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 64, "streamType": 1})"), kJsonErrorBody);
    EXPECT_TRUE(sent().empty());
    core.remove_script(REQUEST_GET_RECORD_CALENDAR);
}

// The key order of the /2035 reply. Index 0 is motion, and indexes 1 to 8 are the smart events, so
// smart event e shows up at index e + 1.
const char *const kKinds[] = {"schedule_motion",          "schedule_region_entrance",  "schedule_region_exit",
                              "schedule_advanced_motion", "schedule_tamper_detection", "schedule_line_crossing",
                              "schedule_loitering",       "schedule_human_detection",  "schedule_people_counting"};

TEST_F(CameraActionsSystem, EffectiveSchedulesAreTheEventsOwn) {
    // Saved through the motion dialog and the smart-event page...
    EXPECT_EQ(post("/6112", R"({"chnid": 6, "copyCnt": 0, "dialog": {"chnid": 6, "effective": )" +
                                schedule_json("01:00", "02:00", 1) + "}}"),
              "OK");
    EXPECT_EQ(post("/6149", R"({"chnid": 6, "event": 4, "effective": )" + schedule_json("03:00", "04:00", 2) + "}"),
              "OK");
    // Discards whatever the two saves sent, so the later checks see only traffic from /2035 and
    // /2036.
    sent();
    // ...and shown here, nine kinds in order, every day with twelve plans.
    json_ptr all = post_json("/2035", R"({"channel": 6})");
    ASSERT_TRUE(all);
    EXPECT_EQ(keys_of(all.get()), std::vector<std::string>(std::begin(kKinds), std::end(kKinds)));
    for (const char *k : kKinds) {
        json_object *kind = json_member(all.get(), k);
        // Every kind has eight days, the eighth of them day index 7. The last plan of that day is
        // zero, shown below in its JSON form.
        ASSERT_EQ(json_array_len(kind), 8u) << k;
        for (size_t d = 0; d < 8; d++)
            EXPECT_EQ(json_array_len(json_array_at(kind, d)), 12u) << k << " day " << d;
        EXPECT_EQ(jplain(json_array_at(json_array_at(kind, 7), 11)),
                  R"({"startTime":"00:00","endTime":"00:00","actionType":0})");
    }
    EXPECT_EQ(jplan0(all.get(), "schedule_motion"), "01:00-02:00/1");
    EXPECT_EQ(jplan0(all.get(), "schedule_line_crossing"), "03:00-04:00/2");
    // Loitering was never saved. In JSON an empty plan prints as "00:00-00:00/0", whereas
    // stored_plan0 shows the same emptiness as "-/0".
    EXPECT_EQ(jplan0(all.get(), "schedule_loitering"), "00:00-00:00/0");

    // Kinds 1..8 changed here: the motion schedule stays, the smart-event page shows the new one.
    std::string body = R"({"channel": 6, "start": 1, "end": 8)";
    // Kind k gets plan "1k:00-20:00/k"; for example, k = 8 gives "18:00-20:00/8". Motion is in the
    // body as well, with "10:00-20:00/0", but start 1 leaves index 0 outside the range, so it is
    // ignored.
    for (int k = 0; k < 9; k++)
        body += std::string(", \"") + kKinds[k] + "\": " + schedule_json("1" + std::to_string(k) + ":00", "20:00", k);
    EXPECT_EQ(post("/2036", body + "}"), "OK");
    // Saving schedules here only writes the store; coresvc is told nothing.
    EXPECT_TRUE(sent().empty());
    all = post_json("/2035", R"({"channel": 6})");
    ASSERT_TRUE(all);
    EXPECT_EQ(jplan0(all.get(), "schedule_motion"), "01:00-02:00/1");
    for (int k = 1; k < 9; k++)
        EXPECT_EQ(jplan0(all.get(), kKinds[k]), "1" + std::to_string(k) + ":00-20:00/" + std::to_string(k));
    json_ptr smart = post_json("/6148", R"({"chnid": 6, "event": 7})");
    ASSERT_TRUE(smart);
    // Event 7 on the smart-event page is kind 8 here, people counting, which carries action type
    // 8.
    EXPECT_EQ(jplan0(json_array_at(json_member(smart.get(), "action"), 0), "effective"), "18:00-20:00/8");
    EXPECT_EQ(stored_plan0([](schedule *s) { return read_motion_effective_schedule(VODAVED_DB, s, 6); }),
              "01:00-02:00/1");
    // Smart event 0 in the store is kind 1, region entrance, with "11:00-20:00/1".
    EXPECT_EQ(stored_plan0([](schedule *s) { return read_smart_event_effective_schedule(VODAVED_DB, s, 6, 0); }),
              "11:00-20:00/1");
    // Channel 5 was never touched, so its row reads as zeroed.
    EXPECT_EQ(stored_plan0([](schedule *s) { return read_smart_event_effective_schedule(VODAVED_DB, s, 5, 0); }),
              "-/0");

    // A user who may search but not change events reads the schedules and may not change them.
    Answer a = timed("/6071", std::string(R"({"name": "op", "password": ")") + kOtherMd5 +
                                  R"(", "type": 1, "permission": -1, "remotePermission": 0, "remoteRetrieve": 1})",
                     cookie);
    ASSERT_EQ(a.body, "id=1");
    const std::string op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    // Drops the traffic from creating the user and logging in.
    sent();
    a = timed("/2036", R"({"channel": 6, "start": 0, "end": 0, "schedule_motion": )" +
                           schedule_json("05:00", "06:00", 1) + "}",
              op);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body, kDenied);
    // The refused save left the motion schedule as the admin stored it.
    EXPECT_EQ(stored_plan0([](schedule *s) { return read_motion_effective_schedule(VODAVED_DB, s, 6); }),
              "01:00-02:00/1");
    a = timed("/2035", R"({"channel": 6})", op);
    EXPECT_EQ(a.status, 200);
    json_ptr seen(json_tokener_parse(a.body.c_str()));
    ASSERT_TRUE(seen) << a.body.substr(0, 200);
    EXPECT_EQ(jplan0(seen.get(), "schedule_motion"), "01:00-02:00/1");
}

// The entry keys of "/2073" in their order, with the values of the entry set below.
const char kEntry3[] = R"({"id": 3, "enable": 1, "name": "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "protocol": 2,
    "connectionMode": 1, "ip": "10.0.0.9", "liveviewDisplay": 1, "displayChannel": 4, "startX": 10, "startY": 20,
    "areaWidth": 300, "areaHeight": 200, "characterEncodeing": 1, "fontSize": 2, "fontColor": 3, "overlayMode": 1,
    "displayTime": 5, "timeout": 6, "privacy1": "p1", "privacy2": "p2", "privacy3": "p3", "port": 9000,
    "nvrPort": 9001, "clearTime": 7})";

TEST_F(CameraActionsSystem, PosTerminalWithActionsReadBackAsSaved) {
    std::string entry = kEntry3;
    // entry.find("nnnn") is the start of the 32-character name, and all 32 characters are
    // replaced.
    entry.replace(entry.find("nnnn"), 32, std::string(40, 'n')); // a 40-character name keeps its first 32
    std::string action = action_json("pospass1");
    action.insert(action.size() - 1, R"(, "triChannels": "1010")");
    core.script(REQUEST_POS_CHANGED, "data=" + le32_hex(1));
    // substr drops the entry's closing brace, so "action" is appended inside the same object.
    EXPECT_EQ(post("/2074", entry.substr(0, entry.size() - 1) + R"(, "action": )" + action + "}"),
              spaced(R"({"res": 1})"));
    auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, REQUEST_POS_CHANGED);
    // The change notice carries the terminal id, 3, as a little-endian 32-bit value.
    EXPECT_EQ(hex_of(got[0].second), hex_of(le32(3)));

    pos_setting want{};
    want.id = 3, want.enable = 1, want.protocol = 2, want.connectionMode = 1, want.liveviewDisplay = 1;
    want.displayChannel = 4, want.startX = 10, want.startY = 20, want.areaWidth = 300, want.areaHeight = 200;
    want.characterEncodeing = 1, want.fontSize = 2, want.fontColor = 3, want.overlayMode = 1, want.displayTime = 5;
    want.timeout = 6, want.port = 9000, want.nvrPort = 9001, want.clearTime = 7;
    set_text(want.name, std::string(32, 'n'));
    set_text(want.ip, "10.0.0.9");
    set_text(want.privacy1, "p1");
    set_text(want.privacy2, "p2");
    set_text(want.privacy3, "p3");
    smart_event want_event{};
    want_event.chnid = 3;
    // chnid is set before saved_actions so the expected record keeps 3 as its channel.
    want_event = saved_actions(want_event, "1010");
    EXPECT_EQ(want_event.tri_channels_mask, 5u);
    in_store([&] {
        pos_setting p{};
        EXPECT_EQ(read_pos_setting(VODAVED_DB, &p, 3), 0);
        EXPECT_EQ(hex_of(p), hex_of(want));
        smart_event e{};
        EXPECT_EQ(read_pos_event(VODAVED_DB, &e, 3), 0);
        EXPECT_EQ(hex_of(e), hex_of(want_event));
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "pos_http_notification_params", 3), 0);
        EXPECT_STREQ(h.password, "pospass1");
        pos_setting other{};
        // Entry 4 was never written and reads with an empty name, which shows the save touched
        // only entry 3.
        EXPECT_EQ(read_pos_setting(VODAVED_DB, &other, 4), 0);
        EXPECT_EQ(other.name[0], '\0');
    });

    // Read back: all sixteen entries, entry 3 as saved, and its actions as saved but for the password.
    json_ptr o = post_json("/2073", R"({"id": 3})");
    ASSERT_TRUE(o);
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"pos", "action"}));
    json_object *pos = json_member(o.get(), "pos");
    ASSERT_EQ(json_array_len(pos), 16u);
    // kEntry3 holds the 32-character name, so this also shows that the 40-character name was cut
    // to 32. jplain compares both sides in one form, regardless of spacing.
    EXPECT_EQ(jplain(json_array_at(pos, 3)), jplain(json_ptr(json_tokener_parse(kEntry3)).get()));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(jint(json_array_at(pos, size_t(i)), "id"), i);
    EXPECT_EQ(jtext(json_array_at(pos, 4), "name"), "");
    json_object *a = json_member(o.get(), "action");
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"effective", "audible", "interval", "audioId", "email",
                                                    "email_interval", "email_pic_enable", "tri_channels_pic", "ptz",
                                                    "ptz_interval", "ptzParams", "white", "whiteInfo",
                                                    "white_interval", "httpSche", "httpParams",
                                                    "http_notification_interval", "alarmout_interval", "triAlarms",
                                                    "triChannels", "triChnAlarms"}));
    const std::pair<const char *, const char *> plans[] = {{"effective", "01:00-02:00/1"}, {"audible", "02:00-03:00/2"},
                                                           {"email", "03:00-04:00/3"},     {"ptz", "04:00-05:00/4"},
                                                           {"white", "05:00-06:00/5"},     {"httpSche", "06:00-07:00/6"}};
    for (auto [key, plan] : plans)
        EXPECT_EQ(jplan0(a, key), plan) << key;
    const std::pair<const char *, int> numbers[] = {{"interval", 15},          {"audioId", 3},
                                                    {"email_interval", 4},     {"email_pic_enable", 1},
                                                    {"ptz_interval", 6},       {"white_interval", 7},
                                                    {"http_notification_interval", 8}, {"alarmout_interval", 9},
                                                    {"triAlarms", 2}};
    for (auto [key, value] : numbers)
        EXPECT_EQ(jint(a, key), value) << key;
    EXPECT_EQ(jtext(a, "tri_channels_pic"), "001");
    EXPECT_EQ(jtext(a, "triChannels"), "1010");
    EXPECT_EQ(jplain(json_member(a, "triChnAlarms")), R"(["11","01"])");
    json_object *white = json_member(a, "whiteInfo");
    bool found = false;
    for (size_t i = 0; i < json_array_len(white); i++)
        found |= jplain(json_array_at(white, i)) == R"({"chnid":1,"mode":2,"time":3})";
    EXPECT_TRUE(found) << jplain(white);
    json_object *ptz = json_array_at(json_member(a, "ptzParams"), 0);
    EXPECT_EQ(jint(ptz, "acto_ptz_channel"), 3);
    EXPECT_EQ(jint(ptz, "acto_ptz_preset"), 5);
    json_object *http = json_member(a, "httpParams");
    EXPECT_EQ(jtext(http, "url"), "http://hook");
    EXPECT_EQ(jtext(http, "username"), "hooker");
    // The stored password is sent back as an empty string.
    EXPECT_EQ(jtext(http, "password"), "");
    EXPECT_TRUE(sent().empty()) << "reading asks no one";

    // A change without texts keeps them, absent numbers give 0, an empty
    // password keeps the stored one.
    EXPECT_EQ(post("/2074", R"({"id": 3, "enable": 1, "action": {"httpParams": {"url": "http://hook2", "password": ""}}})"),
              spaced(R"({"res": 1})"));
    EXPECT_EQ(sent_codes(), std::vector<int32_t>{REQUEST_POS_CHANGED});
    in_store([&] {
        pos_setting p{};
        EXPECT_EQ(read_pos_setting(VODAVED_DB, &p, 3), 0);
        EXPECT_EQ(std::string(p.name), std::string(32, 'n'));
        EXPECT_STREQ(p.privacy3, "p3");
        EXPECT_EQ(p.protocol, 0);
        EXPECT_EQ(p.port, 0);
        smart_event e{};
        EXPECT_EQ(read_pos_event(VODAVED_DB, &e, 3), 0);
        EXPECT_EQ(hex_of(e), hex_of(want_event));
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "pos_http_notification_params", 3), 0);
        EXPECT_STREQ(h.url, "http://hook2");
        EXPECT_STREQ(h.password, "pospass1");
    });

    // An id past the sixteen entries is refused both ways.
    EXPECT_EQ(post("/2073", R"({"id": 16})"), kJsonErrorBody);
    EXPECT_EQ(post("/2074", R"({"id": 16, "name": "x"})"), kJsonErrorBody);
    EXPECT_TRUE(sent().empty());
    core.remove_script(REQUEST_POS_CHANGED);

    // Without a session nothing is read or changed.
    Answer none = curl("/2074", R"({"id": 3, "name": "intruder"})", "");
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(sent().empty());
    // The name read from the store is still the one saved earlier, not "intruder".
    EXPECT_EQ(in_store([] {
                  pos_setting p{};
                  read_pos_setting(VODAVED_DB, &p, 3);
                  return std::string(p.name);
              }),
              std::string(32, 'n'));
}

// A reply too short for its record: the calendar and the POS builders answer
// the error at once; the face builder leaves it to the wait. What a set
// request stored before asking stays stored.
class ShortReplies : public CameraActionsSystem {
protected:
    static constexpr double kScale = 0.25; // the 40 s wait takes 10 s
    // Set in the constructor, so the variable is already in cgi_env when SetUp runs.
    ShortReplies() { cgi_env["NVR_TIME_SCALE"] = "0.25"; }
};

TEST_F(ShortReplies, AnsweredAtOnceOrAfterTheWait) {
    // With the scale of 0.25 the wait is 10 s. An answer in under 5 s counts as immediate; one
    // taking at least 9 s counts as having waited.
    const double wait = 40 * kScale;
    core.script(REQUEST_GET_RECORD_CALENDAR, "short=4");
    EXPECT_EQ(post("/2013", R"({"time": "2024-02-10 08:00:00", "chnid": 5, "streamType": 1})"), kJsonErrorBody);
    EXPECT_LT(last_seconds, wait / 2) << "the calendar's short reply is answered at once";

    core.script(REQUEST_POS_CHANGED, "short=2");
    EXPECT_EQ(post("/2074", R"({"id": 2, "name": "till", "action": {"interval": 11}})"), kJsonErrorBody);
    EXPECT_LT(last_seconds, wait / 2) << "the POS short reply is answered at once";

    core.script(REQUEST_SET_FACE_CONFIG, "short=2");
    EXPECT_EQ(post("/2077", R"({"chnId": 1, "action": {"interval": 12}})"), kJsonErrorBody);
    EXPECT_GE(last_seconds, wait * 0.9) << "the face builder reads no partial status";
    // Every request still reached coresvc, in order, even though its reply was short. The face
    // request is again preceded by its change notice.
    EXPECT_EQ(sent_codes(), (std::vector<int32_t>{REQUEST_GET_RECORD_CALENDAR, REQUEST_POS_CHANGED,
                                                  REQUEST_FACE_EVENT_CHANGED, REQUEST_SET_FACE_CONFIG}));
    in_store([] {
        pos_setting p{};
        EXPECT_EQ(read_pos_setting(VODAVED_DB, &p, 2), 0);
        // The POS entry and both event records were stored before coresvc was asked, so they stay
        // even though the request answered with an error.
        EXPECT_STREQ(p.name, "till");
        smart_event e{};
        EXPECT_EQ(read_pos_event(VODAVED_DB, &e, 2), 0);
        EXPECT_EQ(e.interval, 11);
        EXPECT_EQ(read_face_event(VODAVED_DB, &e, 1), 0);
        EXPECT_EQ(e.interval, 12);
    });
    core.remove_script(REQUEST_GET_RECORD_CALENDAR);
    core.remove_script(REQUEST_POS_CHANGED);
    core.remove_script(REQUEST_SET_FACE_CONFIG);
}

} // namespace

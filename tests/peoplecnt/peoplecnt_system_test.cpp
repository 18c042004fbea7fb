// People counting as a browser reaches it: webcgi behind the web server, driven by
// curl, with coresvc answering and a store made by the store tools. A
// logged-in user sets the counting groups, a group's actions and the report
// backups and reads them back as saved; no reply carries the password.
#include "coresvc_fixture.h"
#include "event_test.h"
#include "json_ptr.h"
#include "web_system.h"

#include "camera_store_records.h"
#include "event_store.h"
#include "store_records.h"

#include <vector>

namespace {
// Drives people counting through the real web server with curl as a logged-in admin, and checks
// both the replies and what the core service was sent. SetUp logs in once and stores the cookie
// that every later request reuses. post() requires a 200 JSON reply and keeps each body in
// replies, so the test can scan them all for the password at the end; post_json() parses that
// body. sent() drains the core journal, so each call reports only the codes sent since the
// previous call or since SetUp cleared it.
class PeoplecntSystem : public WebSystem {
protected:
    std::string cookie;
    // Every body post() returned, in order. Only the closing password scan reads it, so any
    // request that should count in that scan must go through post().
    std::vector<std::string> replies;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        // Clears whatever the set-up steps journaled, so the first sent() in a test reports only
        // what that test's requests caused.
        core.clear_journal();
    }
    std::string post(const std::string &path, const std::string &body) {
        auto a = curl(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_EQ(a.type, "application/json") << path;
        replies.push_back(a.body);
        return a.body;
    }
    json_ptr post_json(const std::string &path, const std::string &body) {
        std::string text = post(path, body);
        json_ptr o(json_tokener_parse(text.c_str()));
        // A reply that is not JSON fails here, but the null json_ptr is still returned to the
        // caller.
        EXPECT_TRUE(o) << text;
        return o;
    }
    std::vector<int32_t> sent() {
        std::vector<int32_t> codes;
        for (const auto &e : core.journal())
            codes.push_back(e.code);
        // Clearing after reading makes sent() consume the journal: two calls in a row give an
        // empty list the second time.
        core.clear_journal();
        return codes;
    }
};

TEST_F(PeoplecntSystem, GroupsActionsAndBackupsAreSetAndReadBack) {
    // Not logged in: refused, nothing reaches the core service.
    EXPECT_EQ(curl("/2067", R"({"groups": [{"name": "x"}]})", "").status, 401);
    // The 401 is the web layer's refusal, not a core error: nothing was journaled.
    EXPECT_TRUE(sent().empty());

    // Three entries, the middle one empty. Groups are placed by position, so "exit" becomes group
    // 2, as the read of groups[2] below confirms.
    EXPECT_EQ(post("/2067", R"({"groups": [{"enable": 1, "stays": 2, "name": "entrance", "auto_day_time": "06:30",
        "tri_channels": "1100", "liveview_green_tips": "Welcome", "liveview_red_tips": "Please wait",
        "liveview_font_size": 3}, {}, {"enable": 1, "name": "exit"}]})"),
              R"({ "res": 0 })");
    EXPECT_EQ(sent(), std::vector<int32_t>{2290});

    // Scripts the core's answer to code 2293 as le32_hex(1), which comes back to the browser as
    // res 1.
    core.script(2293, "data=" + le32_hex(1));
    EXPECT_EQ(post("/2070", R"({"groupid": 2, "audible": )" + schedule_json("08:00", "18:00", 1) +
                                R"(, "white": )" + schedule_json("19:00", "23:00", 1) + R"(,
        "triAlarms": 1, "interval": 30, "audioId": 1, "email_interval": 60, "email_pic_enable": 1,
        "tri_channels_pic": "01", "triChnAlarms": ["1", ""], "whiteInfo": [{"chnid": 1, "mode": 0, "time": 10}],
        "httpParams": {"url": "http://counting.example", "username": "hook", "password": "pass-123"},
        "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1, "acto_ptz_preset": 2}]})"),
              R"({ "res": 1 })");
    EXPECT_EQ(sent(), std::vector<int32_t>{2293});

    EXPECT_EQ(post("/2076", R"({"report": [{"reportType": 0, "enable": 1, "triChannels": "1", "triGroups": "101",
        "backupDay": 1, "backupTime": "01:00", "fileFormat": 1, "backupTo": 2, "lineMask": 3}]})"),
              R"({ "res": 0 })");
    EXPECT_EQ(sent(), std::vector<int32_t>{1423});

    // action 1 asks for each group's dialog as well. Nine entries come back, however many were
    // set.
    json_ptr all = post_json("/2066", R"({"action": 1})");
    json_object *groups = json_member(all.get(), "groups");
    ASSERT_EQ(json_array_len(groups), 9u);
    json_object *g0 = json_array_at(groups, 0);
    // Compares only the text before the dialog member. This fixes the group's own fields and their
    // order, while the dialog is checked separately.
    EXPECT_EQ(jplain(g0).substr(0, jplain(g0).find(",\"dialog\"")),
              R"({"groupid":0,"enable":1,"stays":2,"liveview_auto_reset":0,"auto_day":0,"liveview_font_size":3,)"
              R"("name":"entrance","auto_day_time":"06:30","tri_channels":"1100","liveview_green_tips":"Welcome",)"
              R"("liveview_red_tips":"Please wait")");
    EXPECT_EQ(jtext(json_array_at(groups, 2), "name"), "exit");
    json_object *dialog = json_member(json_array_at(groups, 2), "dialog");
    // The PTZ table sent to /2070 for group 2 shows up in that group's /2066 dialog.
    EXPECT_EQ(jint(json_array_at(json_member(dialog, "ptzParams"), 0), "acto_ptz_channel"), 3);

    json_ptr a = post_json("/2069", R"({"groupid": 2})");
    EXPECT_EQ(jint(a.get(), "chnid"), 2);
    EXPECT_EQ(jint(a.get(), "triAlarms"), 1);
    EXPECT_EQ(jint(a.get(), "interval"), 30);
    EXPECT_EQ(jint(a.get(), "email_interval"), 60);
    EXPECT_EQ(jint(a.get(), "email_pic_enable"), 1);
    EXPECT_EQ(jtext(a.get(), "tri_channels_pic"), "01");
    EXPECT_EQ(jint(a.get(), "audioId"), 1);
    // effective was never sent, yet it reads the same as audible.
    EXPECT_EQ(jplan0(a.get(), "audible"), "08:00-18:00/1");
    EXPECT_EQ(jplan0(a.get(), "effective"), "08:00-18:00/1");
    EXPECT_EQ(jplan0(a.get(), "white"), "19:00-23:00/1");
    EXPECT_EQ(jplain(json_member(a.get(), "triChnAlarms")), R"(["1",""])");
    EXPECT_EQ(jplain(json_member(a.get(), "whiteInfo")), R"([{"chnid":1,"mode":0,"time":10}])");
    // The single-group read leaves ptzParams out; the table is only visible through the /2066
    // dialog.
    EXPECT_FALSE(json_member(a.get(), "ptzParams"));

    json_ptr b = post_json("/2075", "");
    EXPECT_EQ(jint(b.get(), "email"), 1);
    EXPECT_EQ(jplain(json_array_at(json_member(b.get(), "report"), 0)),
              R"({"reportType":0,"enable":1,"triChannels":"1","triGroups":"101","stayLengthType":0,)"
              R"("stayLengthValue":0,"backupDay":1,"backupTime":"01:00","fileFormat":1,"timeRange":0,"backupTo":2,)"
              R"("lineMask":3})");
    EXPECT_TRUE(sent().empty()); // the reads ask the core service nothing

    // The password went to the store only.
    in_store([&] {
        http_notification_params h{};
        // Reads group 2's HTTP notification row straight from the store, since no reply may show
        // the password.
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "people_cnt_http_notification_params", 2), 0);
        EXPECT_STREQ(h.url, "http://counting.example");
        EXPECT_STREQ(h.password, "pass-123");
    });
    // Every reply kept by post() is scanned, the reads included.
    for (const std::string &r : replies)
        EXPECT_EQ(r.find("pass-123"), std::string::npos) << r;
}
} // namespace

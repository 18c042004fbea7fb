// Event schedules, video loss, PTZ entries, snapshots and exceptions through
// the whole system: the real webcgi behind the web server, driven by curl, with
// coresvc in the root and a store made by the store tools. Each get returns
// what its set stored (passwords excepted).
#include "coresvc_fixture.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"

#include "fsutil.h"

#include <unistd.h>

namespace {
// The fixture logs in as administrator before each test and keeps the session cookie for every
// post, so the test's requests all run as that user.
class EvschedSystem : public WebSystem {
protected:
    std::string cookie;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        // The journal is emptied after the login, so the first codes() call sees only what the
        // test's own sets recorded.
        core.clear_journal();
    }

    // The reply body of a POST; the status must be 200.
    std::string post(const std::string &path, const std::string &body) {
        // EXPECT rather than ASSERT: a non-200 status is reported, but the body is still returned
        // and the test goes on.
        auto a = curl(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path;
        return a.body;
    }
    std::string post_plain(const std::string &path, const std::string &body) {
        // The reply is parsed and printed again in json-c's plain form, so comparisons ignore the
        // server's spacing but not its key order; a reply that does not parse gives "not JSON",
        // which matches no expected object.
        json_ptr o(json_tokener_parse(post(path, body).c_str()));
        return o ? json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN) : "not JSON";
    }
    // Plan 0 of day 0 of a schedule reply (a bare array or under `key`).
    std::string plan0(const std::string &path, const std::string &body, const char *key = nullptr) {
        json_ptr o(json_tokener_parse(post(path, body).c_str()));
        // With no key the reply itself is the array of days; with one, the days sit under that
        // member.
        json_object *days = key ? json_member(o.get(), key) : o.get();
        json_object *p = json_array_at(json_array_at(days, 0), 0);
        return std::string(json_text_or_empty(json_member(p, "startTime"))) + "-" +
               json_text_or_empty(json_member(p, "endTime"));
    }
    // Returns the journal's codes in the order it holds them, then clears it, so each call covers
    // only the requests made since the previous call.
    std::vector<int32_t> codes() {
        std::vector<int32_t> c;
        for (const auto &e : core.journal())
            c.push_back(e.code);
        core.clear_journal();
        return c;
    }
};

// Builds eight days, with one plan on day 0 and the other seven empty; for example ("08:00",
// "18:00") gives [[["08:00","18:00",1]],[],[],[],[],[],[],[]].
std::string schedule_json(const std::string &start, const std::string &end) {
    std::string days = "[[[\"" + start + "\",\"" + end + "\",1]]";
    for (int d = 1; d < 8; d++)
        days += ",[]";
    return days + "]";
}

TEST_F(EvschedSystem, SchedulesVideoLossPtzEntriesSnapshotsAndExceptions) {
    // Event schedules of one channel and of a list.
    EXPECT_EQ(post("/6152", R"({"camId": 2, "schedule": )" + schedule_json("08:00", "18:00") + "}"), "OK");
    EXPECT_EQ(plan0("/6153", "2"), "08:00-18:00");
    EXPECT_EQ(post("/6121", R"({"cnt": 2, "chnid": [3, 4], "enable": 1, "interval": 10, "schedule": )" +
                                schedule_json("01:00", "02:00") + "}"),
              "OK");
    EXPECT_EQ(plan0("/6015", "4"), "01:00-02:00");
    EXPECT_EQ(post("/6167", R"({"camId": 0, "cnt": 1, "chnid": [1], "schedule": )" +
                                schedule_json("03:00", "04:00") + "}"),
              "OK");
    EXPECT_EQ(plan0("/6168", "1"), "03:00-04:00");
    // The journal must hold exactly these three codes, in this order, from the three schedule sets
    // above.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 1414, 1415}));

    // Video loss: the basic keys, then the whole set copied to channel 5.
    EXPECT_EQ(post("/6016", R"({"camId": 1, "enable": 1, "triAlarms": 3, "interval": 15})"), "OK");
    // A plain-string comparison, so both the values and the order of the keys must match.
    EXPECT_EQ(post_plain("/6014", "1"), R"({"camId":1,"enable":1,"triAlarms":3,"interval":15})");
    EXPECT_EQ(post("/6095", R"({"chnid": 1, "copyCnt": 1, "copyChn": [5], "dialog": {"interval": 20,
        "email": )" + schedule_json("05:00", "06:00") +
                                R"(, "httpParams": {"url": "http://n", "username": "u", "password": "pw"}}})"),
              "OK");
    // Covers the video-loss set on channel 1 and the copy to channel 5.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1402, 3485, 1414}));
    // The reply is kept parsed in v so several members can be checked; plan0 below makes a fresh
    // request to read the email schedule.
    json_ptr v(json_tokener_parse(post("/6094", R"({"chnid": 5})").c_str()));
    EXPECT_EQ(json_object_get_int(json_member(v.get(), "chnid")), 5);
    EXPECT_EQ(json_object_get_int(json_member(v.get(), "enable")), 2);
    EXPECT_EQ(json_object_get_int(json_member(v.get(), "triAlarms")), 3);
    EXPECT_EQ(json_object_get_int(json_member(v.get(), "interval")), 20);
    EXPECT_EQ(plan0("/6094", R"({"chnid": 5})", "email"), "05:00-06:00");
    EXPECT_EQ(json_object_to_json_string_ext(json_member(v.get(), "httpParams"), JSON_C_TO_STRING_PLAIN),
              std::string(R"({"chnId":5,"url":"http:\/\/n","username":"u","password":""})"));

    // PTZ entries of video loss on channel 1.
    EXPECT_EQ(post("/6160", R"({"type": 2, "chn_id": 1, "acto_ptz_channel": 4, "acto_ptz_type": 1,
                                "acto_ptz_preset": 7})"),
              "OK");
    // Edits the entry found by old_chn_id 4 and moves it to channel 6, so the next list shows one
    // entry with preset 0 and patrol 2, not two entries.
    EXPECT_EQ(post("/6163", R"({"type": 2, "chn_id": 1, "old_chn_id": 4, "acto_ptz_channel": 6,
                                "acto_ptz_type": 2, "acto_ptz_patrol": 2})"),
              "OK");
    EXPECT_EQ(post_plain("/6161", R"({"type": 2, "chn_id": 1})"),
              R"({"ptzInfo":[{"acto_ptz_channel":6,"acto_ptz_type":2,"acto_ptz_preset":0,"acto_ptz_patrol":2}]})");
    // Deletion is keyed by the entry's acto_ptz_channel, so removing 6 leaves the list empty.
    EXPECT_EQ(post("/6162", R"({"type": 2, "chn_id": 1, "acto_ptz_channel": 6})"), "OK");
    EXPECT_EQ(post_plain("/6161", R"({"type": 2, "chn_id": 1})"), R"({"ptzInfo":[]})");

    // Snapshots.
    EXPECT_EQ(post("/6175", R"({"cnt": 1, "chnid": [6], "schedule": )" + schedule_json("07:00", "08:00") + "}"),
              "OK");
    EXPECT_EQ(plan0("/6174", "6"), "07:00-08:00");
    EXPECT_EQ(post("/6177", R"({"resolution": 1, "quality": 2, "interval": 3, "interval_unit": 1,
                                "expiration_date": 30, "cnt": 1, "chnid": [6]})"),
              "OK");
    EXPECT_EQ(post_plain("/6176", "6"),
              R"({"resolution":1,"quality":2,"interval":3,"interval_unit":1,"expiration_date":30})");
    EXPECT_EQ(post("/6178", R"({"snapshotCnt": 1, "snapshotChnId": [6]})"), "OK");
    // Holds the codes of the snapshot schedule, settings and snapshot requests, in this order.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1312, 1311, 1313}));

    // Exceptions: the password is stored and never shown.
    EXPECT_EQ(post("/6998", R"({"exception": [1,1,1,1,0,0,0,0,0,0,0,1], "recordFailedMailInterval": 9,
        "httpParams": {"diskFull": {"url": "http://e", "username": "ops", "password": "hidden"}}})"),
              R"({"status":"CGI SUCCESS"})");
    EXPECT_EQ(codes(), (std::vector<int32_t>{2104, 3394}));
    std::string got = post("/6999", "");
    // The secret must not appear anywhere in the reply, not only in diskFull's password.
    EXPECT_EQ(got.find("hidden"), std::string::npos);
    json_ptr e(json_tokener_parse(got.c_str()));
    EXPECT_EQ(json_object_to_json_string_ext(json_member(json_member(e.get(), "httpParams"), "diskFull"),
                                             JSON_C_TO_STRING_PLAIN),
              std::string(R"({"url":"http:\/\/e","username":"ops","password":""})"));
    // Printed plainly, the exception array must come back as the same twelve flags in the same
    // order.
    EXPECT_EQ(json_object_to_json_string_ext(json_member(e.get(), "exception"), JSON_C_TO_STRING_PLAIN),
              std::string("[1,1,1,1,0,0,0,0,0,0,0,1]"));
    EXPECT_EQ(json_object_get_int(json_member(e.get(), "recordFailedMailInterval")), 9);
}

} // namespace

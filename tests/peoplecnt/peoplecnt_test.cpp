// People counting end to end through webcgi and coresvc: the groups, a
// group's actions, the counter resets and the report backups, with the exact
// replies, what reached the core service and the store rows afterwards.
#include "event_test.h"
#include "camera_store.h"
#include "route_case.h"

#include "camera_store_records.h"
#include "event_store.h"

#include <memory>
#include <vector>

namespace {
// Exercises the people-counting routes through RouteTest's check(), which posts a body, scripts
// the core service's answer and compares the exact reply and journal, then inspects the store
// directly. The Peoplecnt helpers each run inside in_store to read one group's settings, a group's
// action record, a report backup, a raw row's presence or the first plan of a schedule.
// seed_groups fills every group with known values so later reads can tell written fields from kept
// ones. res() and group_sent() build the expected reply and the payload the core should receive
// with an action change.
const char *const kHttpSchedule = "people_cnt_http_notification_sche";
const char *const kHttpParams = "people_cnt_http_notification_params";

// The exact reply text: the kJson prefix, then the res object, e.g. res(7) gives kJson followed by
// { "res": 7 }.
std::string res(int n) { return kJson + "{ \"res\": " + std::to_string(n) + " }"; }
// Payload expected with code 2293: the group number, then -1, each through le32.
std::string group_sent(int g) { return le32(g) + le32(-1); }
// Reduces a journal to its codes so a whole sequence compares in one EXPECT_EQ.
std::vector<int32_t> codes_of(const std::vector<JournalEntry> &j) {
    std::vector<int32_t> out;
    for (const auto &e : j)
        out.push_back(e.code);
    return out;
}

class Peoplecnt : public RouteTest {
protected:
    // A failed read fails the test but still returns the zero-initialised struct, so later checks
    // report against zeros rather than garbage.
    peoplecnt_settings group(int g) {
        return in_store([&] {
            peoplecnt_settings s{};
            EXPECT_EQ(read_peoplecnt_setting(VODAVED_DB, &s, g), 0);
            return s;
        });
    }
    // Hex of each group's struct in order. Comparing two snapshots catches a change in any group,
    // including fields the test never names.
    std::vector<std::string> all_groups() {
        std::vector<std::string> out;
        for (int g = 0; g < PEOPLECNT_GROUPS; ++g)
            out.push_back(hex_of(group(g)));
        return out;
    }
    peoplecnt_event action(int g) {
        return in_store([&] {
            peoplecnt_event e{};
            EXPECT_EQ(read_peoplecnt_event(VODAVED_DB, &e, g), 0);
            return e;
        });
    }
    peoplecnt_auto_backup backup(int i) {
        return in_store([&] {
            peoplecnt_auto_backup b{};
            EXPECT_EQ(read_peoplecnt_auto_backup(VODAVED_DB, &b, i), 0);
            return b;
        });
    }
    // Tests presence on the raw row: any non-negative result from vdb_read_blob counts. This tells
    // a row that was never written from one holding zeros, which a typed read into a zeroed struct
    // cannot show.
    bool row_stored(const char *kind, const std::string &key, int id) {
        return in_store([&] {
            // Only the call's result is used; the contents read into the buffer are discarded.
            std::vector<char> buf(32768);
            return vdb_read_blob(VODAVED_DB, kind, key.c_str(), id, buf.data(), buf.size()) >= 0;
        });
    }
    // Formats day 0's first plan as start-end/action. For example, 01:00 to 02:00 with action 1
    // gives 01:00-02:00/1. The reader is passed in so one helper serves every schedule kind.
    std::string plan0(int (*read)(const char *, schedule *, int), int g) {
        return in_store([&] {
            auto s = std::make_unique<schedule>();
            EXPECT_EQ(read(VODAVED_DB, s.get(), g), 0);
            const schedule_plan &p = s->days[0].plans[0];
            return std::string(p.startTime) + "-" + p.endTime + "/" + std::to_string(p.actionType);
        });
    }
    json_ptr reply_of(const std::string &path, const std::string &body) {
        auto r = post(path, body);
        // Every reply must start with the kJson header. Only the rest is parsed, and a parse
        // failure gives a null json_ptr that callers ASSERT on.
        EXPECT_EQ(r.out.rfind(kJson, 0), 0u) << r.out;
        return json_ptr(json_tokener_parse(r.out.substr(kJson.size()).c_str()));
    }
    // Each group gets enable 1, stays 5, the name groupN and fixed texts. A later write that omits
    // a text can then be seen keeping the seeded value.
    void seed_groups() {
        in_store([&] {
            for (int g = 0; g < PEOPLECNT_GROUPS; ++g) {
                peoplecnt_settings s{};
                s.groupid = g;
                s.enable = 1;
                s.stays = 5;
                set_text(s.name, "group" + std::to_string(g));
                set_text(s.auto_day_time, "08:00");
                set_text(s.tri_channels, "1");
                set_text(s.liveview_green_tips, "in");
                set_text(s.liveview_red_tips, "full");
                EXPECT_EQ(write_peoplecnt_setting(VODAVED_DB, &s), 0);
            }
        });
    }
};

TEST_F(Peoplecnt, GroupsAreSetByPositionKeepingAbsentTexts) {
    seed_groups();
    const std::vector<std::string> before = all_groups();
    // Each text is longer than its field. The 80, 70 and 130 characters are cut to 63, 64 and 127
    // below.
    const std::string long_name(80, 'x'), long_mask(70, '1'), long_tip(130, 'g');
    // The third entry's groupid 7 is not used as the target. The core's answer 7 comes back as res
    // 7, and the core receives le32(0).
    check({"three groups", "/2067",
           R"({"groups": [{"enable": 2, "stays": 3, "name": "door"},
                          {"name": ")" + long_name + R"(", "tri_channels": ")" + long_mask +
               R"(", "liveview_green_tips": ")" + long_tip + R"("},
                          {"groupid": 7, "liveview_font_size": 4, "auto_day": 1}]})",
           "data=" + le32_hex(7), res(7), {{2290, le32(0)}}});

    peoplecnt_settings g0 = group(0), g1 = group(1), g2 = group(2);
    EXPECT_EQ(g0.enable, 2);
    EXPECT_EQ(g0.stays, 3);
    EXPECT_STREQ(g0.name, "door");
    EXPECT_STREQ(g0.auto_day_time, "08:00"); // absent texts keep theirs
    EXPECT_STREQ(g0.tri_channels, "1");
    EXPECT_STREQ(g0.liveview_red_tips, "full");
    EXPECT_EQ(g1.enable, 0); // absent numbers give 0
    EXPECT_EQ(g1.stays, 0);
    // name keeps 63 characters but tri_channels keeps 64, so each field has its own limit.
    EXPECT_EQ(std::string(g1.name), long_name.substr(0, 63));
    EXPECT_EQ(std::string(g1.tri_channels), long_mask.substr(0, 64));
    EXPECT_EQ(std::string(g1.liveview_green_tips), long_tip.substr(0, 127));
    EXPECT_STREQ(g1.liveview_red_tips, "full");
    EXPECT_EQ(g2.groupid, 2); // the position names the group
    EXPECT_EQ(g2.liveview_font_size, 4);
    EXPECT_EQ(g2.auto_day, 1);
    EXPECT_STREQ(g2.name, "group2");
    const std::vector<std::string> after = all_groups();
    // Only the first three positions changed. Groups 3 onward match the seeded snapshot exactly.
    for (int g = 3; g < PEOPLECNT_GROUPS; ++g)
        EXPECT_EQ(after[size_t(g)], before[size_t(g)]) << "group " << g;
    // Group 7 kept its seeded enable, so the body's groupid 7 wrote nothing there.
    EXPECT_EQ(group(7).enable, 1);

    // Builds twelve entries, more than there are groups. With an empty core script the reply is
    // still res 0, and each group takes the entry at its own position.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += std::string(i ? "," : "") + R"({"enable": )" + std::to_string(10 + i) + "}";
    check({"twelve groups", "/2067", R"({"groups": [)" + twelve + "]}", "", res(0), {{2290, le32(0)}}});
    for (int g = 0; g < PEOPLECNT_GROUPS; ++g)
        EXPECT_EQ(group(g).enable, 10 + g) << "group " << g;
}

TEST_F(Peoplecnt, MalformedBodiesStoreAndSendNothing) {
    seed_groups();
    const std::vector<std::string> before = all_groups();
    // Each body fails the shape check: groups or report is missing or not an array, or the body is
    // not JSON. Every one must give kJsonError with nothing journaled.
    const RouteCase cases[] = {
        {"no groups", "/2067", R"({"group": []})", "", kJsonError, {}},
        {"groups an object", "/2067", R"({"groups": {"enable": 3}})", "", kJsonError, {}},
        {"groups a number", "/2067", R"({"groups": 3})", "", kJsonError, {}},
        {"not JSON", "/2067", "{", "", kJsonError, {}},
        {"get, not JSON", "/2066", "x", "", kJsonError, {}},
        {"no report", "/2076", R"({"reports": []})", "", kJsonError, {}},
        {"report an object", "/2076", R"({"report": {"enable": 1}})", "", kJsonError, {}},
        {"report not JSON", "/2076", "[", "", kJsonError, {}},
    };
    check_all(cases);
    // Groups are untouched, and below, no backup row 0 exists. So even bodies that parse as JSON
    // wrote nothing.
    EXPECT_EQ(all_groups(), before);
    EXPECT_FALSE(row_stored("peoplecnt_auto_backup", "", 0));
}

TEST_F(Peoplecnt, GroupsAreReadWithDialogsOnlyWhenAsked) {
    seed_groups();
    // Expected member order of a group entry. keys_of yields a vector, so the comparison also
    // fixes the order the builder emits.
    const std::vector<std::string> group_keys = {"groupid",       "enable",       "stays",
                                                 "liveview_auto_reset", "auto_day", "liveview_font_size",
                                                 "name",          "auto_day_time", "tri_channels",
                                                 "liveview_green_tips", "liveview_red_tips"};
    struct {
        std::string body;
        bool dialog;
    } const cases[] = {{"{}", false}, {R"({"action": 0})", false}, {R"({"action": 1})", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        json_ptr o = reply_of("/2066", c.body);
        ASSERT_TRUE(o);
        EXPECT_EQ(keys_of(o.get()), std::vector<std::string>{"groups"});
        json_object *groups = json_member(o.get(), "groups");
        ASSERT_EQ(json_array_len(groups), 9u);
        for (int g = 0; g < PEOPLECNT_GROUPS; ++g) {
            json_object *e = json_array_at(groups, size_t(g));
            std::vector<std::string> keys = group_keys;
            if (c.dialog)
                keys.push_back("dialog");
            EXPECT_EQ(keys_of(e), keys);
            EXPECT_EQ(jint(e, "groupid"), g);
            EXPECT_EQ(jtext(e, "name"), "group" + std::to_string(g));
            if (c.dialog) {
                // No action rows are stored, yet each dialog still carries its group as chnid.
                EXPECT_EQ(jint(json_member(e, "dialog"), "chnid"), g);
            }
        }
        EXPECT_EQ(jtext(json_array_at(groups, 4), "liveview_red_tips"), "full");
        // Reads of the groups never reach the core service.
        EXPECT_TRUE(core.journal().empty());
    }
}

TEST_F(Peoplecnt, RefusedGroups) {
    // Groups 9 and -1 fall outside the groups, and unparsable bodies are refused too. All give
    // kJsonError before any core request, even when a PTZ table comes along.
    const RouteCase cases[] = {
        {"get 9", "/2069", R"({"groupid": 9})", "", kJsonError, {}},
        {"get -1", "/2069", R"({"groupid": -1})", "", kJsonError, {}},
        {"get, not JSON", "/2069", "{", "", kJsonError, {}},
        {"set 9", "/2070", R"({"groupid": 9, "interval": 3, "ptzParams": [{"acto_ptz_channel": 1}]})", "",
         kJsonError, {}},
        {"set -1", "/2070", R"({"groupid": -1, "interval": 3})", "", kJsonError, {}},
        {"set, not JSON", "/2070", "nope", "", kJsonError, {}},
        {"database 9", "/2071", R"({"groupid": 9})", "", kJsonError, {}},
        {"live view -1", "/2072", R"({"groupid": -1})", "", kJsonError, {}},
        {"live view, not JSON", "/2072", "", "", kJsonError, {}},
    };
    check_all(cases);
    // None of the refused sets created an action row for any group.
    for (int g = 0; g < PEOPLECNT_GROUPS; ++g)
        EXPECT_FALSE(row_stored("peoplecnt_event", "", g)) << "group " << g;
}

TEST_F(Peoplecnt, ResetsSendTheGroup) {
    // Each reset sends its group through le32 and returns the core's answer as res. An absent
    // groupid sends 0. le32_hex(uint32_t(-2)) comes back as res -2, so the answer is read as
    // signed. With no reply, the request is still journaled and the result is kJsonError.
    const RouteCase cases[] = {
        {"database", "/2071", R"({"groupid": 3})", "data=" + le32_hex(1), res(1), {{2291, le32(3)}}},
        {"database, group absent", "/2071", "{}", "", res(0), {{2291, le32(0)}}},
        {"live view", "/2072", R"({"groupid": 8})", "data=" + le32_hex(uint32_t(-2)), res(-2), {{2292, le32(8)}}},
        {"live view, no reply", "/2072", R"({"groupid": 1})", "none", kJsonError, {{2292, le32(1)}}},
    };
    check_all(cases);
}

TEST_F(Peoplecnt, OnlyIntervalWritesTheRecordAndNoSchedule) {
    // interval is the only action key in the body. The record is written and the core gets the
    // group-2 payload.
    check({"interval", "/2070", R"({"groupid": 2, "interval": 11})", "data=" + le32_hex(5), res(5),
           {{2293, group_sent(2)}}});
    peoplecnt_event e = action(2);
    EXPECT_EQ(e.groupid, 2);
    EXPECT_EQ(e.interval, 11);
    EXPECT_TRUE(row_stored("peoplecnt_event", "", 2));
    // None of the four schedule kinds gets a row for group 2, because the body carried no
    // schedule.
    for (const char *kind : {"peoplecnt_audible_schedule", "peoplecnt_email_schedule", "peoplecnt_ptz_schedule",
                             "peoplecnt_wled_schedule"})
        EXPECT_FALSE(row_stored(kind, "", 2)) << kind;
}

TEST_F(Peoplecnt, ThePtzTableAloneWritesTheRecordAsRead) {
    // Nothing to store: the group's record stays unwritten.
    check({"no keys", "/2070", R"({"groupid": 6})", "", res(0), {{2293, group_sent(6)}}});
    EXPECT_FALSE(row_stored("peoplecnt_event", "", 6));

    check({"PTZ only", "/2070",
           R"({"groupid": 6, "ptzChnId": 9, "ptzType": 3,
               "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 1, "acto_ptz_preset": 7}]})",
           "", res(0), {{2293, group_sent(6)}}});
    EXPECT_TRUE(row_stored("peoplecnt_event", "", 6));
    // The stored record equals a zeroed one with only groupid set. The PTZ table alone caused the
    // write without filling any other field.
    peoplecnt_event as_read{};
    as_read.groupid = 6;
    EXPECT_EQ(hex_of(action(6)), hex_of(as_read));
    in_store([&] {
        ptz_params p[EVENT_ENTRIES] = {};
        int count = 0;
        EXPECT_EQ(read_peoplecnt_ptz_params(VODAVED_DB, p, 6, &count), 0);
        EXPECT_EQ(p[0].acto_ptz_channel, 2);
        EXPECT_EQ(p[0].acto_ptz_preset, 7);
        // "ptzChnId" and "ptzType" point nowhere else
        EXPECT_EQ(read_peoplecnt_ptz_params(VODAVED_DB, p, 9, &count), 0);
        EXPECT_EQ(p[0].acto_ptz_channel, 0);
        EXPECT_EQ(read_ptz_params(VODAVED_DB, p, 3, 6, &count), 0);
        EXPECT_EQ(p[0].acto_ptz_channel, 0);
    });
}

TEST_F(Peoplecnt, FullActionIsStoredAndReadBackButThePassword) {
    // Pre-stores a password and an enabled audio file 3. The body's empty password is checked
    // below to leave "kept" in place, and the audio file feeds audioIdMask.
    in_store([&] {
        http_notification_params h{};
        h.chnId = 5;
        set_text(h.password, "kept");
        EXPECT_EQ(write_http_notification_params(VODAVED_DB, &h, kHttpParams), 0);
        audio_file f{};
        f.id = 3;
        f.enable = 1;
        EXPECT_EQ(write_alarm_audio_file(VODAVED_DB, &f), 0);
    });
    // 70 characters, cut to 64 in tri_channels_pic.
    const std::string pic(70, '1');
    // effective is given 03:00-04:00, unlike audible, so the read back shows whether it was stored
    // separately.
    const std::string body = R"({"groupid": 5, "chnid": 2, "enable": 1, "triChannels": "111",
        "effective": )" + schedule_json("03:00", "04:00", 1) +
                             R"(, "audible": )" + schedule_json("01:00", "02:00", 1) +
                             R"(, "email": )" + schedule_json("05:00", "06:00", 2) +
                             R"(, "ptz": )" + schedule_json("07:00", "08:00", 1) +
                             R"(, "white": )" + schedule_json("09:00", "10:00", 1) +
                             R"(, "httpSche": )" + schedule_json("11:00", "12:00", 1) + R"(,
        "whiteInfo": [{"chnid": 2, "mode": 1, "time": 30}],
        "httpParams": {"url": "http://count", "username": "u", "password": ""},
        "triChnAlarms": ["101", "011"], "triAlarms": 6, "interval": 20, "audioId": 3, "email_interval": 3,
        "email_pic_enable": 1, "tri_channels_pic": ")" + pic + R"(", "ptz_interval": 4, "alarmout_interval": 5,
        "white_interval": 7, "http_notification_interval": 8,
        "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 1, "acto_ptz_preset": 3}]})";
    // The core's answer 9 becomes res 9, and the core gets the group-5 payload regardless of the
    // body's chnid 2.
    check({"full action", "/2070", body, "data=" + le32_hex(9), res(9), {{2293, group_sent(5)}}});

    peoplecnt_event e = action(5);
    EXPECT_EQ(e.groupid, 5);
    EXPECT_EQ(e.triAlarms, 6);
    EXPECT_STREQ(e.triChnAlarms[0], "101");
    EXPECT_STREQ(e.triChnAlarms[1], "011");
    EXPECT_EQ(e.interval, 20);
    EXPECT_EQ(e.email_interval, 3);
    EXPECT_EQ(e.ptz_interval, 4);
    EXPECT_EQ(e.alarmout_interval, 5);
    EXPECT_EQ(e.white_interval, 7);
    EXPECT_EQ(e.email_pic_enable, 1);
    // tri_channels_pic keeps 64 characters, like tri_channels in the groups.
    EXPECT_EQ(std::string(e.tri_channels_pic), pic.substr(0, 64));
    EXPECT_EQ(e.audioId, 3);
    EXPECT_EQ(e.http_notification_interval, 8);
    EXPECT_EQ(plan0(read_peoplecnt_audible_schedule, 5), "01:00-02:00/1"); // "effective" is not stored
    EXPECT_EQ(plan0(read_peoplecnt_email_schedule, 5), "05:00-06:00/2");
    EXPECT_EQ(plan0(read_peoplecnt_ptz_schedule, 5), "07:00-08:00/1");
    EXPECT_EQ(plan0(read_peoplecnt_wled_schedule, 5), "09:00-10:00/1");
    EXPECT_FALSE(row_stored("peoplecnt_audible_schedule", "", 2)); // the body's "chnid" is not read
    in_store([&] {
        schedule s{};
        // The HTTP schedule and params live under their own kind names, keyed by group 5.
        EXPECT_EQ(read_http_notification_schedule(VODAVED_DB, &s, kHttpSchedule, 5), 0);
        EXPECT_STREQ(s.days[0].plans[0].startTime, "11:00");
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, kHttpParams, 5), 0);
        EXPECT_STREQ(h.url, "http://count");
        EXPECT_STREQ(h.username, "u");
        // The empty password in the body left the stored one in place.
        EXPECT_STREQ(h.password, "kept");
        whiteled_params w[EVENT_ENTRIES] = {};
        int count = 0;
        EXPECT_EQ(read_peoplecnt_wled_params(VODAVED_DB, w, 5, &count), 0);
        EXPECT_EQ(w[0].chnid, 2);
        EXPECT_EQ(w[0].mode, 1);
        EXPECT_EQ(w[0].time, 30);
    });

    json_ptr a = reply_of("/2069", R"({"groupid": 5})");
    ASSERT_TRUE(a);
    // Single-group read member order. There is no ptzParams, no httpSche and no httpParams here,
    // and audioIdMask comes last.
    EXPECT_EQ(keys_of(a.get()),
              (std::vector<std::string>{"chnid", "triAlarms", "interval", "email_interval", "email_pic_enable",
                                        "tri_channels_pic", "ptz_interval", "alarmout_interval", "white_interval",
                                        "effective", "audible", "email", "ptz", "triChnAlarms", "white",
                                        "whiteInfo", "audioId", "audioIdMask"}));
    // chnid reports the group, 5, not the body's chnid 2.
    EXPECT_EQ(jint(a.get(), "chnid"), 5);
    EXPECT_EQ(jint(a.get(), "triAlarms"), 6);
    EXPECT_EQ(jint(a.get(), "interval"), 20);
    EXPECT_EQ(jint(a.get(), "white_interval"), 7);
    EXPECT_EQ(jtext(a.get(), "tri_channels_pic"), pic.substr(0, 64));
    EXPECT_EQ(jplan0(a.get(), "effective"), "01:00-02:00/1"); // the audible schedule
    EXPECT_EQ(jplan0(a.get(), "audible"), "01:00-02:00/1");
    EXPECT_EQ(jplan0(a.get(), "email"), "05:00-06:00/2");
    EXPECT_EQ(jplan0(a.get(), "white"), "09:00-10:00/1");
    EXPECT_EQ(jplain(json_member(a.get(), "triChnAlarms")), R"(["101","011"])");
    EXPECT_EQ(jint(json_array_at(json_member(a.get(), "whiteInfo"), 0), "time"), 30);
    EXPECT_EQ(jint(a.get(), "audioId"), 3);
    // With only audio file 3 stored, and stored as enabled, the mask reads 8.
    EXPECT_EQ(jint(a.get(), "audioIdMask"), 8);

    json_ptr all = reply_of("/2066", R"({"action": 1})");
    json_object *dialog = json_member(json_array_at(json_member(all.get(), "groups"), 5), "dialog");
    // In the /2066 dialog the PTZ table is the last member, after the fields the single-group read
    // also gives.
    EXPECT_EQ(keys_of(dialog).back(), "ptzParams");
    EXPECT_EQ(jint(json_array_at(json_member(dialog, "ptzParams"), 0), "acto_ptz_preset"), 3);
    EXPECT_EQ(jint(dialog, "interval"), 20);
    // Group 0 has no action row, yet its dialog still gives zeros and an empty ptzParams array.
    json_object *other = json_member(json_array_at(json_member(all.get(), "groups"), 0), "dialog");
    EXPECT_EQ(jint(other, "chnid"), 0);
    EXPECT_EQ(jint(other, "interval"), 0);
    EXPECT_EQ(jplain(json_member(other, "ptzParams")), "[]");
}

TEST_F(Peoplecnt, ReportBackupsAreSetByPositionAndReadBack) {
    // Seeds every report type with known texts so the later two-entry write can be seen keeping
    // them.
    in_store([&] {
        for (int i = 0; i < PEOPLECNT_REPORT_TYPES; ++i) {
            peoplecnt_auto_backup b{};
            b.reportType = i;
            b.enable = 1;
            b.fileFormat = 2;
            set_text(b.triChannels, "11");
            set_text(b.triGroups, "1");
            set_text(b.backupTime, "23:00");
            EXPECT_EQ(write_peoplecnt_auto_backup(VODAVED_DB, &b, i), 0);
        }
    });
    // Snapshots rows 2 and 3, which the two-entry body must leave exactly as they were.
    const peoplecnt_auto_backup kept2 = backup(2), kept3 = backup(3);
    const std::string mask(70, '1'), groups(20, '1'), time(40, 't');
    // Position, not reportType, picks the row: reportType 9 lands in row 0. Texts are cut to 64,
    // 16 and 31 characters. The core gets code 1423 with an empty payload.
    check({"two reports", "/2076",
           R"({"report": [{"reportType": 9, "enable": 0, "triChannels": ")" + mask + R"(", "triGroups": ")" +
               groups + R"(", "stayLengthType": 1, "stayLengthValue": 30, "backupDay": 2, "backupTime": ")" + time +
               R"(", "fileFormat": 1, "timeRange": 3, "backupTo": 1, "lineMask": 5},
                          {"enable": 1}]})",
           "", res(0), {{1423, ""}}});
    peoplecnt_auto_backup b0 = backup(0), b1 = backup(1);
    EXPECT_EQ(b0.reportType, 9);
    EXPECT_EQ(std::string(b0.triChannels), mask.substr(0, 64));
    EXPECT_EQ(std::string(b0.triGroups), groups.substr(0, 16));
    EXPECT_EQ(std::string(b0.backupTime), time.substr(0, 31));
    EXPECT_EQ(b0.lineMask, 5);
    // The second entry gave only enable. Every other number became 0 while the texts stayed.
    EXPECT_EQ(b1.reportType, 0); // absent numbers give 0
    EXPECT_EQ(b1.fileFormat, 0);
    EXPECT_EQ(b1.enable, 1);
    EXPECT_STREQ(b1.triChannels, "11"); // absent texts keep theirs
    EXPECT_STREQ(b1.backupTime, "23:00");
    EXPECT_EQ(hex_of(backup(2)), hex_of(kept2));
    EXPECT_EQ(hex_of(backup(3)), hex_of(kept3));

    // The /2075 read ignores its body, even one that is not JSON, and sends nothing to the core.
    core.clear_journal();
    auto r = post("/2075", "not even JSON");
    // Rows appear in position order with their stored reportType, followed by email 1.
    EXPECT_EQ(r.out,
              kJson + R"({ "report": [ )"
                      R"({ "reportType": 9, "enable": 0, "triChannels": ")" + mask.substr(0, 64) +
                      R"(", "triGroups": ")" + groups.substr(0, 16) +
                      R"(", "stayLengthType": 1, "stayLengthValue": 30, "backupDay": 2, "backupTime": ")" +
                      time.substr(0, 31) +
                      R"(", "fileFormat": 1, "timeRange": 3, "backupTo": 1, "lineMask": 5 }, )"
                      R"({ "reportType": 0, "enable": 1, "triChannels": "11", "triGroups": "1", "stayLengthType": 0, )"
                      R"("stayLengthValue": 0, "backupDay": 0, "backupTime": "23:00", "fileFormat": 0, "timeRange": 0, )"
                      R"("backupTo": 0, "lineMask": 0 }, )"
                      R"({ "reportType": 2, "enable": 1, "triChannels": "11", "triGroups": "1", "stayLengthType": 0, )"
                      R"("stayLengthValue": 0, "backupDay": 0, "backupTime": "23:00", "fileFormat": 2, "timeRange": 0, )"
                      R"("backupTo": 0, "lineMask": 0 }, )"
                      R"({ "reportType": 3, "enable": 1, "triChannels": "11", "triGroups": "1", "stayLengthType": 0, )"
                      R"("stayLengthValue": 0, "backupDay": 0, "backupTime": "23:00", "fileFormat": 2, "timeRange": 0, )"
                      R"("backupTo": 0, "lineMask": 0 } ], "email": 1 })");
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(Peoplecnt, AnEmptyStoreReadsAsZeroedRecords) {
    // With nothing stored, the reply still has four report rows, all zero or empty, and email 1.
    json_ptr o = reply_of("/2075", "");
    ASSERT_TRUE(o);
    EXPECT_EQ(jint(o.get(), "email"), 1);
    json_object *report = json_member(o.get(), "report");
    ASSERT_EQ(json_array_len(report), 4u);
    EXPECT_EQ(jplain(json_array_at(report, 3)),
              R"({"reportType":0,"enable":0,"triChannels":"","triGroups":"","stayLengthType":0,"stayLengthValue":0,)"
              R"("backupDay":0,"backupTime":"","fileFormat":0,"timeRange":0,"backupTo":0,"lineMask":0})");
    json_ptr a = reply_of("/2069", "{}");
    ASSERT_TRUE(a);
    EXPECT_EQ(jint(a.get(), "chnid"), 0);
    // triChnAlarms gives two empty strings and whiteInfo an empty array when no action row exists.
    EXPECT_EQ(jplain(json_member(a.get(), "triChnAlarms")), R"(["",""])");
    EXPECT_EQ(jplain(json_member(a.get(), "whiteInfo")), "[]");
    // A schedule reads as eight day entries.
    EXPECT_EQ(json_array_len(json_member(a.get(), "audible")), 8u);
}

// The builders' immediate answers, measured against a wait long enough to
// tell them apart, and the time-out replies; what was stored stays stored.
TEST_F(Peoplecnt, ShortRepliesAndTimeOuts) {
    // at_once marks cases whose scripted answer comes immediately; the others wait for the
    // time-out.
    struct Case {
        std::string what, path, body;
        int32_t code;
        std::string script, reply;
        bool at_once;
    } const cases[] = {
        {"groups, 2 bytes", "/2067", R"({"groups": [{"name": "a"}]})", 2290, "zero=2", kJsonError, true},
        {"database, 3 bytes", "/2071", R"({"groupid": 1})", 2291, "zero=3", kJsonError, true},
        {"live view, 1 byte", "/2072", R"({"groupid": 1})", 2292, "zero=1", kJsonError, true},
        {"actions, 2 bytes", "/2070", R"({"groupid": 1, "interval": 4})", 2293, "zero=2", kJsonError, true},
        {"backup, 1 byte", "/2076", R"({"report": [{"enable": 1}]})", 1423, "zero=1", res(0), true},
        {"backup, 9 bytes", "/2076", R"({"report": []})", 1423, "data=010203040506070809", res(0), true},
        {"backup, no data", "/2076", R"({"report": []})", 1423, "null", kJsonError, false},
        {"groups, no reply", "/2067", R"({"groups": [{}, {"name": "b"}]})", 2290, "none", kJsonError, false},
        {"actions, no reply", "/2070", R"({"groupid": 3, "audioId": 2})", 2293, "none", kJsonError, false},
    };
    // Backup answers of 1 or 9 bytes still give res 0, while the other routes' short answers give
    // kJsonError. A backup with no data, and any missing reply, give kJsonError after the wait.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core.clear_journal();
        // Scripts the core answer described by each case's name: a short payload, no data or no
        // reply.
        core.script(c.code, c.script);
        // A 40 s wait: an immediate answer comes well within it.
        auto start = std::chrono::steady_clock::now();
        // NVR_TIME_SCALE 0.01 applies only to the waiting cases: 40 s times 0.01 is 400 ms, which
        // clears the 350 ms floor checked below.
        auto r = run({.method = "POST", .path = c.path, .body = c.body, .content_type = "application/json",
                      .cookie = cookie, .env = {{"NVR_TIME_SCALE", c.at_once ? "1" : "0.01"}}});
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Removed straight away so the script does not carry into the next case.
        core.remove_script(c.code);
        EXPECT_EQ(r.out, c.reply);
        if (c.at_once) {
            // An immediate answer must take under 20 s, half the unscaled 40 s wait.
            EXPECT_LT(ms, 20000.0);
        } else {
            EXPECT_GE(ms, 350.0);
        }
        // Exactly one request per case, whether the reply was short, empty or missing.
        EXPECT_EQ(codes_of(core.journal()), std::vector<int32_t>{c.code});
    }
    // The writes made before each failed request stay stored, even though every one of those
    // replies was an error.
    EXPECT_STREQ(group(0).name, "a");
    EXPECT_STREQ(group(1).name, "b");
    EXPECT_EQ(action(1).interval, 4);
    EXPECT_EQ(action(3).audioId, 2);
    EXPECT_EQ(backup(0).enable, 1);
}
} // namespace

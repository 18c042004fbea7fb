// Regional people counting: the camera's record sent and shown, the actions of
// each region stored per channel and region and copied to the copy list.
#include "camdet_test.h"
#include "camdet_records.h"
#include "video_store.h"

#include <cstring>
#include <memory>

namespace {

// Checks regional people counting through its set route /6097 and its read route /6096. The set
// builds the camera record from the body and sends it. For each element of "action", it writes the
// region with the same index to the store, and repeats every write for each channel in copyChn.
// The read asks the camera for its record and joins it with the stored actions of the four
// regions. Each fixture helper opens the store through in_store to read or seed one kind of row:
// smart events, schedules, HTTP parameters, white-light entries and PTZ entries. The table names
// below are the region 0 and region 1 tables passed by name.
const char kWhite0[] = "regional_pcnt_whiteled_params";
const char kWhite1[] = "regional_pcnt1_whiteled_params";
const char kHttp0[] = "regional_pcnt_http_notification_params";
const char kHttp1[] = "regional_pcnt1_http_notification_params";

// Seven camera-side days of ten [start, end] segments, "HH:0s"-"HH:5s" for day d, segment s.
std::string camera_week() {
    std::string days = "[";
    for (int d = 0; d < 7; ++d) {
        days += d ? ",[" : "[";
        for (int s = 0; s < 10; ++s) {
            char seg[40];
            std::snprintf(seg, sizeof seg, "%s[\"%02d:0%d\",\"%02d:5%d\"]", s ? "," : "", d, s, d, s);
            days += seg;
        }
        days += "]";
    }
    return days + "]";
}

class PcntRegional : public CamdetTest {
protected:
    smart_event event(int c, int r) {
        return in_store([&] {
            smart_event e{};
            EXPECT_EQ(read_regional_pcnt_event(VODAVED_DB, &e, c, r), 0);
            return e;
        });
    }
    // Writes only chnid and interval; every other field of the event is zero.
    void put_event(int c, int r, int interval) {
        in_store([&] {
            smart_event e{};
            e.chnid = c;
            e.interval = interval;
            EXPECT_EQ(write_regional_pcnt_event(VODAVED_DB, &e, r), 0);
        });
    }
    // Plan 0's start of a stored schedule.
    std::string start(int (*read)(const char *, schedule *, const event_chn_key *), int c, int r) {
        return in_store([&] {
            auto s = std::make_unique<schedule>();
            const event_chn_key k{c, r};
            EXPECT_EQ(read(VODAVED_DB, s.get(), &k), 0);
            return std::string(s->days[0].plans[0].startTime);
        });
    }
    // Writes a zeroed schedule with only day 0, plan 0's start set.
    void put_schedule(int (*write)(const char *, const schedule *, const event_chn_key *), int c, int r,
                      const char *start) {
        in_store([&] {
            auto s = std::make_unique<schedule>();
            std::memset(s.get(), 0, sizeof *s);
            std::snprintf(s->days[0].plans[0].startTime, 32, "%s", start);
            const event_chn_key k{c, r};
            EXPECT_EQ(write(VODAVED_DB, s.get(), &k), 0);
        });
    }
    // The read's result is not checked, so a channel without a row gives zeroed parameters.
    http_notification_params http(const char *table, int c) {
        return in_store([&] {
            http_notification_params h{};
            read_http_notification_params(VODAVED_DB, &h, table, c);
            return h;
        });
    }
    void put_http(const char *table, int c, const char *url, const char *password) {
        in_store([&] {
            http_notification_params h{};
            h.chnId = c;
            std::snprintf(h.url, sizeof h.url, "%s", url);
            std::snprintf(h.password, sizeof h.password, "%s", password);
            EXPECT_EQ(write_http_notification_params(VODAVED_DB, &h, table), 0);
        });
    }
    // Entry 0 of a stored white-light area as "chnid/mode/time" ("" when none is stored).
    std::string white0(const char *table, int c) {
        return in_store([&] {
            whiteled_params e[EVENT_ENTRIES];
            event_table_ref ref{};
            ref.id = c;
            std::snprintf(ref.name, sizeof ref.name, "%s", table);
            int count = 0;
            read_whiteled_params(VODAVED_DB, e, &ref, &count);
            return count ? std::to_string(e[0].chnid) + "/" + std::to_string(e[0].mode) + "/" +
                               std::to_string(e[0].time)
                         : std::string();
        });
    }
    // acto_ptz_channel of entry 0 of PTZ table `type` of channel c.
    int ptz0(int type, int c) {
        return in_store([&] {
            ptz_params p[EVENT_ENTRIES];
            int count = 0;
            read_ptz_params(VODAVED_DB, p, type, c, &count);
            return p[0].acto_ptz_channel;
        });
    }
    // Like PcntLine::sent(), but it also fails the test when the journaled data's size differs
    // from the record's.
    std::unique_ptr<regional_pcnt_info> sent_record() {
        auto rec = std::make_unique<regional_pcnt_info>();
        std::memset(rec.get(), 0, sizeof *rec);
        auto j = core.journal(REQUEST_SET_IPC_REGIONAL_PCNT);
        EXPECT_EQ(j.size(), 1u);
        if (!j.empty()) {
            EXPECT_EQ(j[0].data.size(), sizeof *rec);
            if (j[0].data.size() == sizeof *rec)
                std::memcpy(rec.get(), j[0].data.data(), sizeof *rec);
        }
        return rec;
    }
};

TEST_F(PcntRegional, SetSendsTheCameraRecordBuiltFromTheBody) {
    core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=00000000");
    const std::string copy = chn_text({3, 5});
    // The regional array mixes a full element, an element with only enable, a null and an element
    // with only polygonY. The body's "result" key does not reach the record.
    const std::string body = R"({"chnid": 2, "sensitivity": 4, "minObjX": 11, "minObjY": 12, "minObjWidth": 13,
        "minObjHeight": 14, "maxObjX": 15, "maxObjY": 16, "maxObjWidth": 17, "maxObjHeight": 18,
        "copyChn": ")" + copy + R"(", "result": 9,
        "regional": [{"enable": 1, "polygonX": ")" + std::string(70, 'x') + R"(", "polygonY": "1,2,3",
                      "maxStayEnable": 1, "maxStayValue": 20, "minStayEnable": 1, "minStayValue": 2,
                      "maxStayTimeEnable": 1, "maxStayTimeValue": 300},
                     {"enable": 1}, null, {"polygonY": "9"}],
        "effective": )" + camera_week() + "}";
    // The reply is JSON text with a "res" key, taken from the camera's answer.
    EXPECT_EQ(post("/6097", body).out, kJson + R"({ "res": 0 })");

    auto want = std::make_unique<regional_pcnt_info>();
    std::memset(want.get(), 0, sizeof *want);
    regional_pcnt_info &w = *want;
    w.chnid = 2;
    w.sensitivity = 4;
    w.minObjX = 11;
    w.minObjY = 12;
    w.minObjWidth = 13;
    w.minObjHeight = 14;
    w.maxObjX = 15;
    w.maxObjY = 16;
    w.maxObjWidth = 17;
    w.maxObjHeight = 18;
    // polygonX arrives cut from 70 characters to the first 63. The null element at index 2 stays
    // zero, while index 3 after it is still read: unlike "action", the regional array does not
    // stop at a null.
    w.regional[0] = {1, {}, {}, 1, 20, 1, 2, 1, 300};
    std::memset(w.regional[0].polygonX, 'x', 63);
    std::strcpy(w.regional[0].polygonY, "1,2,3");
    w.regional[1].enable = 1;
    std::strcpy(w.regional[3].polygonY, "9");
    std::strcpy(w.copyChn, copy.c_str());
    // Every one of the seven days reaches the camera with wholedayEnable set and its ten segments
    // copied in order.
    for (int d = 0; d < 7; ++d) {
        w.effective.days[d].wholedayEnable = 1;
        for (int s = 0; s < 10; ++s) {
            std::snprintf(w.effective.days[d].plans[s].startTime, 32, "%02d:0%d", d, s);
            std::snprintf(w.effective.days[d].plans[s].endTime, 32, "%02d:5%d", d, s);
        }
    }
    auto got = sent_record();
    EXPECT_EQ(hex_of(*got), hex_of(w));
    // The record has an eighth day, which stays zero.
    EXPECT_EQ(got->effective.days[7].wholedayEnable, 0);

    // Without a body's keys every field travels as 0.
    core.clear_journal();
    core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=01000000"); // the camera refuses
    // An empty object sends an all-zero record, and the camera's refusal comes back as res 1.
    EXPECT_EQ(post("/6097", "{}").out, kJson + R"({ "res": 1 })");
    auto zero = std::make_unique<regional_pcnt_info>();
    std::memset(zero.get(), 0, sizeof *zero);
    EXPECT_EQ(hex_of(*sent_record()), hex_of(*zero));
}

TEST_F(PcntRegional, RegionActionsAreStoredAndCopiedItemByItem) {
    // The seeds test what a set leaves alone: region 2's event, channel 5's region 1 audible
    // schedule, and channel 2's HTTP password.
    put_event(2, 2, 77);                                      // region 2 is not in the body
    put_schedule(write_regional_pcnt_audible_schedule, 5, 1, "05:00"); // region 1 writes no schedule
    put_http(kHttp0, 2, "old", "keep");

    const std::string element0 = R"({"enable": 1, "effective": )" + schedule_json("00:10", "00:20", 1) +
                                 R"(, "ptzChnId": 7, "ptzType": 1,
        "audible": )" + schedule_json("01:00", "01:30", 1) + R"(, "interval": 5, "audioId": 3,
        "email": )" + schedule_json("02:00", "02:30", 1) + R"(, "email_interval": 6, "email_pic_enable": 1,
        "tri_channels_pic": "0101",
        "ptz": )" + schedule_json("03:00", "03:30", 1) + R"(, "ptz_interval": 7,
        "ptzParams": [{"acto_ptz_channel": 4, "acto_ptz_type": 1, "acto_ptz_preset": 2}],
        "white": )" + schedule_json("04:00", "04:30", 1) + R"(, "white_interval": 8,
        "whiteInfo": [{"chnid": 2, "mode": 1, "time": 30}],
        "httpSche": )" + schedule_json("06:00", "06:30", 1) + R"(,
        "httpParams": {"url": "http://h/x", "username": "u", "password": ""},
        "http_notification_interval": 10, "triChnAlarms": ["11", "01"], "alarmout_interval": 12, "triAlarms": 3,
        "triChannels": "0110"})";
    core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=00000000");
    const std::string body = R"({"chnid": 2, "copyChn": ")" + chn_text({3, 5}) + R"(", "action": [)" + element0 +
                             R"(, {"interval": 9}]})";
    ASSERT_EQ(post("/6097", body).out, kJson + R"({ "res": 0 })");

    for (int c : {2, 3, 5}) {
        SCOPED_TRACE(c);
        // Each channel, copies included, holds region 0's event under its own chnid. The expected
        // mask 6 comes from triChannels "0110".
        const smart_event e = event(c, 0);
        EXPECT_EQ(e.chnid, c);
        EXPECT_EQ(e.enable, 0); // not a region action key
        EXPECT_EQ((std::vector<int>{e.interval, e.audioId, e.email_interval, e.email_pic_enable, e.ptz_interval,
                                    e.white_interval, e.http_notification_interval, e.alarmout_interval,
                                    e.triAlarms, int(e.tri_channels_mask)}),
                  (std::vector<int>{5, 3, 6, 1, 7, 8, 10, 12, 3, 6}));
        EXPECT_STREQ(e.tri_channels_pic, "0101");
        EXPECT_STREQ(e.triChannels, "0110");
        EXPECT_STREQ(e.triChnAlarms[0], "11");
        EXPECT_STREQ(e.triChnAlarms[1], "01");
        EXPECT_EQ((std::vector<std::string>{start(read_regional_pcnt_audible_schedule, c, 0),
                                            start(read_regional_pcnt_email_schedule, c, 0),
                                            start(read_regional_pcnt_ptz_schedule, c, 0),
                                            start(read_regional_pcnt_white_schedule, c, 0),
                                            start(read_regional_pcnt_http_schedule, c, 0)}),
                  (std::vector<std::string>{"01:00", "02:00", "03:00", "04:00", "06:00"}));
        EXPECT_EQ(white0(kWhite0, c), "2/1/30");
        const http_notification_params h = http(kHttp0, c);
        EXPECT_STREQ(h.url, "http://h/x");
        // Channels 3 and 5 had no stored password, yet they show "keep" as well: the copies take
        // channel 2's record after the empty password kept the stored one.
        EXPECT_STREQ(h.password, "keep"); // an empty password keeps the stored one
        // Region 0's ptzParams go to table 22 only; table 23 stays empty.
        EXPECT_EQ(ptz0(22, c), 4);
        EXPECT_EQ(ptz0(23, c), 0);

        // Region 1's element only has "interval": its record is written and
        // copied whole, nothing else of region 1 is.
        const smart_event e1 = event(c, 1);
        EXPECT_EQ(e1.chnid, c);
        EXPECT_EQ(e1.interval, 9);
        EXPECT_STREQ(e1.triChannels, "");
        // Only channel 5 had a region 1 audible schedule seeded, and it survives because region
        // 1's element writes no schedules.
        EXPECT_EQ(start(read_regional_pcnt_audible_schedule, c, 1), c == 5 ? "05:00" : "");
        EXPECT_EQ(white0(kWhite1, c), "");
    }
    // The "white" schedule is the region's own, not a white-light schedule
    // table; "ptzChnId" and "ptzType" point nowhere else.
    EXPECT_EQ(ptz0(1, 7), 0);
    EXPECT_EQ(ptz0(22, 7), 0);
    // Region 2 of channel 2 keeps its seeded 77, because the action array had two elements.
    EXPECT_EQ(event(2, 2).interval, 77);
    EXPECT_EQ(event(3, 2).chnid, 3); // never written: a zero record
    EXPECT_EQ(event(3, 2).interval, 0);
    EXPECT_EQ(event(4, 0).interval, 0); // not in the copy list

    // An HTTP password given replaces the stored one, for the copies too.
    core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=00000000");
    ASSERT_EQ(post("/6097", R"({"chnid": 2, "copyChn": ")" + chn_text({3}) +
                                R"(", "action": [{"httpParams": {"url": "v", "password": "new"}}]})")
                  .out,
              kJson + R"({ "res": 0 })");
    for (int c : {2, 3}) {
        EXPECT_STREQ(http(kHttp0, c).password, "new") << c;
        EXPECT_EQ(event(c, 0).interval, 5) << c; // the record, rewritten, keeps its values
    }
    // Channel 5 is not in this copy list, so it keeps the old password.
    EXPECT_STREQ(http(kHttp0, 5).password, "keep");
}

TEST_F(PcntRegional, ActionArrayAndCopyListBoundWhatIsWritten) {
    struct Case {
        const char *name, *action;
        std::string copy;
        // The expected intervals start as seeds of 99 on channel 1 and 88 on channel 6; a region
        // whose value changes was written.
        std::vector<int> own, copied; // intervals of regions 0..3 on channel 1 and on channel 6
    } cases[] = {
        {"five elements", R"([{"interval": 1}, {"interval": 2}, {"interval": 3}, {"interval": 4}, {"interval": 5}])",
         chn_text({6}), {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"a null element ends the loop", R"([{"interval": 1}, null, {"interval": 3}])", chn_text({6}),
         {1, 99, 99, 99}, {1, 88, 88, 88}},
        {"an element without keys still copies the record", "[{}]", chn_text({6}), {99, 99, 99, 99},
         {99, 88, 88, 88}},
        {"an empty copy list", R"([{"interval": 1}, {}])", "", {1, 99, 99, 99}, {88, 88, 88, 88}},
        {"no actions", "[]", chn_text({6}), {99, 99, 99, 99}, {88, 88, 88, 88}},
        {"not an array", R"({"interval": 1})", chn_text({6}), {99, 99, 99, 99}, {88, 88, 88, 88}},
    };
    // Each case reseeds all regions of both channels, so no case sees the writes of the one
    // before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int r = 0; r < PCNT_REGIONS; ++r) {
            put_event(1, r, 99);
            put_event(6, r, 88);
        }
        core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=00000000");
        EXPECT_EQ(post("/6097", R"({"chnid": 1, "copyChn": ")" + c.copy + R"(", "action": )" + c.action + "}").out,
                  kJson + R"({ "res": 0 })");
        std::vector<int> own, copied;
        for (int r = 0; r < PCNT_REGIONS; ++r) {
            own.push_back(event(1, r).interval);
            copied.push_back(event(6, r).interval);
        }
        EXPECT_EQ(own, c.own);
        EXPECT_EQ(copied, c.copied);
    }
}

TEST_F(PcntRegional, ReadMergesTheCameraRecordWithTheStoredActions) {
    // Region 1 of channel 3 has stored actions; the others have none.
    in_store([&] {
        smart_event e{};
        e.chnid = 3;
        e.interval = 21;
        e.audioId = 4;
        e.ptz_interval = 6;
        std::strcpy(e.triChannels, "01");
        std::strcpy(e.triChnAlarms[0], "1");
        std::strcpy(e.tri_channels_pic, "001");
        EXPECT_EQ(write_regional_pcnt_event(VODAVED_DB, &e, 1), 0);
        whiteled_params w[EVENT_ENTRIES] = {};
        // The reply shows this entry as chnid 5, mode 1, time 60 under region 1's whiteInfo.
        w[0] = {3, 5, 1, 60};
        EXPECT_EQ(write_whiteled_params_all(VODAVED_DB, w, kWhite1, 3), 0);
        ptz_params p[EVENT_ENTRIES] = {};
        p[0].id = 3;
        p[0].acto_ptz_channel = 2;
        p[0].acto_ptz_preset = 8;
        // The reply shows table 23's entry as region 1's ptzParams.
        EXPECT_EQ(write_ptz_params_all(VODAVED_DB, p, 23, 3), 0);
    });
    put_schedule(write_regional_pcnt_audible_schedule, 3, 1, "07:00");
    put_schedule(write_regional_pcnt_http_schedule, 3, 1, "08:00");
    put_http(kHttp1, 3, "http://cam", "secret");

    auto cam = std::make_unique<regional_pcnt_info>();
    std::memset(cam.get(), 0, sizeof *cam);
    cam->chnid = 3;
    cam->sensitivity = 5;
    cam->maxObjHeight = 40;
    // Region 0's geometry in the camera record; its stay values come back under their names in the
    // reply.
    cam->regional[0] = {1, "10,20", "30,40", 1, 7, 0, 0, 1, 90};
    std::strcpy(cam->copyChn, "1111"); // not shown
    for (int d = 0; d < 7; ++d)
        cam->effective.days[d].wholedayEnable = d == 0;
    std::strcpy(cam->effective.days[0].plans[0].startTime, "08:00");
    std::strcpy(cam->effective.days[0].plans[0].endTime, "09:00");
    std::strcpy(cam->effective.days[1].plans[0].startTime, "10:00"); // day 1 is off: shown empty
    core.script(REQUEST_GET_IPC_REGIONAL_PCNT, "data=" + hex_of(*cam));

    auto r = reply_json(post("/6096", R"({"chnid": 3})"));
    ASSERT_TRUE(r);
    // The read request carries only the channel, as 4 little-endian bytes.
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_REGIONAL_PCNT).at(0).data, le32(3));
    json_object *j = r.get();
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"result", "chnid", "sensitivity", "minObjX", "minObjY",
                                                     "minObjWidth", "minObjHeight", "maxObjX", "maxObjY",
                                                     "maxObjWidth", "maxObjHeight", "regional", "effective",
                                                     "action"}));
    EXPECT_EQ((std::vector<int>{jint(j, "chnid"), jint(j, "sensitivity"), jint(j, "maxObjHeight")}),
              (std::vector<int>{3, 5, 40}));

    json_object *regional = json_member(j, "regional");
    ASSERT_EQ(json_array_len(regional), 4u);
    EXPECT_EQ(jplain(json_array_at(regional, 0)),
              R"({"enable":1,"polygonX":"10,20","polygonY":"30,40","maxStayEnable":1,"maxStayValue":7,)"
              R"("minStayEnable":0,"minStayValue":0,"maxStayTimeEnable":1,"maxStayTimeValue":90})");

    json_object *eff = json_member(j, "effective");
    // "effective" is shown as eight day arrays, and the eighth holds 12 plans, all empty.
    ASSERT_EQ(json_array_len(eff), 8u);
    EXPECT_EQ(json_array_len(json_array_at(eff, 7)), 12u);
    EXPECT_EQ(jplain(json_array_at(json_array_at(eff, 0), 0)), R"({"startTime":"08:00","endTime":"09:00"})");
    EXPECT_EQ(jplain(json_array_at(json_array_at(eff, 1), 0)), R"({"startTime":"","endTime":""})");
    EXPECT_EQ(jplain(json_array_at(json_array_at(eff, 7), 11)), R"({"startTime":"","endTime":""})");

    json_object *actions = json_member(j, "action");
    ASSERT_EQ(json_array_len(actions), 4u);
    const std::vector<std::string> action_keys{
        "audible",   "interval",   "audioId",         "email",    "email_interval", "email_pic_enable",
        "tri_channels_pic", "ptz", "ptz_interval",    "ptzParams", "white",         "whiteInfo",
        "white_interval", "httpSche", "httpParams",   "http_notification_interval", "alarmout_interval",
        "triAlarms", "triChannels", "triChnAlarms"};
    // Every action, whether stored or not, has the same keys in the same order.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(keys_of(json_array_at(actions, i)), action_keys) << i;

    json_object *a1 = json_array_at(actions, 1);
    EXPECT_EQ((std::vector<int>{jint(a1, "interval"), jint(a1, "audioId"), jint(a1, "ptz_interval")}),
              (std::vector<int>{21, 4, 6}));
    EXPECT_EQ(jtext(a1, "triChannels"), "01");
    EXPECT_EQ(jtext(a1, "tri_channels_pic"), "001");
    EXPECT_EQ(jplain(json_member(a1, "triChnAlarms")), R"(["1",""])");
    // The summary reads start-end/flag: only the start was seeded, so the end is empty and the
    // flag is 0.
    EXPECT_EQ(jplan0(a1, "audible"), "07:00-/0");
    EXPECT_EQ(jplan0(a1, "httpSche"), "08:00-/0");
    EXPECT_EQ(jplan0(a1, "email"), "-/0");
    EXPECT_EQ(jplain(json_member(a1, "whiteInfo")), R"([{"chnid":5,"mode":1,"time":60}])"); // region 1's table
    EXPECT_EQ(jplain(json_member(a1, "ptzParams")),
              R"([{"acto_ptz_channel":2,"acto_ptz_type":0,"acto_ptz_preset":8,"acto_ptz_patrol":0}])");
    EXPECT_EQ(jplain(json_member(a1, "httpParams")),
              R"({"chnId":3,"url":"http:\/\/cam","username":"","password":""})"); // never the stored password

    // A region without stored actions shows zeros, empty texts and empty schedules.
    json_object *a0 = json_array_at(actions, 0);
    EXPECT_EQ(jint(a0, "interval"), 0);
    EXPECT_EQ(jtext(a0, "triChannels"), "");
    EXPECT_EQ(jplain(json_member(a0, "triChnAlarms")), R"(["",""])");
    EXPECT_EQ(jplan0(a0, "audible"), "-/0");
    EXPECT_EQ(jplain(json_member(a0, "ptzParams")), "[]");
    EXPECT_EQ(jplain(json_member(a0, "whiteInfo")), "[]");
    EXPECT_EQ(jtext(json_member(a0, "httpParams"), "url"), "");
}

TEST_F(PcntRegional, RefusalsAndTimeOuts) {
    for (const char *body : {R"({"chnid": 64})", R"({"chnid": -1})"})
        EXPECT_EQ(post("/6096", body).out, kJsonError) << body;
    // For bodies that are not JSON, the read prints nothing, while the set below answers the JSON
    // error.
    for (const char *body : {"x", ""})
        EXPECT_EQ(post("/6096", body).out, "") << body;
    const std::string refused = R"({"chnid": 64, "copyChn": ")" + chn_text({0, 1}) + R"(",
        "action": [{"interval": 5, "audible": )" + schedule_json("01:00", "02:00", 1) + "}]}";
    for (const std::string &body : {refused, std::string(R"({"chnid": -1, "action": [{"interval": 5}]})"),
                                    std::string("x"), std::string("")})
        EXPECT_EQ(post("/6097", body).out, kJsonError) << body;
    // Refusal comes before any store write: the copy channels 0 and 1 get neither the event nor
    // the schedule.
    EXPECT_TRUE(core.journal().empty());
    for (int c : {0, 1}) {
        EXPECT_EQ(event(c, 0).interval, 0) << c;
        EXPECT_EQ(start(read_regional_pcnt_audible_schedule, c, 0), "") << c;
    }

    // No reply, a reply shorter than the record, and a record of a channel the
    // recorder does not have all answer the JSON error.
    auto far = std::make_unique<regional_pcnt_info>();
    std::memset(far.get(), 0, sizeof *far);
    far->chnid = 64;
    const struct {
        std::string script;
        bool answered;
    } replies[] = {{"none", false}, {"short=26911", false}, {"data=" + hex_of(*far), true}};
    for (const auto &c : replies) {
        core.script(REQUEST_GET_IPC_REGIONAL_PCNT, c.script);
        EXPECT_EQ((c.answered ? post("/6096", "{}") : post_unanswered("/6096", "{}")).out, kJsonError)
            << c.script.substr(0, 12);
    }
    // The first read request journaled came from the "{}" body, since the refused requests above
    // sent nothing, and it asks for channel 0.
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_REGIONAL_PCNT).at(0).data, le32(0)); // no "chnid": channel 0

    // The region actions are stored before the camera is asked and stay
    // after a time-out.
    for (const char *script : {"none", "short=3"}) {
        core.script(REQUEST_SET_IPC_REGIONAL_PCNT, script);
        EXPECT_EQ(post_unanswered("/6097", R"({"chnid": 1, "action": [{"interval": 5}]})").out, kJsonError) << script;
        EXPECT_EQ(event(1, 0).interval, 5);
    }
}

} // namespace

// Camera-side detections as a browser reaches them: webcgi behind the web server,
// driven by curl, with coresvc scripting the camera's records and a store
// made by the store tools. A logged-in user sets and reads a camera's alarm
// input and audio alarm, reads its motion map and fisheye modes, sets a
// fisheye mode and the privacy-mask edit, sets and reads line people
// counting, and sets and reads regional people counting with the actions of
// its regions.
#include "camdet_records.h"
#include "coresvc_fixture.h"
#include "event_store.h"
#include "event_test.h"
#include "json_ptr.h"
#include "web_server.h"
#include "module_test.h"

#include "fsutil.h"
#include "video_store.h"

#include <unistd.h>

#include <cstring>
#include <memory>

namespace {
// Drives the detection routes end to end through the real web server and the curl program. Each
// test gets a fresh root holding a store made by the built store tools and an admin account, with
// the coresvc double and the web server running webcgi on it. A test scripts each camera reply
// with core.script before the request that needs it, then checks the HTTP reply, the store rows
// and the requests that coresvc journaled. Store reads sit inside ScopedRootEnv scopes and end
// with vdb_close_all, so webcgi's next request finds the store free.
#define CURL_PROGRAM "/usr/bin/curl"

const char kSecretMd5[] = "5eb65d433a752f20d1da4eb86c784c8a"; // "secret"

// Parses the text and prints it back in json-c's default form, so two JSON texts compare equal
// whatever their spacing, though key order still counts. Text that does not parse comes back
// prefixed with "not JSON: ", so a broken body shows itself in the failure message instead of
// comparing equal.
std::string spaced(const std::string &json) {
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}

class CamdetBehindTheWebServer : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root, false};
    WebServer server;

    // Each step asserts, so a missing curl, a failing store tool or a failed start ends the test
    // before any request is sent. The admin password goes in on standard input rather than on the
    // command line.
    void SetUp() override {
        ASSERT_EQ(access(CURL_PROGRAM, X_OK), 0) << CURL_PROGRAM " is missing: install the curl package";
        EnvMap env{{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}};
        auto r = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, env, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run_process(built_program("webcgi/admin/nvr-store-user"), {"add-admin", "admin", "-"}, env, "secret\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(core.start());
        std::string error;
        // NVR_TIME_SCALE shrinks webcgi's waits for the camera, as in the CamdetTest routes, whose
        // 40 s wait at scale 1 becomes 400 ms at 0.01; here 0.05 makes it 2 s.
        ASSERT_TRUE(server.start(root.dir(), built_program("webcgi/webcgi"), &error, {{"NVR_TIME_SCALE", "0.05"}}))
            << error;
    }
    // Closes any store handles a test left open, for example when an ASSERT inside a store scope
    // returned before that scope's own vdb_close_all.
    void TearDown() override { vdb_close_all(); }

    // One HTTP reply: the status code, the Content-Type curl reported (empty if it printed none)
    // and the body read from curl's output file.
    struct Answer {
        int status = 0;
        std::string type, body;
    };
    // Always POSTs, since --data-binary is given even for an empty body, and adds a Cookie header
    // only when a cookie is given. The body file is removed first, so a failed curl run cannot
    // hand back the previous reply's body. The -w format prints "code type": atoi reads "200
    // application/json" as 200, and the type is whatever follows the first space. If curl printed
    // nothing, the status is 0.
    Answer curl(const std::string &path, const std::string &body, const std::string &cookie) {
        std::string out = root.dir() + "/curl.out";
        unlink(out.c_str());
        std::vector<std::string> args{"-sS", "-o", out, "-w", "%{http_code} %{content_type}"};
        if (!cookie.empty())
            args.insert(args.end(), {"-H", "Cookie: " + cookie});
        args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        args.push_back(server.url("/cgi-bin/webcgi" + path));
        auto res = run_process(CURL_PROGRAM, args, {{"PATH", "/usr/bin:/bin"}}, "", 20000);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        Answer a;
        a.status = atoi(res.out.c_str());
        size_t blank = res.out.find(' ');
        a.type = blank == std::string::npos ? "" : res.out.substr(blank + 1);
        nvr_read_file(out, a.body);
        return a;
    }
    // Logs in as the admin that SetUp created and cuts the 32-character session id out of the
    // reply. The searched key text `"sessionId": "` is 14 characters long, so the id starts 14
    // characters after the match. Returns an empty string when the reply has no session, which
    // each test asserts against.
    std::string login() {
        auto a = curl("/1000", std::string("{\"userName\":\"admin\",\"md5\":\"") + kSecretMd5 + "\"}", "");
        size_t at = a.body.find("\"sessionId\": \"");
        return at == std::string::npos ? "" : "sessionId=" + a.body.substr(at + 14, 32);
    }
};


TEST_F(CamdetBehindTheWebServer, ALoggedInUserConfiguresTheCameraSideDetections) {
    const std::string cookie = login();
    ASSERT_FALSE(cookie.empty());

    // Sets the alarm input and then the audio alarm of channel 2. Each set route answers a plain
    // "OK".
    auto a = curl("/6091", R"({"camId": 2, "enable": 1, "type": 1, "triActions": 3, "triChannels": "0110"})", cookie);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "OK");
    a = curl("/6093", R"({"camId": 2, "enable": 1, "type": 0, "volume": 40, "duration": 5, "onEvent": 1,
                          "offEvent": 0, "ongoingEvent": 1, "triActions": 1, "triChannels": "1"})",
             cookie);
    EXPECT_EQ(a.body, "OK");
    {
        ScopedRootEnv scoped(root.dir());
        cameraio io{};
        ASSERT_EQ(read_cameraio(VODAVED_DB, &io, 2), 0);
        EXPECT_STREQ(io.triChannels, "0110");
        // The mask holds one bit for each '1' in triChannels, counted from the first character:
        // "0110" sets bits 1 and 2, so 2 + 4 = 6.
        EXPECT_EQ(io.tri_channels_mask, 6u);
        volumedetect vd{};
        ASSERT_EQ(read_volumedetect(VODAVED_DB, &vd, 2), 0);
        EXPECT_STREQ(vd.triChannels, "1");
        vdb_close_all();
    }
    // Each set route also sends exactly one request to coresvc, after writing the store.
    EXPECT_EQ(core.journal(REQUEST_SET_IPC_CAMERAIO).size(), 1u);
    EXPECT_EQ(core.journal(REQUEST_SET_IPC_VOLUMEDETECT).size(), 1u);

    // The scripted reply is a camera record with only camId, enable and triChannels filled in. The
    // JSON therefore shows type and triActions as 0: the values come from the camera's record, not
    // from what was set before.
    ipc_cameraio_info io{};
    io.camId = 2;
    io.enable = 1;
    std::strcpy(io.triChannels, "0110");
    core.script(REQUEST_GET_IPC_CAMERAIO, "data=" + hex_of(io));
    a = curl("/6090", "2", cookie);
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(spaced(a.body),
              spaced(R"({"camId": 2, "enable": 1, "type": 0, "triActions": 0, "triChannels": "0110"})"));

    // The motion map reply also carries keys that the record has no values for here (result,
    // enable, modelType and the fisheye keys), all shown as 0.
    ipc_motion_map_info m{};
    std::strcpy(m.map, "ff00");
    m.sensitivity = 3;
    core.script(REQUEST_GET_IPC_MOTION_MAP, "data=" + hex_of(m));
    a = curl("/6098", R"({"id": 2})", cookie);
    EXPECT_EQ(spaced(a.body), spaced(R"({"map": "ff00", "sensitivity": 3, "result": 0, "enable": 0, "modelType": 0,
                                         "fishdisplay": 0, "fishtransfer": 0, "fishinstall": 0})"));

    // In the reply, the record's values appear as chnid 2, fishmount 1, fishdisplay 2 and
    // fishcorrect 3.
    const ipc_fisheye_info f{2, 1, 2, 3, 0};
    core.script(REQUEST_GET_IPC_FISHEYE_INFO, "data=" + hex_of(f));
    a = curl("/6130", R"({"id": 2})", cookie);
    EXPECT_EQ(spaced(a.body),
              spaced(R"({"chnid": 2, "result": 0, "fishmount": 1, "fishdisplay": 2, "fishcorrect": 3})"));
    core.script(REQUEST_SET_IPC_FISHEYE_MODE, "data=00000000");
    EXPECT_EQ(curl("/6131", R"({"chnid": 2, "fishmount": 1})", cookie).body, "OK");
    core.script(REQUEST_SET_PRIVACY_EDIT, "data=00000000");
    EXPECT_EQ(spaced(curl("/6198", R"({"chnid": 2, "maskid": 1})", cookie).body), spaced(R"({"res": 0})"));

    // Line people counting takes canvas points plus the camera's size, and the "dialog" object
    // carries the smart event's interval.
    core.script(REQUEST_SET_VCA_PEOPLE, "data=00000000");
    a = curl("/6145", R"({"chnid": 2, "width": 1920, "height": 1080, "lineEnable": [1],
                          "position": ["230;130;460;260"], "dialog": {"chnid": 2, "interval": 9}})",
             cookie);
    EXPECT_EQ(a.body, "OK");
    auto sent = core.journal(REQUEST_SET_VCA_PEOPLE);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].data.size(), sizeof(vca_people_cnt_settings));
    auto rec = std::make_unique<vca_people_cnt_settings>();
    std::memcpy(rec.get(), sent[0].data.data(), sizeof *rec);
    // The line's third value, 460, reaches the camera as 1920 when the width is 1920.
    EXPECT_EQ(rec->line[0].stopX, 1920);
    {
        ScopedRootEnv scoped(root.dir());
        smart_event e{};
        ASSERT_EQ(read_smart_event(VODAVED_DB, &e, 2, VCA_KIND_PEOPLE), 0);
        EXPECT_EQ(e.enable, 1);
        EXPECT_EQ(e.interval, 9);
        vdb_close_all();
    }
    // The camera answers with the record it was sent, so the read must turn the stored points back
    // into the same canvas text.
    core.script(REQUEST_GET_VCA_PEOPLE, "data=" + hex_of(*rec));
    a = curl("/6144", R"({"channel": 2})", cookie);
    json_ptr got(json_tokener_parse(a.body.c_str()));
    ASSERT_TRUE(got) << a.body;
    EXPECT_STREQ(json_object_get_string(json_array_at(json_member(got.get(), "position"), 0)), "230;130;460;260");

    // Without a session the camera is not asked.
    core.clear_journal();
    EXPECT_EQ(curl("/6090", "2", "").body.find("camId"), std::string::npos);
    EXPECT_TRUE(core.journal(REQUEST_GET_IPC_CAMERAIO).empty());
}

TEST_F(CamdetBehindTheWebServer, ALoggedInUserSetsAndReadsRegionalPeopleCounting) {
    const std::string cookie = login();
    ASSERT_FALSE(cookie.empty());

    // The reply to the set is scripted before the body is built. The copy list names channel 4, so
    // every action is also written for channel 4.
    core.script(REQUEST_SET_IPC_REGIONAL_PCNT, "data=00000000");
    const std::string body = R"({"chnid": 2, "sensitivity": 3, "maxObjWidth": 200, "copyChn": ")" + chn_text({4}) +
                             R"(", "regional": [{"enable": 1, "polygonX": "1,50,50", "polygonY": "1,1,40",
                             "maxStayEnable": 1, "maxStayValue": 12}],
        "effective": [[["08:00", "18:00"]]],
        "action": [{"audible": )" + schedule_json("09:00", "10:00", 1) + R"(, "interval": 5,
                    "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1, "acto_ptz_preset": 4}],
                    "httpParams": {"url": "http://alarm.local/in", "username": "op", "password": "pw"},
                    "triChannels": "0011"},
                   {"interval": 9}]})";
    auto a = curl("/6097", body, cookie);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.type, "application/json");
    // This route answers a JSON object, unlike the "OK" text of the line counting set.
    EXPECT_EQ(spaced(a.body), spaced(R"({"res": 0})"));

    auto sent = core.journal(REQUEST_SET_IPC_REGIONAL_PCNT);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].data.size(), sizeof(regional_pcnt_info));
    auto rec = std::make_unique<regional_pcnt_info>();
    std::memcpy(rec.get(), sent[0].data.data(), sizeof *rec);
    EXPECT_EQ(rec->chnid, 2);
    EXPECT_EQ(rec->maxObjWidth, 200);
    EXPECT_STREQ(rec->regional[0].polygonY, "1,1,40");
    EXPECT_STREQ(rec->effective.days[0].plans[0].endTime, "18:00");
    // Days that the body's "effective" leaves out still reach the camera with wholedayEnable set,
    // as days[6] shows.
    EXPECT_EQ(rec->effective.days[6].wholedayEnable, 1);
    {
        // Both regions' actions on channel 2 and on channel 4 of the copy list.
        ScopedRootEnv scoped(root.dir());
        // Region 0's action carried interval 5 and triChannels "0011": bits 2 and 3 give 4 + 8 =
        // 12. Region 1's action carried only interval 9. The HTTP password is stored as sent.
        for (int c : {2, 4}) {
            SCOPED_TRACE(c);
            smart_event e{};
            ASSERT_EQ(read_regional_pcnt_event(VODAVED_DB, &e, c, 0), 0);
            EXPECT_EQ(e.interval, 5);
            EXPECT_EQ(e.tri_channels_mask, 12u);
            ASSERT_EQ(read_regional_pcnt_event(VODAVED_DB, &e, c, 1), 0);
            EXPECT_EQ(e.interval, 9);
            auto s = std::make_unique<schedule>();
            const event_chn_key k{c, 0};
            ASSERT_EQ(read_regional_pcnt_audible_schedule(VODAVED_DB, s.get(), &k), 0);
            EXPECT_STREQ(s->days[0].plans[0].startTime, "09:00");
            ptz_params p[EVENT_ENTRIES];
            int count = 0;
            read_ptz_params(VODAVED_DB, p, 22, c, &count);
            EXPECT_EQ(p[0].acto_ptz_preset, 4);
            http_notification_params h{};
            read_http_notification_params(VODAVED_DB, &h, "regional_pcnt_http_notification_params", c);
            EXPECT_STREQ(h.password, "pw");
        }
        vdb_close_all();
    }

    // The camera answers with the record it was sent; the read merges it with
    // the stored actions and never shows the HTTP password.
    core.script(REQUEST_GET_IPC_REGIONAL_PCNT, "data=" + hex_of(*rec));
    a = curl("/6096", R"({"chnid": 2})", cookie);
    EXPECT_EQ(a.type, "application/json");
    json_ptr got(json_tokener_parse(a.body.c_str()));
    ASSERT_TRUE(got) << a.body.substr(0, 200);
    EXPECT_EQ(jint(got.get(), "maxObjWidth"), 200);
    EXPECT_EQ(jtext(json_array_at(json_member(got.get(), "regional"), 0), "polygonX"), "1,50,50");
    json_object *actions = json_member(got.get(), "action");
    // The reply lists one action per region, 4 of them, even though the body sent 2. Regions
    // without stored actions show zeros.
    ASSERT_EQ(json_array_len(actions), 4u);
    json_object *a0 = json_array_at(actions, 0);
    EXPECT_EQ(jint(a0, "interval"), 5);
    EXPECT_EQ(jplan0(a0, "audible"), "09:00-10:00/1");
    EXPECT_EQ(jint(json_array_at(json_member(a0, "ptzParams"), 0), "acto_ptz_channel"), 3);
    EXPECT_EQ(jtext(json_member(a0, "httpParams"), "url"), "http://alarm.local/in");
    EXPECT_EQ(jtext(json_member(a0, "httpParams"), "password"), "");
    EXPECT_EQ(a.body.find("\"pw\""), std::string::npos);
    EXPECT_EQ(jint(json_array_at(actions, 1), "interval"), 9);
    EXPECT_EQ(jint(json_array_at(actions, 2), "interval"), 0);

    // Without a session nothing is stored or sent.
    core.clear_journal();
    // Channel 6 is not written anywhere else, so after the refused set its region 0 event still
    // reads as a zero interval. The read's return is not checked, since the row may not exist.
    curl("/6097", R"({"chnid": 6, "action": [{"interval": 1}]})", "");
    EXPECT_TRUE(core.journal(REQUEST_SET_IPC_REGIONAL_PCNT).empty());
    {
        ScopedRootEnv scoped(root.dir());
        smart_event e{};
        read_regional_pcnt_event(VODAVED_DB, &e, 6, 0);
        EXPECT_EQ(e.interval, 0);
        vdb_close_all();
    }
}

} // namespace

// Time, PPPoE and dynamic DNS end to end: the reply, the requests the core
// service receives, the store after each setter and the log entries.
#include "network_test.h"

#include "json_ptr.h"
#include "network_store.h"
#include "spawn_tied.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TimeRoutes : public NetworkTest {};

// The record is written straight into the store, so the reply must carry each of its fields back
// unchanged. The date and clock fields come from the live clock, so the pattern pins only their
// digit counts. The slash in the zone name is expected escaped as "\/".
TEST_F(TimeRoutes, GetAnswersTheStoredRecordAndTheClockAsTexts) {
    time_info t{};
    t.ntpEnable = 1;
    t.dstEnable = 1;
    set_text(t.timeZone, "GMT+08:00");
    set_text(t.timeZoneName, "Asia/Shanghai");
    set_text(t.ntpServer, "pool.ntp.org");
    t.syncEnable = 1;
    t.syncInterval = 60;
    t.syncPc = 1;
    in_store([&] { EXPECT_EQ(write_time(VODAVED_DB, &t), 0); });

    auto r = get("/7000");
    // Checked first because the substr past the header below needs the header to be there.
    ASSERT_EQ(r.out.substr(0, kJson.size()), kJson);
    std::regex shape(R"(\{ "dateYear": "\d{4}", "dateMon": "\d\d", "dateDay": "\d\d", "dateHour": "\d\d", )"
                     R"("dateMin": "\d\d", "dateSec": "\d\d", "serverTime": "\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", )"
                     R"("ntpEnable": 1, "dstEnable": 1, "timeZone": "GMT\+08:00", "timeZoneName": "Asia\\/Shanghai", )"
                     R"("ntpServer": "pool.ntp.org", "syncEnable": 1, "syncInterval": 60, "syncPc": 1 \})");
    EXPECT_TRUE(std::regex_match(r.out.substr(kJson.size()), shape)) << r.out;
}

// One body posted to "/7001", whether it is taken, and, when it is, the exact bytes expected in
// the journal message with code 1701.
struct SetTimeCase {
    const char *name;
    const char *body;
    bool accepted;
    std::string payload; // of 1701
};

TEST_F(TimeRoutes, SetStoresSendsTheTimeAndLogs) {
    // 32 NUL bytes: the 1701 payload whenever the clock is not set by hand, as with failover mode
    // 2 or NTP on.
    const std::string zeros(32, '\0');
    // In the long case the quoted text is 42 characters; it is cut to 31 (the quote and 30 digits)
    // plus a NUL, which fills the 32 bytes. A short time, as in the first case, keeps both quotes
    // and is padded to 32.
    const SetTimeCase cases[] = {
        {"manual time quoted", R"({"ntpEnable":0,"dstEnable":1,"timeZone":"GMT+01:00","timeZoneName":"Europe/Paris",)"
                               R"("syncEnable":0,"syncInterval":5,"syncPc":1,"manualTime":"2026-01-02 03:04:05"})",
         true, padded("\"2026-01-02 03:04:05\"", 32)},
        {"failover mode 2 sends zeros",
         R"({"ntpEnable":0,"dstEnable":0,"timeZone":"a","timeZoneName":"b","syncEnable":0,"syncInterval":0,)"
         R"("syncPc":0,"manualTime":"2026-01-02 03:04:05","failoverMode":2})",
         true, zeros},
        {"ntp on sends zeros",
         R"({"ntpEnable":1,"dstEnable":0,"timeZone":"a","timeZoneName":"b","syncEnable":1,"syncInterval":9,)"
         R"("syncPc":0,"ntpServer":"time.example","manualTime":"2026-01-02 03:04:05"})",
         true, zeros},
        {"long manual time cut to 31", R"({"ntpEnable":0,"dstEnable":0,"timeZone":"a","timeZoneName":"b",)"
                                       R"("syncEnable":0,"syncInterval":0,"syncPc":0,)"
                                       R"("manualTime":"0123456789012345678901234567890123456789"})",
         true, "\"012345678901234567890123456789" + std::string(1, '\0')},
        {"ntpEnable 2", R"({"ntpEnable":2,"dstEnable":0,"timeZone":"a","timeZoneName":"b","syncEnable":0,)"
                        R"("syncInterval":0,"syncPc":0})",
         false, ""},
        {"syncPc missing", R"({"ntpEnable":0,"dstEnable":0,"timeZone":"a","timeZoneName":"b","syncEnable":0,)"
                           R"("syncInterval":0})",
         false, ""},
        {"not JSON", "ntpEnable=1", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on each pass so that j holds only this request's messages.
        core.clear_journal();
        // A record with an ntpServer and a syncInterval of 77 goes in first. A refused body must
        // then leave it byte for byte, and an accepted one must replace it wholly.
        time_info before{};
        set_text(before.ntpServer, "kept?");
        before.syncInterval = 77;
        in_store([&] { ASSERT_EQ(write_time(VODAVED_DB, &before), 0); });

        auto r = post("/7001", c.body);
        auto j = core.journal();
        // A refused body gets no output, nothing is sent to the core service and the store is
        // untouched.
        if (!c.accepted) {
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(j.empty());
            EXPECT_EQ(hex_of(single(read_time)), hex_of(before));
            continue;
        }
        EXPECT_EQ(r.out, kText + "OK");
        // Three messages in this order; the 1711 one carries no data.
        ASSERT_EQ(j.size(), 3u);
        EXPECT_EQ(j[0].code, 1701);
        EXPECT_EQ(j[0].data, c.payload);
        EXPECT_EQ(j[1].code, 1711);
        EXPECT_EQ(j[1].size, 0u);
        EXPECT_EQ(j[2].code, 3485);
        EXPECT_EQ(j[2].data, log_entry(4, 225, 900));
        // Built from the body alone: nothing of the stored record stays.
        json_ptr body(json_tokener_parse(c.body));
        time_info t = single(read_time);
        // Every accepted body has syncInterval, so the -1 default never matches, and a kept 77
        // would fail here.
        EXPECT_EQ(t.syncInterval, json_int_or(body.get(), "syncInterval", -1));
        // Only the "ntp on" case names an ntpServer. Every other case expects an empty one, not
        // the "kept?" written before.
        EXPECT_EQ(t.ntpServer, std::string(json_has(body.get(), "ntpServer") ? "time.example" : ""));
    }
}

// With no answer to 1701, only 1701 and the log message 3485 reach the core service and 1711 is
// skipped. The store is still written and the reply is still OK.
TEST_F(TimeRoutes, SetAnswersOkAndLogsWhenTheCoreServiceNeverReplies) {
    core.script(1701, "none");
    auto r = post("/7001", R"({"ntpEnable":1,"dstEnable":0,"timeZone":"z","timeZoneName":"n","syncEnable":1,)"
                           R"("syncInterval":3,"syncPc":0,"ntpServer":"ntp.example"})");
    EXPECT_EQ(r.out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int>{1701, 3485}));
    time_info t = single(read_time);
    EXPECT_EQ(t.ntpEnable, 1);
    EXPECT_EQ(t.syncEnable, 1);
    EXPECT_EQ(t.syncInterval, 3);
    EXPECT_STREQ(t.timeZoneName, "n");
    EXPECT_STREQ(t.ntpServer, "ntp.example");
    // One oplog entry, with the same sub type and parameter that log_entry(4, 225, 900) encodes in
    // the test above.
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 225);
    EXPECT_EQ(log[0].parameter, 900);
}

// The response ends with "OK" while the process still waits for the clock to
// be set; the SIGTERM a web server sends at the end of the output does not cut
// short the notice and the log entry that follow.
TEST_F(TimeRoutes, SetEndsTheResponseBeforeTheClockIsSet) {
    // At scale 0.1 the wait for 1701 is 24 s: the reply at 10 s comes well
    // inside it, and the response is written long before it.
    core.script(1701, "delay=10000 zero=4");
    // The program is run by hand here, not through post(), so the test can time the end of the
    // output apart from the exit and send SIGTERM in between.
    const std::string body = R"({"ntpEnable":1,"dstEnable":0,"timeZone":"z","timeZoneName":"n","syncEnable":1,)"
                             R"("syncInterval":3,"syncPc":0})";
    EnvMap env = base_env();
    env["NVR_TIME_SCALE"] = "0.1";
    env["REQUEST_METHOD"] = "POST";
    env["PATH_INFO"] = "/7001";
    env["CONTENT_TYPE"] = "application/json";
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    env["HTTP_COOKIE"] = cookie;
    // env_text owns the strings; envp points into them, which holds because env_text is not
    // changed after this loop.
    std::vector<std::string> env_text;
    for (auto &[k, v] : env)
        env_text.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    auto start = std::chrono::steady_clock::now();
    char *argv[] = {program.data(), nullptr};
    int error = 0;
    const pid_t pid = spawn_tied(program, argv, envp.data(), {{in[0], 0}, {out[1], 1}}, true, &error);
    // The parent drops its copies of the child's ends. While out[1] stayed open here, the read
    // loop below would never see end of file.
    close(in[0]);
    close(out[1]);
    ASSERT_GE(pid, 0) << strerror(error);
    ASSERT_EQ(write(in[1], body.data(), body.size()), ssize_t(body.size()));
    // Closing the write end gives the program end of input right after the CONTENT_LENGTH bytes.
    close(in[1]);
    std::string reply;
    char buf[256];
    // Ends when the program closes its output, that is when the response is complete, not when the
    // process exits.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        reply.append(buf, size_t(n));
    close(out[0]);
    auto ended = std::chrono::steady_clock::now() - start;
    // Sent just after the response ends, while the program still waits for the delayed reply.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    auto exited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(reply, kText + "OK");
    // With the reply delayed 10000 ms, the response must end within 5000 ms, and the exit must
    // come no earlier than 9900 ms after the start. This shows the process went on past the
    // SIGTERM until the reply came.
    EXPECT_LT(ended, std::chrono::milliseconds(5000));
    EXPECT_GE(exited, std::chrono::milliseconds(9900));
    // A normal exit, not one caused by the SIGTERM.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // All three messages are still sent after the response has ended.
    EXPECT_EQ(codes(), (std::vector<int>{1701, 1711, 3485}));
}

class PppoeRoutes : public NetworkTest {};

TEST_F(PppoeRoutes, PasswordIsWriteOnlyAndKeptUnlessANewOneIsGiven) {
    EXPECT_EQ(post("/7011", R"({"enable":1,"autoConnect":1,"userName":"dsl","password":"s3cret"})").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1702);
    // The 1702 message carries "pppoe" padded to 32 bytes.
    EXPECT_EQ(j[0].data, padded("pppoe", 32));
    EXPECT_EQ(j[1].data, log_entry(4, 204, 915));
    EXPECT_STREQ(single(read_pppoe).password, "s3cret");

    // Three ways of giving no new password: the key left out, an empty string and null. Each must
    // keep "s3cret" while every other field is replaced from the body.
    const char *keep[] = {R"({"enable":0,"userName":"dsl2"})", R"({"enable":0,"userName":"dsl2","password":""})",
                          R"({"enable":0,"userName":"dsl2","password":null})"};
    for (const char *body : keep) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/7011", body).out, kText + "OK");
        pppoe p = single(read_pppoe);
        EXPECT_STREQ(p.password, "s3cret");
        EXPECT_STREQ(p.userName, "dsl2");
        EXPECT_EQ(p.enable, 0);
        EXPECT_EQ(p.autoConnect, 0) << "absent integer keys give 0";
    }
    // The GET reply never has a password key.
    auto r = get("/7010");
    EXPECT_EQ(r.out, kJson + R"({ "enable": 0, "autoConnect": 0, "userName": "dsl2", "pppoeipaddr": "0.0.0.0" })");
}

TEST_F(PppoeRoutes, InvalidBodiesChangeNothing) {
    // An enable out of range, a missing enable, cut-off JSON and an empty body.
    for (const char *body : {R"({"enable":2,"password":"x"})", R"({"userName":"x"})", "{", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/7011", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    // The store still equals a value-initialised pppoe byte for byte.
    EXPECT_EQ(hex_of(single(read_pppoe)), hex_of(pppoe{}));
}

class DdnsRoutes : public NetworkTest {};

// The stored ports come from "http" and "rtsp"; the "http_port" of 1 and "rtsp_port" of 2 in the
// same body are ignored.
TEST_F(DdnsRoutes, SetStoresPortsFromHttpAndRtspAndKeepsThePassword) {
    EXPECT_EQ(post("/7021", R"({"enable":1,"domain":"dyn.example","userName":"u","password":"pw","hostName":"cam",)"
                            R"("ddnsurl":"http://u","freeDNSHash":"h","http":8080,"rtsp":8554,"http_port":1,)"
                            R"("rtsp_port":2,"updateFreq":0})")
                  .out,
              kText + "OK");
    ddns d = single(read_ddns);
    EXPECT_EQ(d.enable, 1);
    EXPECT_EQ(d.httpPort, 8080);
    EXPECT_EQ(d.rtspPort, 8554);
    EXPECT_EQ(d.updateFreq, 0);
    EXPECT_STREQ(d.password, "pw");
    EXPECT_STREQ(d.ddnsurl, "http://u");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].data, padded("ddns", 32));
    EXPECT_EQ(j[1].data, log_entry(4, 204, 916));

    // An empty password keeps "pw", while absent keys are stored as 0 or as an empty text.
    EXPECT_EQ(post("/7021", R"({"enable":0,"domain":"d2","updateFreq":30,"password":""})").out, kText + "OK");
    d = single(read_ddns);
    EXPECT_STREQ(d.password, "pw");
    EXPECT_EQ(d.httpPort, 0) << "absent http stores 0";
    EXPECT_STREQ(d.hostName, "");

    auto r = get("/7020");
    ASSERT_EQ(r.out.substr(0, kJson.size()), kJson);
    // Parsed from just past the header.
    json_ptr o(json_tokener_parse(r.out.c_str() + kJson.size()));
    ASSERT_TRUE(o);
    EXPECT_FALSE(json_has(o.get(), "password"));
    EXPECT_EQ(json_int_or(o.get(), "updateFreq", -1), 30);
    EXPECT_STREQ(json_object_get_string(json_member(o.get(), "domain")), "d2");
    EXPECT_TRUE(json_has(o.get(), "mac"));
    // The reply names the ports "http_port" and "rtsp_port", though the setter reads "http" and
    // "rtsp".
    const char *order[] = {"enable",      "domain",     "userName",  "hostName",  "ddnsurl", "freeDNSHash",
                           "updateFreq", "http_port", "rtsp_port", "mac"};
    size_t i = 0;
    json_object_object_foreach(o.get(), key, value) {
        (void)value;
        // Stops before order[i] would read past the array when the reply has extra keys.
        ASSERT_LT(i, std::size(order));
        EXPECT_STREQ(key, order[i++]);
    }
    // Catches keys missing from the end of the reply.
    EXPECT_EQ(i, std::size(order));
}

TEST_F(DdnsRoutes, InvalidBodiesChangeNothing) {
    // A negative updateFreq, a missing updateFreq and an enable of 3.
    for (const char *body : {R"({"enable":1,"updateFreq":-1})", R"({"enable":1})", R"({"enable":3,"updateFreq":1})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/7021", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(hex_of(single(read_ddns)), hex_of(ddns{}));
}

// Per these cases, the reply's first four-byte word is answered, and a second word is ignored.
// With the script removed the expected status is 0. No reply, a null reply or a two-byte reply all
// give kJsonError.
TEST_F(DdnsRoutes, StatusAnswersTheReplyWordOrTheJsonError) {
    struct {
        const char *script;
        std::string out;
    } cases[] = {
        {"data=05000000", kJson + R"({ "status": 5 })"},
        {"data=0700000009000000", kJson + R"({ "status": 7 })"},
        {"", kJson + R"({ "status": 0 })"},
        {"none", kJsonError},
        {"null", kJsonError},
        {"data=0500", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // An empty script text selects removing the script instead of setting one.
        if (*c.script)
            core.script(3309, c.script);
        else
            core.remove_script(3309);
        EXPECT_EQ(get("/7094").out, c.out);
    }
}

} // namespace

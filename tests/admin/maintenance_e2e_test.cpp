// Restart, restore, configuration export/download/import, system
// information, host name and device id end to end.
#include "bytes_text.h"
#include "admin_fixture.h"
#include "store_records.h"
#include "rights.h"
#include "system_maintenance.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Builds a one-part multipart/form-data body with the boundary XyZ and a field named "file" that
// carries the given client file name and raw bytes. upload's Content-Type must name the same
// boundary, or the body cannot be split. For example, part("a.db", "xy") yields the opening --XyZ
// line, two header lines, a blank line, "xy", and then the closing --XyZ-- line.
std::string part(const std::string &file_name, const std::string &data) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

// Each test runs as a logged-in admin against a root that holds the built kxprofile tool, so
// export and import go through the real program.
class Maintenance : public AdminTest {
protected:
    std::string cookie;
    void SetUp() override {
        // The admin cookie is taken once per test; as_admin and upload both reuse it.
        cookie = login_cookie("admin");
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
    }
    ProcessResult as_admin(const std::string &path, const std::string &body = "{}") { return post(path, body, cookie); }
    ProcessResult upload(const std::string &path, const std::string &name, const std::string &data) {
        return run({.method = "POST", .path = path, .body = part(name, data),
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    // The codes the core service received, in order, without the log entries' payloads.
    std::vector<int32_t> codes() {
        std::vector<int32_t> out;
        for (const auto &e : core.journal())
            out.push_back(e.code);
        return out;
    }
    // Collects the sub_type of every operation-log row the core fake holds, in order.
    // clear_journal does not empty this log, so entries pile up across a test's requests.
    std::vector<int64_t> log_subs() {
        std::vector<int64_t> out;
        for (const auto &r : core.oplog())
            out.push_back(r.sub_type);
        return out;
    }
    // Runs f with the store environment pointed at the test root, then closes every open store so
    // no handle outlives the call.
    template <class F> void in_store(F f) {
        ScopedRootEnv env(root.dir());
        f();
        vdb_close_all();
    }
    // A non-zero return from set_param_value is taken to mean the key is absent, so the key is
    // added instead. The ASSERT inside the lambda only leaves the lambda, and the failure still
    // marks the test.
    void set_param(const char *key, const std::string &v) {
        in_store([&] {
            if (set_param_value(VODAVED_DB, key, v.c_str()) != 0) {
                ASSERT_EQ(add_param_value(VODAVED_DB, key, v.c_str()), 0);
            }
        });
    }
    // The default of -99 lets a check tell a missing key from a stored value.
    int param(const char *key, int def = -99) {
        int v = def;
        in_store([&] { v = get_param_int(VODAVED_DB, key, def); });
        return v;
    }
};

// Clearing the journal first means only this request's messages count: exactly two codes in this
// order, the second with an empty payload, plus one log row with sub type 200 and parameter 900.
TEST_F(Maintenance, RestartLogsBeforeTheRestartRequest) {
    core.clear_journal();
    EXPECT_EQ(as_admin("/1004").out, kText + "OK");
    auto j = core.journal();
    // ASSERT rather than EXPECT, so that j[1] below is never read from a shorter journal.
    ASSERT_EQ(codes(), (std::vector<int32_t>{3485, 1703}));
    EXPECT_EQ(j[1].size, 0u);
    ASSERT_EQ(log_subs(), (std::vector<int64_t>{200}));
    EXPECT_EQ(core.oplog()[0].parameter, 900);
}

// A missing keepIp or keepUser counts as 0. The first message carries both as 4-byte little-endian
// integers. For example, {"keepUser":1} gives 0 from bytes 0..3 and 1 from bytes 4..7.
TEST_F(Maintenance, RestoreAnswersThenSendsItsRequestsInOrder) {
    struct Case {
        std::string body;
        int32_t keep_ip, keep_user;
    } cases[] = {{"{}", 0, 0}, {R"({"keepIp":1,"keepUser":1})", 1, 1}, {R"({"keepUser":1})", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        EXPECT_EQ(as_admin("/1006", c.body).out, kText + "OK");
        auto j = core.journal();
        ASSERT_EQ(codes(), (std::vector<int32_t>{3311, 3410, 3485, 1703}));
        // The size is checked first so that le_at never reads past the 8 payload bytes.
        ASSERT_EQ(j[0].size, 8u);
        EXPECT_EQ(le_at(j[0].data, 0, 4), c.keep_ip);
        EXPECT_EQ(le_at(j[0].data, 4, 4), c.keep_user);
        EXPECT_EQ(j[1].size, 0u);
        EXPECT_EQ(j[3].size, 0u);
        ASSERT_FALSE(core.oplog().empty());
        EXPECT_EQ(core.oplog().back().sub_type, 215);
        EXPECT_EQ(core.oplog().back().parameter, 900);
    }
    // The three loop passes each added one row, and nothing cleared the log between them.
    EXPECT_EQ(log_subs(), (std::vector<int64_t>{215, 215, 215}));
    core.clear_journal();
    // A body that does not parse gives no output and sends nothing.
    EXPECT_EQ(as_admin("/1006", "not json").out, "");
    EXPECT_TRUE(codes().empty());
}

// A motion record with interval 0 and email_interval 35 is stored. After /1005, interval reads 20
// while 35 is kept. Once email_interval is also 0, both read 20.
TEST_F(Maintenance, RestartStateFollowsTheMarkerAndFixesMotionIntervals) {
    motion m{};
    m.chnid = 0;
    m.interval = 0;
    m.email_interval = 35;
    in_store([&] { ASSERT_EQ(write_motion(VODAVED_DB, &m), 0); });
    core.journal(); // coresvc is up and has answered a request
    EXPECT_EQ(as_admin("/1005").out, kText + "OK");
    motion got{};
    in_store([&] { read_motion(VODAVED_DB, &got, 0); });
    EXPECT_EQ(got.interval, 20);
    EXPECT_EQ(got.email_interval, 35);
    // Stopping the core removes /tmp/kxcore, and the reply turns to "NO OK". The motion intervals
    // are still fixed on that path.
    core.stop();
    EXPECT_FALSE(root.exists("/tmp/kxcore"));
    m.email_interval = 0;
    in_store([&] { ASSERT_EQ(write_motion(VODAVED_DB, &m), 0); });
    EXPECT_EQ(as_admin("/1005").out, kText + "NO OK");
    in_store([&] { read_motion(VODAVED_DB, &got, 0); });
    EXPECT_EQ(got.interval, 20);
    EXPECT_EQ(got.email_interval, 20);
}

TEST_F(Maintenance, ExportDownloadAndImportRestoreASetting) {
    set_param("deviceid", "17");
    auto r = as_admin("/1007");
    // "OK filename=config_20" is 21 characters, so only the reply's start is compared.
    ASSERT_EQ(r.out.compare(0, kText.size() + 21, kText + "OK filename=config_20"), 0) << r.out;
    // The name starts after "OK filename=" (12 characters) and drops the trailing "\r\n" (2
    // characters). For example, kText + "OK filename=config_2x.db\r\n" gives "config_2x.db".
    const std::string name = r.out.substr(kText.size() + 12, r.out.size() - kText.size() - 14);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), ".db\r\n");
    // The note file holds the export's full path, and /1013 reads its target from there.
    EXPECT_EQ(root.read("/tmp/.export_down_file"), "/tmp/" + name);
    EXPECT_EQ(log_subs(), (std::vector<int64_t>{213}));
    const std::string file = root.read("/tmp/" + name);

    // The download is the header block followed by the file's exact bytes, and the export is
    // deleted afterwards.
    auto d = as_admin("/1013");
    const std::string head =
        "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= " + name + "\r\n\r\n";
    ASSERT_EQ(d.out.compare(0, head.size(), head), 0);
    EXPECT_TRUE(d.out.substr(head.size()) == file);
    EXPECT_FALSE(root.exists("/tmp/" + name));

    set_param("deviceid", "99");
    // a PEM and a truncated export are refused and change nothing
    for (const std::string &bad : {std::string("-----BEGIN CERTIFICATE-----\nMIIB\n"), file.substr(0, 300)}) {
        EXPECT_EQ(upload("/1008", "bad.db", bad).out, kText + "CGI ERROR");
        // Each refused upload leaves the value set just before it, 99.
        EXPECT_EQ(param("deviceid"), 99);
    }
    // The intact export brings back 17, leaves no copy under its name, and its log row is 214.
    EXPECT_EQ(upload("/1008", name, file).out, kText + "OK");
    EXPECT_EQ(param("deviceid"), 17);
    EXPECT_FALSE(root.exists("/tmp/" + name));
    auto subs = log_subs();
    EXPECT_EQ(subs.back(), 214);
}

// Only an import that replaced the accounts ends the other accounts'
// sessions; a refused one leaves every session as it was.
TEST_F(Maintenance, ARefusedImportEndsNoSession) {
    // The export is read into memory and then unlinked, so every later upload sends that copy and
    // /tmp holds no export.
    auto r = as_admin("/1007");
    ASSERT_EQ(r.out.compare(0, kText.size() + 2, kText + "OK"), 0) << r.out;
    const std::string note = root.read("/tmp/.export_down_file");
    const std::string file = root.read(note);
    ::unlink(root.path(note).c_str());
    // Two more accounts, each with a single right, hold one session each; every case below must
    // leave these untouched.
    const std::string op = login_cookie("op", 1, 1u << RIGHT_SETTINGS);
    login_cookie("viewer", 1, 1u << RIGHT_LIVE_VIEW);
    ASSERT_EQ(sessions_of("op"), 1);
    ASSERT_EQ(sessions_of("viewer"), 1);
    const std::string run_dir = root.path("/var/run/webcgi");
    struct Case {
        const char *what;
        std::string data;
        // Cases that give no mode use 0700.
        mode_t run_dir_mode = 0700;
    } cases[] = {
        {"a PEM", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
        {"a truncated export", file.substr(0, 300)},
        {"an empty file", ""},
        // The tool's private copy is made only where no other user reaches.
        {"the whole export, the run folder open to others", file, 0777},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set for this case only and put back to 0700 right after the request, so the
        // next case starts from a private folder.
        ASSERT_EQ(::chmod(run_dir.c_str(), c.run_dir_mode), 0);
        EXPECT_EQ(upload("/1008", "config_1.db", c.data).out, kText + "CGI ERROR");
        ASSERT_EQ(::chmod(run_dir.c_str(), 0700), 0);
        EXPECT_EQ(sessions_of("op"), 1);
        EXPECT_EQ(sessions_of("viewer"), 1);
        EXPECT_EQ(sessions_of("admin"), 1);
        // rfind(prefix, 0) == 0 is a starts-with test, so any leftover "config_import." file in
        // the run folder fails the test.
        if (DIR *d = ::opendir(run_dir.c_str())) {
            while (dirent *e = ::readdir(d))
                EXPECT_NE(std::string(e->d_name).rfind("config_import.", 0), 0u) << e->d_name;
            ::closedir(d);
        }
    }
    // The op session still gets an answer that does not start with a 401 status.
    EXPECT_NE(post("/6070", "{}", op).out.rfind("Status: 401", 0), 0u) << "the session still works";
    // While the sessions cannot be ended, the whole export is not imported.
    set_param("deviceid", "99");
    {
        // The braces limit held's lifetime, so the store is released before the final upload.
        SessionStoreHeld held(root);
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(upload("/1008", "config_1.db", file).out, kText + "CGI ERROR");
        EXPECT_EQ(param("deviceid"), 99);
        EXPECT_NE(post("/6070", "{}", op).out.rfind("Status: 401", 0), 0u) << "the session still works";
    }
    EXPECT_EQ(sessions_of("op"), 1);
    EXPECT_EQ(sessions_of("viewer"), 1);
    // The whole export is imported and the others' sessions end with it.
    EXPECT_EQ(upload("/1008", "config_1.db", file).out, kText + "OK");
    // The export was taken before this test set any deviceid, so the check is only that 99 was
    // replaced.
    EXPECT_NE(param("deviceid"), 99);
    EXPECT_EQ(sessions_of("op"), 0);
    EXPECT_EQ(sessions_of("viewer"), 0);
    EXPECT_EQ(sessions_of("admin"), 1);
}

// The fake kxprofile only leaves a marker file. Naming a path in a plain body, instead of
// uploading, must be refused without the tool running, and the named file stays.
TEST_F(Maintenance, ImportRunsOnlyOnTheUploadedFile) {
    root.fake_program("kxprofile", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/../kxprofile.ran\"\n");
    root.write("/tmp/mine.db", "x");
    for (const char *body : {"/etc/passwd", "/tmp/a/b", "/tmp/mine.db"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(as_admin("/1008", body).out, kText + "CGI ERROR");
    }
    EXPECT_FALSE(root.exists("/kxprofile.ran"));
    EXPECT_TRUE(root.exists("/tmp/mine.db"));
}

// A note naming a symlink, a folder, a file outside /tmp, a file in a subfolder of /tmp, or the
// core marker gives empty output and leaves its target. Only a plain file directly in /tmp is
// streamed.
TEST_F(Maintenance, DownloadRefusesWhatIsNoPlainFileInTmp) {
    root.write("/tmp/config_1.db", "secret");
    root.write("/etc/shadow", "root");
    ::mkdir(root.path("/tmp/sub").c_str(), 0755);
    root.write("/tmp/sub/config.db", "nested");
    ::symlink(root.path("/etc/shadow").c_str(), root.path("/tmp/link.db").c_str());
    for (const char *note : {"/tmp/link.db", "/tmp/sub", "/etc/shadow", "/tmp/sub/config.db", "/tmp/kxcore"}) {
        SCOPED_TRACE(note);
        root.write("/tmp/.export_down_file", note);
        EXPECT_EQ(as_admin("/1013").out, "");
    }
    EXPECT_TRUE(root.exists("/etc/shadow"));
    EXPECT_TRUE(root.exists("/tmp/sub/config.db"));
    root.write("/tmp/.export_down_file", "/tmp/config_1.db");
    EXPECT_NE(as_admin("/1013").out.find("filename= config_1.db\r\n\r\nsecret"), std::string::npos);
}

// A client that goes away mid-download (the output closed after 64 KiB)
// ends the copy, not the process: the export is removed all the same. The
// export is a sparse file of 2 TiB, more than the run's time-out reads: a
// copy that reads on to its end is killed.
TEST_F(Maintenance, ADownloadWhoseReaderIsGoneStillRemovesTheExport) {
    // 4 MiB of 'e' are written, then truncate extends the file to 1 << 41 bytes (2 TiB) of holes,
    // which take no disk space.
    root.write("/tmp/.export_down_file", "/tmp/config_1.db");
    root.write("/tmp/config_1.db", std::string(4 << 20, 'e'));
    ASSERT_EQ(truncate(root.path("/tmp/config_1.db").c_str(), off_t(1) << 41), 0);
    // read_out makes the runner close the output after 65536 bytes.
    auto r = run({.method = "POST", .path = "/1013", .body = "{}", .content_type = "application/json",
                  .cookie = cookie, .read_out = 65536});
    // A zero signal and a zero exit show that the process ended on its own, not by SIGPIPE or by
    // the time-out.
    EXPECT_EQ(r.signal, 0) << "ended by SIGPIPE or by the time-out\n" << r.err;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_GE(r.out.size(), 65536u);
    EXPECT_FALSE(root.exists("/tmp/config_1.db"));
}

// Fields the record does not set show as "" or 0. product repeats deviceName, sncode repeats sn,
// and company comes from the stored param.
TEST_F(Maintenance, SystemInformationFromTheDeviceRecord) {
    device_info d{};
    d.deviceId = 7;
    d.maxCameras = 16;
    d.maxSensor = 4;
    d.maxAlarm = 2;
    d.maxAudioOut = 1;
    d.displayNum = 2;
    d.masRs485 = 1;
    d.maxNetworkLan = 2;
    d.isSupportTalk = 1;
    std::memcpy(d.sn, "SN123", 5);
    std::memcpy(d.deviceName, "NVR-16", 6);
    std::memcpy(d.software, "V1.2", 4);
    std::memcpy(d.macAddress, "00:11:22:33:44:55", 17);
    // The scripted reply to 3400 holds the whole record twice, as lowercase hex.
    std::string two = hex(&d, sizeof d) + hex(&d, sizeof d);
    root.fake_program("uptime", "#!/bin/sh\necho ' 10:00:01 up 3 days,  2:04,  2 users,  load average: 0.1, 0.2, 0.3'\n");
    set_param("company", "Acme");
    core.script(3400, "data=" + two);
    for (const char *path : {"/1009", "/1020"}) {
        SCOPED_TRACE(path);
        auto r = as_admin(path);
        ASSERT_EQ(r.out.compare(0, kJson.size(), kJson), 0) << r.out;
        std::string want = R"({ "hostName": "", "deviceName": "NVR-16", "deviceId": 7, "product": "NVR-16", "hwver": "",)"
                           R"( "software": "V1.2", "oemversion": 0, "sn": "SN123", "prefix": "", "pluginVersion": "1.0",)"
                           R"( "mpluginVersion": "1.0", "macAddress": "00:11:22:33:44:55", "kxddns": 0,)"
                           R"( "uptime": " 10:00:01 up 3 days,  2:04", "sncode": "SN123", "resource": { "displayNum": 2,)"
                           R"( "maxAudioOut": 1, "maxNetworkLan": 2, "maxSensor": 4, "maxAlarm": 2, "maxCameras": 16,)"
                           R"( "masRs485": 1 }, "kxfsDbup": 0, "transProtocol": 0, "streamInfo": 0, "oemonlineupdate": 0,)"
                           R"( "company": "Acme", "isSupportTalk": 1 })";
        EXPECT_EQ(r.out.substr(kJson.size()), want);
    }
    // Cut to its first 591 bytes (1182 hex digits), the reply yields the error object instead of
    // the JSON.
    core.script(3400, "data=" + two.substr(0, 591 * 2));
    EXPECT_EQ(as_admin("/1009").out, kJson + "{status:\"CGI ERROR\"}");
}

// The uptime text is cut before "N users" (for example, "2 users" ends the value after "2:04"). "1
// user" is kept, and the cut falls before "load average". Text with neither marker is shown whole,
// and no program at all gives "".
TEST_F(Maintenance, UptimeIsCutBeforeTheUserCountOrTheLoadAverages) {
    core.script(3400, "zero=592");
    struct Case {
        const char *output; // what the recorder's "uptime" prints; null: no such program
        const char *shown;
    } cases[] = {
        {" 10:00:01 up 3 days,  2:04,  2 users,  load average: 0.1, 0.2, 0.3", " 10:00:01 up 3 days,  2:04"},
        {" 10:00:01 up 3 days,  2:04,  1 user,  load average: 0.1, 0.2, 0.3", " 10:00:01 up 3 days,  2:04,  1 user,"},
        {"up 5 min", "up 5 min"}, // neither: the text as read
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        ::unlink(root.path("/bin/uptime").c_str());
        if (c.output)
            root.fake_program("uptime", std::string("#!/bin/sh\nprintf '%s' '") + c.output + "'\n");
        auto r = as_admin("/1009");
        // The match includes the following "sncode" key, so the whole uptime value is checked, not
        // just a prefix.
        EXPECT_NE(r.out.find(std::string("\"uptime\": \"") + c.shown + "\", \"sncode\""), std::string::npos) << r.out;
    }
}

// An empty or missing host name, id 0, and id 256 are each refused with empty output and nothing
// sent; id 255 is accepted.
TEST_F(Maintenance, HostNameAndDeviceId) {
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {
        {R"({"hostName":"","deviceId":5})", false},  {R"({"hostName":"nvr","deviceId":0})", false},
        {R"({"hostName":"nvr","deviceId":256})", false}, {R"({"deviceId":5})", false},
        {R"({"hostName":"front-door","deviceId":255})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        auto r = as_admin("/1012", c.body);
        EXPECT_EQ(r.out, c.ok ? kText + "OK" : "");
        auto j = core.journal();
        if (!c.ok) {
            EXPECT_TRUE(j.empty());
            continue;
        }
        ASSERT_EQ(codes(), (std::vector<int32_t>{1705, 1702}));
        EXPECT_EQ(le_at(j[0].data, 0, 4), 255);
        // The second payload is the literal "hostname" padded with 24 NULs to 32 bytes, whatever
        // name was chosen.
        EXPECT_EQ(j[1].data, std::string("hostname") + std::string(24, '\0'));
    }
    // Only the last, accepted case changed the store, and none of these requests wrote a log row.
    network n{};
    in_store([&] { read_network(VODAVED_DB, &n); });
    EXPECT_STREQ(n.hostName, "front-door");
    EXPECT_EQ(param("deviceid"), 255);
    EXPECT_TRUE(log_subs().empty());
}

// The client's file name may hold " & ", which also joins the query's
// parameter to the body: the import still finds its upload.
TEST_F(Maintenance, ImportOfAFileWhoseNameHoldsAnAmpersand) {
    // The export is taken with 17, then the value is set to 99, so the import's success shows as
    // 17 again.
    set_param("deviceid", "17");
    auto r = as_admin("/1007");
    ASSERT_EQ(r.out.compare(0, kText.size() + 2, kText + "OK"), 0) << r.out;
    const std::string note = root.read("/tmp/.export_down_file");
    const std::string file = root.read(note);
    ::unlink(root.path(note).c_str());
    set_param("deviceid", "99");
    EXPECT_EQ(upload("/1008", "saved & copy.db", file).out, kText + "OK");
    EXPECT_EQ(param("deviceid"), 17);
    // No copy under the client's own name is left in /tmp.
    EXPECT_FALSE(root.exists("/tmp/saved & copy.db"));
}

} // namespace

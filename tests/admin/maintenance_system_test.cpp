// Maintenance as a browser does it: the real webcgi behind the web server, driven
// by curl, with coresvc and a store made by the store tools. A user saves the
// configuration to a file, changes a setting, loads the file again and sees
// the setting back; reads the system information; restarts the recorder and
// sees it come back; upgrades it from an uploaded image.
#include "coresvc_fixture.h"
#include "web_system.h"
#include "system_maintenance.h"

#include "fsutil.h"
#include "store_records.h"
#include "vodaved.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// SetUp logs the admin in through the web server, clears the journal, and records how many log
// rows exist, so that log_subs skips the login's own row.
class MaintenanceSystem : public WebSystem {
protected:
    std::string cookie;
    size_t logged_at_start = 0; // the login's own entry comes before

    void SetUp() override {
        // A fatal failure in the base setup stops SetUp here, before the login is tried.
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        core.clear_journal();
        logged_at_start = core.oplog().size();
    }

    // Every call expects HTTP 200 but still returns the answer, so the test can check the body.
    Answer post(const std::string &path, const std::string &json) {
        auto a = curl(path, json, cookie);
        EXPECT_EQ(a.status, 200) << path << ": " << a.body;
        return a;
    }
    // A multipart POST of the file at host path `file` as a browser sends it.
    Answer upload(const std::string &path, const std::string &file, const std::string &client_name) {
        // curl's -F "file=@path;filename=name" sends the host file's bytes under the client name
        // given.
        auto a = curl(path, std::nullopt, cookie, {"-F", "file=@" + file + ";filename=" + client_name});
        EXPECT_EQ(a.status, 200) << path << ": " << a.body;
        return a;
    }
    // The codes coresvc received, waiting up to two seconds for `want` of
    // them: webcgi may still be sending after the response is complete.
    std::vector<int32_t> codes(size_t want = 0) {
        std::vector<int32_t> out;
        // Each of up to 400 rounds, 50 ms apart, rebuilds the list from scratch. With want 0, the
        // first read is returned.
        for (int i = 0; i < 400; ++i) {
            out.clear();
            for (const auto &e : core.journal())
                out.push_back(e.code);
            if (out.size() >= want)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }
    // The sub types of the operation-log entries written since SetUp.
    std::vector<int64_t> log_subs() {
        std::vector<int64_t> out;
        auto rows = core.oplog();
        // Rows before logged_at_start belong to the login and are skipped.
        for (size_t k = logged_at_start; k < rows.size(); ++k)
            out.push_back(rows[k].sub_type);
        return out;
    }
    std::string saved_export();
    // The names in "/tmp" under the root.
    std::set<std::string> tmp_listing() {
        std::set<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(root.path("/tmp")))
            names.insert(e.path().filename().string());
        return names;
    }
    // in_store passes the lambda's return value through here.
    std::string stored_host_name() {
        return in_store([] {
            network n{};
            EXPECT_EQ(read_network(VODAVED_DB, &n), 0);
            return std::string(n.hostName);
        });
    }
    int stored_device_id() {
        return in_store([] { return get_param_int(VODAVED_DB, "deviceid", -1); });
    }
    // "hostname" and "deviceId" as the general settings page shows them.
    std::string shown_identity() {
        // Each piece runs from its key to the next comma, and the two are joined by a space. For
        // example, '"deviceId": 17, ... "hostname": "front-door",' becomes '"deviceId": 17
        // "hostname": "front-door"'. A missing key returns the body, so the comparison fails
        // showing it.
        auto a = post("/6080", "{}");
        EXPECT_EQ(a.type, "application/json");
        size_t id = a.body.find("\"deviceId\": "), host = a.body.find("\"hostname\": ");
        if (id == std::string::npos || host == std::string::npos)
            return "unreadable: " + a.body;
        return a.body.substr(id, a.body.find(',', id) - id) + " " + a.body.substr(host, a.body.find(',', host) - host);
    }
};

TEST_F(MaintenanceSystem, SavedConfigurationIsLoadedBack) {
    EXPECT_EQ(post("/1012", R"({"hostName":"front-door","deviceId":17})").body, "OK");
    EXPECT_EQ(shown_identity(), R"("deviceId": 17 "hostname": "front-door")");

    // Export: the reply names the file that "/1013" then streams and removes.
    auto e = post("/1007", "{}");
    EXPECT_EQ(e.type, "text/plain");
    // "OK filename=config_" is 19 characters.
    ASSERT_EQ(e.body.compare(0, 19, "OK filename=config_"), 0) << e.body;
    ASSERT_EQ(e.body.substr(e.body.size() - 5), ".db\r\n") << e.body;
    // Skip "OK filename=" (12 characters) and the final "\r\n" (2 characters).
    const std::string name = e.body.substr(12, e.body.size() - 14);
    // Without a slash, "/tmp/" + name cannot leave /tmp.
    ASSERT_EQ(name.find('/'), std::string::npos);
    const std::string exported = root.read("/tmp/" + name);
    ASSERT_GT(exported.size(), 1000u);

    const std::string headers = root.dir() + "/headers.txt";
    // -D writes the response headers to headers.txt, where the Content-Disposition line is
    // checked.
    auto d = curl("/1013", "{}", cookie, {"-D", headers});
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.type, "application/octet-stream");
    std::string head;
    ASSERT_TRUE(nvr_read_file(headers, head));
    EXPECT_NE(head.find("Content-Disposition: attachment; filename= " + name + "\r\n"), std::string::npos) << head;
    EXPECT_TRUE(d.body == exported) << "downloaded " << d.body.size() << " bytes of " << exported.size();
    EXPECT_FALSE(root.exists("/tmp/" + name));
    const std::string saved = root.dir() + "/saved-" + name;
    // curl_out() is where curl left the body; it is moved so that the upload reads a file the
    // browser would keep.
    ASSERT_EQ(rename(curl_out().c_str(), saved.c_str()), 0);

    // The user changes the settings after saving them.
    EXPECT_EQ(post("/1012", R"({"hostName":"back-yard","deviceId":99})").body, "OK");
    EXPECT_EQ(shown_identity(), R"("deviceId": 99 "hostname": "back-yard")");

    // Loading the saved file brings them back and leaves nothing in /tmp.
    core.clear_journal();
    auto i = upload("/1008", saved, name);
    EXPECT_EQ(i.body, "OK");
    EXPECT_EQ(i.type, "text/plain");
    EXPECT_EQ(shown_identity(), R"("deviceId": 17 "hostname": "front-door")");
    EXPECT_EQ(stored_device_id(), 17);
    EXPECT_EQ(stored_host_name(), "front-door");
    EXPECT_FALSE(root.exists("/tmp/" + name));
    EXPECT_EQ(codes(1), (std::vector<int32_t>{3485}));
    auto subs = log_subs();
    // Since SetUp, only the export's 213 and the import's 214 rows exist.
    EXPECT_EQ(subs, (std::vector<int64_t>{213, 214}));

    // A file that is no saved configuration changes nothing.
    EXPECT_EQ(post("/1012", R"({"hostName":"back-yard","deviceId":99})").body, "OK");
    const std::string bogus = root.dir() + "/bogus.db";
    // The first 512 bytes of a real export stand in for a file that is not a saved configuration.
    ASSERT_EQ(nvr_write_file_atomic(bogus, exported.substr(0, 512)), 0);
    EXPECT_EQ(upload("/1008", bogus, "config_1.db").body, "CGI ERROR");
    EXPECT_EQ(stored_device_id(), 99);
    EXPECT_EQ(stored_host_name(), "back-yard");
    // The refused import adds no row to the two already there.
    EXPECT_EQ(log_subs().size(), 2u);
}

// An export saved outside "/tmp" as a browser keeps it; its host path.
std::string MaintenanceSystem::saved_export() {
    auto e = post("/1007", "{}");
    const std::string name = e.body.substr(12, e.body.size() - 14);
    const std::string saved = root.dir() + "/saved.db";
    EXPECT_EQ(rename(root.path("/tmp/" + name).c_str(), saved.c_str()), 0) << e.body;
    unlink(root.path("/tmp/.export_down_file").c_str());
    return saved;
}

// An account with the settings right can open settings pages, yet export, download, import, image
// upgrade and the oem upload each answer 403. No error text leaks, and no file, setting or message
// changes.
TEST_F(MaintenanceSystem, ASettingsAccountCannotTakeOrReplaceTheWholeSystem) {
    const std::string saved = saved_export();
    ASSERT_EQ(post("/6071", std::string(R"({"name":"setter","password":")") + kOtherMd5 +
                                R"(","type":1,"permission":0,"remotePermission":0,"remoteSettings":1})")
                  .body,
              "id=1");
    const std::string setter = login("setter", kOtherMd5);
    ASSERT_FALSE(setter.empty());
    EXPECT_EQ(curl("/6070", "{}", setter).status, 200) << "the settings right opens the settings pages";
    EXPECT_EQ(post("/1012", R"({"hostName":"back-yard","deviceId":99})").body, "OK");
    const auto tmp_before = tmp_listing();
    core.clear_journal();

    for (const char *path : {"/1007", "/1013"}) {
        auto a = curl(path, "{}", setter);
        EXPECT_EQ(a.status, 403) << path;
        EXPECT_EQ(a.body.find("SQLite"), std::string::npos) << path;
    }
    const std::string firmware = root.dir() + "/firmware.bin";
    ASSERT_EQ(nvr_write_file_atomic(firmware, std::string(4096, '\x5a')), 0);
    // Every upload claims a configuration file name, whatever its content.
    for (const auto &[path, file] : {std::pair<std::string, std::string>{"/1008", saved},
                                     {"/1010?reset=1", firmware},
                                     {"/oem?aes=key", firmware}}) {
        auto a = curl(path, std::nullopt, setter, {"-F", "file=@" + file + ";filename=config_1.db"});
        EXPECT_EQ(a.status, 403) << path;
    }
    EXPECT_EQ(tmp_listing(), tmp_before) << "nothing exported, nothing placed";
    EXPECT_EQ(stored_device_id(), 99);
    EXPECT_EQ(stored_host_name(), "back-yard");
    EXPECT_FALSE(root.exists("/mnt/nand2/oem_upload"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{})) << "no log entry, no upgrade request";
}

// The export is saved before "op" exists, so importing it removes that account: op's session gets
// 401 and its login fails, while the admin session that imported stays.
TEST_F(MaintenanceSystem, AnImportEndsTheSessionsOfTheAccountsItReplaced) {
    const std::string saved = saved_export();
    ASSERT_EQ(post("/6071", std::string(R"({"name":"op","password":")") + kOtherMd5 +
                                R"(","type":1,"permission":0,"remotePermission":0,"remoteSettings":1})")
                  .body,
              "id=1");
    const std::string op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(curl("/6070", "{}", op).status, 200);

    EXPECT_EQ(upload("/1008", saved, "config_1.db").body, "OK");
    EXPECT_EQ(curl("/6070", "{}", op).status, 401) << "the account is gone with the import";
    EXPECT_EQ(login("op", kOtherMd5), "");
    EXPECT_EQ(curl("/6070", "{}", cookie).status, 200) << "the importing session stays";
}

TEST_F(MaintenanceSystem, ImportsLeaveNothingInTmp) {
    const int exported_id = stored_device_id();
    const std::string saved = saved_export();
    const std::string broken = root.dir() + "/broken.db";
    // root.read takes a path inside the root, so the root's own prefix is stripped from saved.
    ASSERT_EQ(nvr_write_file_atomic(broken, root.read(saved.substr(root.dir().size()))), 0);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(broken.c_str(), &db), SQLITE_OK);
        // Every user record's data is replaced by two zero bytes, so the copy no longer holds
        // usable accounts.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE records SET data = x'0000' WHERE kind = 'user'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_EQ(post("/1012", R"({"hostName":"back-yard","deviceId":99})").body, "OK");
    const auto before = tmp_listing();

    EXPECT_EQ(upload("/1008", broken, "config_2.db").body, "CGI ERROR");
    EXPECT_EQ(tmp_listing(), before);
    EXPECT_EQ(stored_device_id(), 99);
    // After the refused import, the admin password still logs in.
    EXPECT_FALSE(login("admin", kSecretMd5).empty()) << "the accounts are whole";

    EXPECT_EQ(upload("/1008", saved, "config_1.db").body, "OK");
    EXPECT_EQ(tmp_listing(), before);
    // The good import restores the id that was stored when the export was taken.
    EXPECT_EQ(stored_device_id(), exported_id);
    EXPECT_FALSE(login("admin", kSecretMd5).empty());
}

TEST_F(MaintenanceSystem, SystemInformation) {
    root.fake_program("uptime", "#!/bin/sh\necho ' 09:15:01 up 12 days,  3:04,  3 users,  load average: 0.5, 0.4, 0.3'\n");
    device_info d{};
    d.deviceId = 3;
    d.maxCameras = 32;
    d.maxSensor = 8;
    d.maxAlarm = 4;
    d.maxAudioOut = 1;
    d.displayNum = 2;
    d.masRs485 = 1;
    d.maxNetworkLan = 2;
    d.kxddns = 1;
    std::memcpy(d.sn, "K32-0042", 8);
    std::memcpy(d.deviceName, "NVR-32", 6);
    std::memcpy(d.software, "V3.1.7", 6);
    std::memcpy(d.hwver, "HW2", 3);
    std::memcpy(d.macAddress, "00:11:22:33:44:66", 17);
    // One lowercase two-digit hex pair per byte of the record.
    std::string hex;
    for (size_t k = 0; k < sizeof d; ++k) {
        char b[3];
        // A buffer of 3 holds two digits and the terminating NUL.
        snprintf(b, sizeof b, "%02x", reinterpret_cast<const unsigned char *>(&d)[k]);
        hex += b;
    }
    core.script(3400, "data=" + hex);
    for (const char *path : {"/1009", "/1020"}) {
        SCOPED_TRACE(path);
        auto a = post(path, "{}");
        EXPECT_EQ(a.type, "application/json");
        EXPECT_EQ(a.body,
                  R"({ "hostName": "", "deviceName": "NVR-32", "deviceId": 3, "product": "NVR-32", "hwver": "HW2",)"
                  R"( "software": "V3.1.7", "oemversion": 0, "sn": "K32-0042", "prefix": "", "pluginVersion": "1.0",)"
                  R"( "mpluginVersion": "1.0", "macAddress": "00:11:22:33:44:66", "kxddns": 1,)"
                  R"( "uptime": " 09:15:01 up 12 days,  3:04", "sncode": "K32-0042", "resource": { "displayNum": 2,)"
                  R"( "maxAudioOut": 1, "maxNetworkLan": 2, "maxSensor": 8, "maxAlarm": 4, "maxCameras": 32,)"
                  R"( "masRs485": 1 }, "kxfsDbup": 0, "transProtocol": 0, "streamInfo": 0, "oemonlineupdate": 0,)"
                  R"( "company": "Kexmoor", "isSupportTalk": 0 })");
    }
    // Each of the two requests sends one 3400 message.
    EXPECT_EQ(codes(2), (std::vector<int32_t>{3400, 3400}));
}

TEST_F(MaintenanceSystem, RestartAndComeBack) {
    auto a = post("/1004", "{}");
    EXPECT_EQ(a.body, "OK");
    EXPECT_EQ(a.type, "text/plain");
    ASSERT_EQ(codes(2), (std::vector<int32_t>{3485, 1703}));
    EXPECT_EQ(core.journal()[1].size, 0u);
    ASSERT_EQ(log_subs(), (std::vector<int64_t>{200}));
    EXPECT_EQ(core.oplog().back().parameter, 900);
    // The restart's log row names the logged-in account.
    EXPECT_EQ(core.oplog().back().user, "admin");

    // The page polls while the core service is away and again once it is back.
    ASSERT_EQ(core.stop(), 0);
    // With the core service stopped, the page's poll gets "NO OK"; after a restart it gets "OK".
    EXPECT_EQ(post("/1005", "{}").body, "NO OK");
    ASSERT_TRUE(core.start());
    EXPECT_EQ(post("/1005", "{}").body, "OK");
}

// A 70000-byte image is uploaded twice. A scripted reply of 0 gives "OK" and sends the restart
// pair afterwards, while 7 is echoed back as "7" and nothing follows.
TEST_F(MaintenanceSystem, UploadedImageUpgrade) {
    const std::string image = root.dir() + "/firmware.bin";
    ASSERT_EQ(nvr_write_file_atomic(image, std::string(70000, '\x5a')), 0);
    struct Case {
        const char *query, *script, *reply;
        int32_t reset;
        std::vector<int32_t> sent;
        std::vector<int64_t> logged;
    } cases[] = {
        {"?reset=1", "data=00000000", "OK", 1, {3485, 1713, 3485, 1703}, {203, 200}},
        {"?normal", "data=07000000", "7", 0, {3485, 1713}, {203, 200, 203}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        core.clear_journal();
        core.script(1713, c.script);
        auto a = upload(std::string("/1010") + c.query, image, "firmware.bin");
        EXPECT_EQ(a.body, c.reply);
        EXPECT_EQ(a.type, "text/plain");
        EXPECT_EQ(codes(c.sent.size()), c.sent);
        auto up = core.journal(1713);
        ASSERT_EQ(up.size(), 1u);
        ASSERT_EQ(up[0].size, 4u);
        // "?reset=1" sends 1 and "?normal" sends 0 as the message's only 4-byte value.
        EXPECT_EQ(le_at(up[0].data, 0, 4), c.reset);
        EXPECT_EQ(log_subs(), c.logged);
    }
    // The upload road left no copy of the image anywhere under /tmp.
    EXPECT_FALSE(root.exists("/tmp/firmware.bin"));
}

} // namespace

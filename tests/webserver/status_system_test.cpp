// The status pages, the log, the languages and the packet capture as a
// browser reaches them: the real webcgi behind the web server, driven by curl,
// coresvc in the root, a store made by the store tools.
#include "coresvc_fixture.h"
#include "web_system.h"
#include "module_test.h"
#include "store_records.h"

#include "fsutil.h"
#include "runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {
// Runs the status, log, language and packet-capture routes through the real webcgi behind the web
// server, each test starting with an admin session.
class StatusSystem : public WebSystem {
protected:
    // The admin's session cookie, sent with every request of the curl helper below.
    std::string admin;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(admin));
    }
    // The fake tcpdump and webmonitor each write their pid under /tmp/fake and then sleep 60 s.
    // The fake killall deletes the pid file of any program it kills, so a file found here belongs
    // to a program still running, and it is stopped before the base tear-down.
    void TearDown() override {
        std::ifstream f(root.path("/tmp/fake/tcpdump.pid"));
        pid_t pid = 0;
        if (f >> pid && pid > 0)
            kill(pid, SIGTERM);
        std::ifstream m(root.path("/tmp/fake/webmonitor.pid"));
        if (m >> pid && pid > 0)
            kill(pid, SIGTERM);
        WebSystem::TearDown();
    }

    // POST with a body, or GET with `query` when it is given.
    Answer curl(const std::string &path, const std::string &body, const std::string &query = "") {
        // An empty query sends a POST with the body. Otherwise the body is dropped and the request
        // is a GET: for example, ("/json", "", "lang=de&page=login") asks for GET
        // /json?lang=de&page=login.
        if (query.empty())
            return WebSystem::curl(path, body, admin);
        return WebSystem::curl(path + "?" + query, std::nullopt, admin);
    }
};

TEST_F(StatusSystem, UserOpensStatusPagesFindsAndExportsTheirChange) {
    auto a = curl("/8002", "");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(a.body.rfind("{ \"IPC\": [ { \"id\": 0,", 0), 0u) << a.body.substr(0, 100);
    a = curl("/8009", "");
    // Both fields are expected as 64 zero characters each.
    EXPECT_EQ(a.body, "{ \"support\": \"" + std::string(64, '0') + "\", \"type\": \"" + std::string(64, '0') + "\" }");
    a = curl("/8010", "");
    EXPECT_NE(a.body.find("\"disk\": [ 0,"), std::string::npos) << a.body;

    // A new account is created here. The log queries below count it, together with the admin's
    // login.
    a = curl("/6071", std::string("{\"name\":\"op\",\"password\":\"") + kOtherMd5 +
                          "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,\"remoteLiveView\":1}");
    ASSERT_EQ(a.body, "id=1");
    a = curl("/1002", "{\"language\":\"en-US\",\"startTime\":\"2000-01-01 00:00:00\",\"endTime\":\"2037-12-31 "
                      "23:59:59\",\"mainType\":4,\"subTypeArr\":[204],\"curPageNum\":1,\"chnMask\":\"\"}");
    EXPECT_EQ(a.type, "application/json");
    EXPECT_NE(a.body.find("\"count\": 1,"), std::string::npos) << a.body.substr(0, 300);
    EXPECT_NE(a.body.find("\"parameterValue\": 921"), std::string::npos);
    EXPECT_NE(a.body.find("\"user\": \"admin\""), std::string::npos);

    a = curl("/1003", "{\"language\":\"en-US\",\"startTime\":\"2000-01-01T00:00:00\",\"endTime\":\"2037-12-31T23:59:"
                      "59\",\"mainType\":4,\"subTypeArr\":[10],\"curPageNum\":1,\"ch\":\"0\",\"na\":1}");
    EXPECT_EQ(a.type, "application/octet-stream");
    EXPECT_EQ(a.body.rfind("Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n", 0), 0u);
    EXPECT_NE(a.body.find("\r\n2,"), std::string::npos) << a.body; // the login and the new account
    EXPECT_NE(a.body.find(",admin,127.0.0.1,0,"), std::string::npos) << a.body;
    EXPECT_EQ(curl("/1022", "").body, "NO");
}

TEST_F(StatusSystem, UserSwitchesTheLanguageListAndReadsPageTexts) {
    // The page file marks a section with "//login.json" lines. The expected reply at 704 is the
    // text between the markers wrapped in braces: {, a newline, "user":"Benutzer", two newlines,
    // }.
    root.write("/opt/app/www/webfile/json/de.json", "{//login.json\n\"user\":\"Benutzer\"\n}//login.json\n");
    auto a = curl("/1001", R"({"defaultLan":"de","list":[{"value":"de","name":"Deutsch","isDefault":true}]})");
    EXPECT_EQ(a.body, "OK");
    EXPECT_EQ(root.read("/opt/app/www/webfile/json/languages.json"),
              "{\"defaultLan\":\"de\",\"list\":[{\"value\":\"de\",\"name\":\"Deutsch\",\"isDefault\":true}]}\n");
    a = curl("/json", "", "lang=de&page=login");
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(a.body, "{\n\"user\":\"Benutzer\"\n\n}");
}

TEST_F(StatusSystem, UserDownloadsAPacketCaptureAsTar) {
    // /mnt/sda1 must be listed as mounted for /8005 to accept the capture path under it.
    root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /mnt/sda1 ext4 rw 0 0\n");
    std::filesystem::create_directories(root.path("/mnt/sda1/cap"));
    const std::string rec = "#!/bin/sh\nPATH=/usr/bin:/bin\nd=\"$NVR_ROOT/tmp/fake\"; mkdir -p \"$d\"; n=$(basename \"$0\")\n";
    // The fake tcpdump takes the argument after -w as its output prefix and writes two files,
    // prefix0 and prefix1. It then records its pid and sleeps until it is killed.
    root.fake_program("tcpdump", rec + "for a; do [ \"$prev\" = -w ] && out=\"$a\"; prev=\"$a\"; done\n"
                                       "echo p0 > \"${out}0\"; echo p1 > \"${out}1\"\necho $$ > \"$d/$n.pid\"\nexec sleep 60\n");
    root.fake_program("killall", rec + "for p; do f=\"$d/$p.pid\"; [ -f \"$f\" ] && kill $(cat \"$f\") && rm -f \"$f\"; done\nexit 0\n");
    root.write("/www/webmonitor", rec + "echo $$ > \"$d/$n.pid\"\nexec sleep 60\n");
    chmod(root.path("/www/webmonitor").c_str(), 0755);
    root.link_program("/usr/bin/tar", "tar");

    auto a = curl("/8005", R"({"nic":"lo","ip":"","port":"","mntPath":"/mnt/sda1/cap"})");
    EXPECT_EQ(a.type, "application/json");
    size_t at = a.body.find("\"fileName\": \"");
    ASSERT_NE(at, std::string::npos) << a.body;
    // `"fileName": "` is 13 characters long, so the name starts right after it; the test expects
    // the name to be 21 characters.
    const std::string name = a.body.substr(at + 13, 21);
    // Waits up to 300 × 10 ms = 3 s for the fake tcpdump to start, so that the stop request at 725
    // finds it running.
    for (int i = 0; i < 300 && !root.exists("/tmp/fake/tcpdump.pid"); ++i)
        usleep(10000);
    EXPECT_EQ(curl("/8006", "").body, "OK");
    a = curl("/8007", "/mnt/sda1/cap/" + name);
    EXPECT_EQ(a.type, "application/octet-stream");
    root.write("/tmp/packet.tar", a.body);
    std::string listing;
    RunOptions o;
    o.stdout_data = &listing;
    {
        // Runs tar with this test's root as the environment only for this call.
        ScopedRootEnv env(root.dir());
        EXPECT_EQ(nvr_run_ok({"tar", "-tf", root.path("/tmp/packet.tar")}, o), 0);
    }
    // The archive must hold both capture files in order, each listed with a .pcap suffix, and the
    // download must leave the capture directory empty.
    EXPECT_EQ(listing, name + "0.pcap\n" + name + "1.pcap\n");
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/mnt/sda1/cap")));
}
} // namespace

// The network pages as a browser uses them: the real webcgi behind the web server,
// driven by curl, with coresvc and a store made by the store tools.
#include "coresvc_fixture.h"
#include "eventually.h"
#include "web_system.h"
#include "module_test.h"

#include "fsutil.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {
class NetworkSystem : public WebSystem {
protected:
    std::string cookie;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        core.clear_journal();
    }

    std::string curl(const std::string &path, std::vector<std::string> extra, std::string *out_file = nullptr) {
        auto a = WebSystem::curl(path, std::nullopt, cookie, extra);
        if (out_file)
            *out_file = curl_out();
        return a.body;
    }
    std::string post(const std::string &path, const std::string &json) {
        return curl(path, {"-H", "Content-Type: application/json", "--data-binary", json});
    }
    std::vector<int> codes() {
        std::vector<int> out;
        for (const auto &e : core.journal())
            out.push_back(e.code);
        return out;
    }
};

TEST_F(NetworkSystem, SettingTheTimeAnswersAtOnceWhileTheClockIsSet) {
    core.script(1701, "delay=8000 zero=4"); // inside the 12 s wait at this scale
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post("/7001", R"({"ntpEnable":0,"dstEnable":0,"timeZone":"GMT","timeZoneName":"UTC","syncEnable":0,)"
                            R"("syncInterval":0,"syncPc":0,"manualTime":"2026-12-16 01:02:03"})"),
              "OK");
    // Before the core service answers: its reply is what the notice 1711
    // waits for. The bound leaves room for a loaded machine's slow start.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
    // The core service journals the request once it has read it, on its own
    // time; its answer, and so the notice, waits out the delay.
    EXPECT_TRUE(eventually([&] { return !codes().empty(); }, 5000));
    EXPECT_EQ(codes(), (std::vector<int>{1701}));
    // The process goes on after the response: the reply, the notice, the log.
    for (int i = 0; i < 600 && codes().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(codes(), (std::vector<int>{1701, 1711, 3485}));
    auto log = core.oplog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().sub_type, 225);
    EXPECT_EQ(log.back().parameter, 900);
}

TEST_F(NetworkSystem, PagesAreReadAndSet) {
    EXPECT_EQ(post("/7011", R"({"enable":1,"autoConnect":1,"userName":"dsl","password":"pw"})"), "OK");
    EXPECT_EQ(post("/7010", ""), R"({ "enable": 1, "autoConnect": 1, "userName": "dsl", "pppoeipaddr": "0.0.0.0" })");
    EXPECT_EQ(post("/7034", R"({"enable":1,"ip":"239.1.1.1"})"), R"({ "res": 0 })");
    EXPECT_EQ(post("/7033", ""), R"({ "enable": 1, "ip": "239.1.1.1" })");
    EXPECT_EQ(post("/7051", R"({"enableSsh":0,"sshPort":0,"httpPort":0,"rtspPort":554,"servicePort":0,)"
                            R"("enableMsg":1,"httpsPort":0})"),
              "OK");
    EXPECT_NE(post("/7050", "").find(R"("rtspPort": 554)"), std::string::npos);
    EXPECT_EQ(post("/7093", ""), R"({ "max_poe_num": 0 })");
    EXPECT_EQ(post("/7086", R"({"httpsenable":1})"), "NOFILE");
}

TEST_F(NetworkSystem, CertificatesAreInstalledAndRequestsDownloaded) {
    root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
    core.script(3318, "data=01000000");
    std::string pem = root.dir() + "/upload.pem";
    nvr_write_file_atomic(pem, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(curl("/7084", {"-F", "file=@" + pem + ";filename=browser.pem"}), "OK");
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(post("/7086", R"({"httpsenable":1})"), "OK");

    std::string csr(5000, '\0');
    for (size_t i = 0; i < csr.size(); ++i)
        csr[i] = char(i * 31 % 251);
    root.write("/mnt/nand/ssl/tmp/ssl_cert.csr", csr);
    EXPECT_EQ(curl("/7082", {}), csr);
}

} // namespace

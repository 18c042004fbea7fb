#include "admin_fixture.h"
#include "session.h"

#include <sqlite3.h>

namespace {
class Login : public AdminTest {
protected:
    void SetUp() override {
        seed(0, "admin", kSecretMd5, 0);
        seed(1, "viewer", kSecretMd5, 2, 0x3);
        seed(2, "locked", kSecretMd5, 3);
    }
    void set_param(const char *key, const char *value) {
        ScopedRootEnv env(root.dir());
        if (check_param_key(VODAVED_DB, key))
            ASSERT_EQ(add_param_value(VODAVED_DB, key, value), 0);
        else
            ASSERT_EQ(set_param_value(VODAVED_DB, key, value), 0);
        vdb_close_all();
    }
    void age_sessions(int idle, int age) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path("/tmp/websession/session.db").c_str(), &db), SQLITE_OK);
        std::string sql = "UPDATE session SET last_used = last_used - " + std::to_string(idle) +
                          ", created = created - " + std::to_string(age);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

std::string body(const std::string &name, const std::string &md5) {
    return "{\"userName\":\"" + name + "\",\"md5\":\"" + md5 + "\"}";
}

TEST_F(Login, SuccessfulReplyBytes) {
    auto r = post("/1000", body("viewer", kSecretMd5));
    std::string id = session_id_of(r.out);
    ASSERT_EQ(id.size(), 32u) << r.out;
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(r.out,
              kText + "{ \"type\": 2, \"userName\": \"viewer\", \"permission\": 3, \"localLiveView\": 1, "
                      "\"localPlayback\": 1, \"localRetrieve\": 1, \"localSmartAnalysis\": 1, \"localEvent\": 1, "
                      "\"localCamera\": 1, \"localStorage\": 1, \"localSettings\": 1, \"localStatus\": 1, "
                      "\"localShutdown\": 1, \"localliveview\": \"1111\", \"localplayback\": \"1100\", "
                      "\"remotePermisson\": 5, \"remoteLiveView\": 1, \"remotePlayback\": 1, \"remoteRetrieve\": 0, "
                      "\"remoteSmartAnalysis\": 0, \"remoteEvent\": 0, \"remoteCamera\": 0, \"remoteStorage\": 0, "
                      "\"remoteSettings\": 0, \"remoteStatus\": 0, \"remoteShutdown\": 0, \"remoteliveview\": "
                      "\"0011\", \"remoteplayback\": \"0001\", \"sessionId\": \"" +
                  id +
                  "\", \"failoverMode\": 0, \"sameChannel\": 0, \"hardwareVersion\": \"V1.1\", "
                  "\"softwareVersion\": \"7x.7.0.9\", \"model\": \"\" }");
    EXPECT_EQ(r.out.find("remotePermission"), std::string::npos);
    EXPECT_EQ(sessions_of("viewer"), 1);
    EXPECT_TRUE(root.exists("/mnt/nand/ssl/tmp"));
}

TEST_F(Login, WhoGetsIn) {
    std::string upper = kSecretMd5;
    for (auto &c : upper)
        c = char(toupper((unsigned char)c));
    struct Case {
        std::string body, type; // type "" : no output at all
    } cases[] = {
        {body("admin", kSecretMd5), "0"},
        {body("admin", upper), "0"},
        {body("admin", std::string(kSecretMd5) + "deadbeef"), "0"}, // 40 characters, first 32 match
        {body("admin", std::string(kSecretMd5).substr(0, 31)), "-1"},
        {body("admin", kOtherMd5), "-1"},
        {body("nobody", ""), "-1"},
        {body("Admin", kSecretMd5), "-1"},
        {body("locked", kSecretMd5), "-2"},
        {body("locked", kOtherMd5), "-2"},
        {"{\"userName\":\"admin\"}", "-1"},
        {"{\"md5\":\"" + std::string(kSecretMd5) + "\"}", "-1"},
        {"{\"userName\":\"\",\"md5\":\"\"}", "-1"},
        {"{not json", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        auto r = post("/1000", c.body);
        if (c.type.empty())
            EXPECT_EQ(r.out, "");
        else if (c.type[0] == '-')
            EXPECT_EQ(r.out, kText + "{ \"type\": " + c.type + " }");
        else
            EXPECT_EQ(r.out.substr(0, kText.size() + 12), kText + "{ \"type\": " + c.type + ",");
    }
    EXPECT_EQ(sessions_of("admin"), 3);
    EXPECT_EQ(sessions_of("locked"), 0);
    EXPECT_EQ(sessions_of("nobody"), 0);
}

TEST_F(Login, SameSecondLoginsGetTheirOwnLiveSessions) {
    std::string a = login("admin", kSecretMd5), b = login("admin", kSecretMd5);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(run({.path = "/6070", .cookie = a}).out.substr(0, kJson.size()), kJson);
    EXPECT_EQ(run({.path = "/6070", .cookie = b}).out.substr(0, kJson.size()), kJson);
}

TEST_F(Login, DeviceFactsFromTheStore) {
    struct Case {
        const char *same;
        int expect;
    } cases[] = {{"1", 0}, {"2", 1}, {"3", 0}};
    set_param("failover_mode", "4");
    set_param("hardware_version", "V2.0");
    set_param("model", "NVR-8");
    for (const auto &c : cases) {
        set_param("same_channel_exist", c.same);
        auto r = post("/1000", body("admin", kSecretMd5));
        EXPECT_NE(r.out.find("\"failoverMode\": 4, \"sameChannel\": " + std::to_string(c.expect) +
                             ", \"hardwareVersion\": \"V2.0\", \"softwareVersion\": \"7x.7.0.9\", \"model\": \"NVR-8\" }"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(Login, SessionsEndOnIdleLifetimeAndLogout) {
    set_param(SESSION_IDLE_KEY, "60");
    set_param(SESSION_LIFETIME_KEY, "600");
    std::string a = login("admin", kSecretMd5);
    age_sessions(59, 59);
    EXPECT_EQ(run({.path = "/6070", .cookie = a}).out.substr(0, kJson.size()), kJson);
    age_sessions(61, 0);
    EXPECT_EQ(run({.path = "/6070", .cookie = a}).out, k401);

    std::string b = login("admin", kSecretMd5);
    age_sessions(0, 601);
    EXPECT_EQ(run({.path = "/6070", .cookie = b}).out, k401);

    std::string c = login("admin", kSecretMd5), d = login("admin", kSecretMd5);
    EXPECT_EQ(run({.path = "/1014", .cookie = c}).out, kText + "OK");
    EXPECT_EQ(run({.path = "/1014", .cookie = c}).out, k401);
    EXPECT_EQ(run({.path = "/6070", .cookie = d}).out.substr(0, kJson.size()), kJson);
}
} // namespace

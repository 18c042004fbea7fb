#include "admin_fixture.h"
#include "cgi_log.h"
#include "eventually.h"
#include "session.h"
#include "started_request.h"

#include <algorithm>
#include <iterator>
#include <ctime>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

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
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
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
// What the session store's connections of this process run from the
// moment it is armed: the statements finished and the steps of SQLite's
// machine they took, counted whatever the machine's speed.
struct StoreWork {
    static inline long statements = 0, steps = 0;
    static int on_profile(unsigned, void *, void *stmt, void *) {
        ++statements;
        steps += sqlite3_stmt_status(static_cast<sqlite3_stmt *>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    static int trace(sqlite3 *db, const char **, const sqlite3_api_routines *) {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, on_profile, nullptr);
        return SQLITE_OK;
    }
    StoreWork() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace)); }
    ~StoreWork() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace)); }
    StoreWork(const StoreWork &) = delete;
    StoreWork &operator=(const StoreWork &) = delete;
};

// 50 000 sessions expired at once (idle and past their lifetime): a login
// that finds the expiry pass due removes a bounded part of them (at most 25
// of each of the three kinds a session expires by), one that finds it not
// due none, and the passes after it remove the rest. A pass over the whole
// backlog runs the statements and steps of a pass over 200 expired rows.
TEST_F(Login, AnExpiryBacklogGoesInBoundedPasses) {
    ASSERT_FALSE(login("admin", kSecretMd5).empty()); // the store set up
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    auto exec = [db](const std::string &sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    };
    auto count = [db](const char *sql) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    };
    const std::string gone = std::to_string(int64_t(time(nullptr)) - SESSION_LIFETIME_DEFAULT - 60);
    auto expire_more = [&](int first, int last) {
        exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(last) + ")"
             " INSERT INTO session(id, user, type, rights, created, last_used)"
             " SELECT printf('%032d', i), 'user' || (i % 100), 2, 3, " + gone + ", " + gone + " FROM n;"
             "PRAGMA wal_checkpoint(TRUNCATE)");
    };
    const char expired[] = "SELECT count(*) FROM session WHERE user <> 'admin'";
    const char unknown[] = "00000000000000000000000000000000";
    constexpr int kPassBound = 3 * 25;

    // The work of one pass, here in this process: the statements, the steps
    // and the rows it removed.
    ScopedRootEnv env(root.dir());
    struct Pass {
        long statements, steps;
        int removed;
    };
    auto pass = [&] {
        exec("UPDATE housekeeping SET expired_at = 0");
        const int left = count(expired);
        StoreWork work;
        StoreWork::statements = StoreWork::steps = 0;
        EXPECT_EQ(session_lookup(unknown, nullptr), 0);
        return Pass{StoreWork::statements, StoreWork::steps, left - count(expired)};
    };
    expire_more(1, 200);
    const Pass small = pass();
    ASSERT_GT(small.statements, 0) << "the store's statements are seen";
    expire_more(201, 50000);
    ASSERT_EQ(count(expired), 50000 - small.removed);
    const Pass big = pass();
    EXPECT_EQ(big.removed, small.removed);
    EXPECT_GT(big.removed, 0);
    EXPECT_LE(big.removed, kPassBound);
    EXPECT_EQ(big.statements, small.statements) << "statements of a pass";
    EXPECT_LE(big.steps, 2 * small.steps) << "steps of a pass over 50 000 expired rows and over 200";

    // Logins through the program: a due pass removes a bounded part, one
    // not due removes nothing.
    for (int round = 0; round < 7; ++round) {
        for (bool due : {false, true}) {
            SCOPED_TRACE(std::to_string(round) + (due ? ", due" : ", not due"));
            exec(due ? "UPDATE housekeeping SET expired_at = 0"
                     : "UPDATE housekeeping SET expired_at = " + std::to_string(time(nullptr)));
            const int left = count(expired);
            ASSERT_FALSE(login("admin", kSecretMd5).empty());
            const int removed = left - count(expired);
            if (due) {
                EXPECT_GT(removed, 0) << "the pass ran";
                ASSERT_LE(removed, kPassBound) << "of " << left;
            } else {
                ASSERT_EQ(removed, 0);
            }
        }
    }
    const int left = count(expired);
    EXPECT_GT(left, 0) << "the passes removed the whole backlog at once";

    // A pass that left rows is due again at once: unknown cookies, checked
    // here in this process to keep the test cheap, remove the rest.
    int passes = 0;
    while (count(expired) > 0 && passes < 5000)
        for (int i = 0; i < 100; ++i, ++passes)
            EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_EQ(count(expired), 0) << "after " << passes << " passes";
    EXPECT_GE(sessions_of("admin"), 15) << "the live sessions stay";
    sqlite3_close(db);
}

// Password guessing: from the fifth failure within five minutes the pair
// (address, user name) is answered as a wrong digest without a check, for
// 30 s after its last failure, doubling up to 15 minutes; other addresses and
// other names are served, a success clears the count.
class LoginThrottle : public Login {
protected:
    ProcessResult attempt(const std::string &name, const char *md5, const std::string &addr = "192.168.1.20") {
        CgiRequest r{.method = "POST", .path = "/1000", .body = body(name, md5), .content_type = "application/json"};
        r.env["REMOTE_ADDR"] = addr;
        return run(r);
    }
    bool logs_in(const std::string &name, const std::string &addr = "192.168.1.20") {
        return !session_id_of(attempt(name, kSecretMd5, addr).out).empty();
    }
    // Moves the counters' clock back by `seconds`, as if that much time had passed.
    void age_failures(int seconds) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        std::string n = std::to_string(seconds);
        std::string sql = "UPDATE login_failure SET first = first - " + n + ", last = last - " + n +
                          ", expires = expires - " + n;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The stored counter of the pair (address, user name).
    struct Failures {
        int64_t count = 0, first = 0, last = 0, expires = 0;
    };
    Failures failures(const std::string &name, const std::string &addr = "192.168.1.20") {
        Failures f;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count, first, last, expires FROM login_failure WHERE addr = ?1 AND user = ?2",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, addr.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            f = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                 sqlite3_column_int64(st, 3)};
        sqlite3_finalize(st);
        sqlite3_close(db);
        return f;
    }
    void store_failures(const std::string &name, const Failures &f, const std::string &addr = "192.168.1.20") {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO login_failure(addr, user, count, first, last, expires)"
                               " VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, addr.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        const int64_t v[] = {f.count, f.first, f.last, f.expires};
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_int64(st, i + 3, v[i]);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // A right login of `name` whose pair's last failure lies `age` seconds
    // or more before the second the login reads: the stored last failure is
    // set from the test's clock, the whole seconds the request reads too.
    // Whether it logged in.
    bool logs_in_after(const std::string &name, int64_t age) {
        Failures f = failures(name);
        f.last = time(nullptr) - age;
        store_failures(name, f);
        return logs_in(name);
    }
    // A right login of `name` before the pair's wait of `wait` seconds after
    // its last failure ends, whatever the run costs: the last failure is
    // set `wait - margin` seconds before the test's second, and the run
    // counts only when the test's clock has not moved `margin` seconds on
    // once it ended (the request read it in between). A run that took
    // longer is made again from the counter as it was stored, at the start
    // of a new second, with the same margin of one second, then with twice
    // the margin each time. Whether it logged in.
    bool logs_in_before_the_wait_ends(const std::string &name, int64_t wait) {
        const Failures stored = failures(name);
        const int64_t margins[] = {1, 1, 1, 2, 4, 8, 16};
        for (size_t run = 0; run < std::size(margins) && margins[run] < wait; ++run) {
            if (run > 0)
                for (const time_t was = time(nullptr); time(nullptr) == was;)
                    usleep(1000);
            Failures f = stored;
            const time_t now = time(nullptr);
            f.last = now - (wait - margins[run]);
            store_failures(name, f);
            const bool in = logs_in(name);
            if (time(nullptr) - now < margins[run])
                return in;
        }
        ADD_FAILURE() << "no login ran within " << margins[std::size(margins) - 1] << " s";
        return true;
    }
    int counters() {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM login_failure", -1, &st, nullptr);
        int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
};

TEST_F(LoginThrottle, GuessingIsSlowedPerAddressAndName) {
    const std::string wrong = attempt("admin", kOtherMd5).out;
    EXPECT_EQ(wrong, kText + "{ \"type\": -1 }");
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(attempt("admin", kOtherMd5).out, wrong) << i;
    EXPECT_EQ(attempt("admin", kSecretMd5).out, wrong) << "the right digest is refused unchecked";
    EXPECT_EQ(sessions_of("admin"), 0);

    EXPECT_TRUE(logs_in("admin", "192.168.1.21")) << "another address is served";
    EXPECT_TRUE(logs_in("viewer")) << "another name is served";

    // 13 failures: the wait has reached its cap of 15 minutes
    age_failures(LOGIN_THROTTLE_MAX - 5);
    EXPECT_EQ(attempt("admin", kSecretMd5).out, wrong);
    age_failures(LOGIN_THROTTLE_MAX + 1);
    EXPECT_TRUE(logs_in("admin")) << "served once the wait has passed";
}

TEST_F(LoginThrottle, WaitStartsAtTheFifthFailureAndDoubles) {
    for (int i = 0; i < 4; ++i)
        attempt("admin", kOtherMd5);
    EXPECT_TRUE(logs_in("admin")) << "four failures do not hold a login back";
    for (int i = 0; i < 4; ++i)
        attempt("admin", kOtherMd5);
    EXPECT_TRUE(logs_in("admin")) << "the success cleared the count";

    for (int i = 0; i < 5; ++i)
        attempt("admin", kOtherMd5);
    ASSERT_EQ(failures("admin").count, 5);
    EXPECT_FALSE(logs_in_before_the_wait_ends("admin", LOGIN_THROTTLE_FIRST)) << "30 s after the fifth failure";
    ASSERT_EQ(failures("admin").count, 6) << "the refusal is the sixth failure: 60 s";
    EXPECT_FALSE(logs_in_before_the_wait_ends("admin", 2 * LOGIN_THROTTLE_FIRST)) << "the wait doubled";
    ASSERT_EQ(failures("admin").count, 7) << "the seventh: 120 s";
    EXPECT_TRUE(logs_in_after("admin", 2 * 2 * LOGIN_THROTTLE_FIRST)) << "the wait ended";
    EXPECT_EQ(failures("admin").count, 0) << "the success cleared the count";
}

// A login the session store refused because it stayed busy past its
// time-out is refused, but says nothing about the password: it is no
// failure of its pair (the fifth would hold the right login back), and the
// debug log tells why it was refused.
TEST_F(LoginThrottle, ALoginRefusedByABusySessionStoreIsNoFailure) {
    for (int i = 0; i < LOGIN_FAIL_LIMIT - 1; ++i)
        attempt("admin", kOtherMd5);
    {
        SessionStoreHeld held(root);
        ASSERT_TRUE(held.ok());
        CgiRequest r{.method = "POST", .path = "/1000", .body = body("admin", kSecretMd5),
                     .content_type = "application/json"};
        r.env["REMOTE_ADDR"] = "192.168.1.20";
        r.env["NVR_TIME_SCALE"] = "0.01"; // the shortest wait for the store
        EXPECT_EQ(run(r).out, kText + "{ \"type\": -1 }");
    }
    EXPECT_NE(root.read(CGI_LOG_PATH).find("the session store stayed busy"), std::string::npos);
    EXPECT_TRUE(logs_in("admin")) << "the refusal was counted as the fifth failure";
}

// The pair's count is cleared once a session is made, not when the digest
// matched at the first read: a right login refused at the second read (the
// password changed while it waited for the session store) is one more
// failure, and a guesser's count stands.
TEST_F(LoginThrottle, ALoginRefusedAtItsSecondReadKeepsTheCount) {
    seed(3, "bob", kSecretMd5, 1);
    for (int i = 0; i < LOGIN_FAIL_LIMIT - 2; ++i)
        attempt("bob", kOtherMd5);
    ASSERT_EQ(failures("bob").count, LOGIN_FAIL_LIMIT - 2);
    std::unique_ptr<Started> in;
    {
        SessionStoreHeld held(root);
        ASSERT_TRUE(held.ok());
        CgiRequest r{.method = "POST", .path = "/1000", .body = body("bob", kSecretMd5),
                     .content_type = "application/json"};
        r.env["REMOTE_ADDR"] = "192.168.1.20";
        r.env["NVR_TIME_SCALE"] = "4"; // it waits 20 s for the session store
        in = std::make_unique<Started>(program, request_env(r), r.body);
        // The login has read the account and waits for the session store.
        ASSERT_TRUE(eventually([&] { return in->sleeping(); }, kStartedReachMs));
        seed(3, "bob", kOtherMd5, 1);
    }
    EXPECT_EQ(in->reply(), kText + "{ \"type\": -1 }");
    EXPECT_EQ(sessions_of("bob"), 0);
    EXPECT_EQ(failures("bob").count, LOGIN_FAIL_LIMIT - 1) << "the refused login cleared the guesser's count";
    attempt("bob", kSecretMd5); // the old digest: the fifth failure
    EXPECT_EQ(attempt("bob", kOtherMd5).out, kText + "{ \"type\": -1 }") << "the right digest is refused unchecked";
}

TEST_F(LoginThrottle, ClockSetBackDoesNotHoldTheRightLogin) {
    for (int i = 0; i < 12; ++i)
        attempt("admin", kOtherMd5);
    // the clock went back an hour: the last failure now lies an hour ahead
    age_failures(-3600);
    EXPECT_TRUE(logs_in("admin"));
}

TEST_F(LoginThrottle, FailuresSpreadOverMoreThanTheWindowAreForgotten) {
    for (int i = 0; i < 4; ++i)
        attempt("admin", kOtherMd5);
    age_failures(LOGIN_FAIL_WINDOW + 1);
    attempt("admin", kOtherMd5);
    EXPECT_TRUE(logs_in("admin")) << "the fifth failure began a new window";

    for (int i = 0; i < 3; ++i)
        attempt("viewer", kOtherMd5);
    ASSERT_EQ(counters(), 1);
    age_failures(LOGIN_FAIL_WINDOW + SESSION_EXPIRE_EVERY + 1);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE housekeeping SET expired_at = expired_at - 60", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    run({.path = "/6070", .cookie = "sessionId=00000000000000000000000000000000"});
    EXPECT_EQ(counters(), 0) << "expired counters are removed";
}
} // namespace

namespace {
// The account's type changed between the login's first read and the
// session's (the login held at the session store meanwhile): the reply
// tells the type the session carries.
TEST_F(Login, ALoginAnswersTheTypeItsSessionCarries) {
    seed(3, "bob", kSecretMd5, 1);
    ASSERT_FALSE(login("admin", kSecretMd5).empty()); // the session store exists
    std::unique_ptr<Started> in;
    {
        SessionStoreHeld held(root);
        ASSERT_TRUE(held.ok());
        CgiRequest r{.method = "POST", .path = "/1000", .body = body("bob", kSecretMd5),
                     .content_type = "application/json"};
        in = std::make_unique<Started>(program, request_env(r), r.body);
        // The login has read the account and waits for the session store.
        ASSERT_TRUE(eventually([&] { return in->sleeping(); }, kStartedReachMs));
        seed(3, "bob", kSecretMd5, 2);
    }
    const std::string reply = in->reply();
    ASSERT_FALSE(session_id_of(reply).empty()) << reply;
    EXPECT_NE(reply.find("\"type\": 2,"), std::string::npos) << reply;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT type FROM session WHERE user = 'bob'", -1, &st, nullptr);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

class LoginJournal : public AdminTest {
protected:
    void SetUp() override { seed(0, "admin", kSecretMd5, 0); }
};

TEST_F(LoginJournal, LoginAndLogoutAreLoggedRefusalsAreNot) {
    post("/1000", "{\"userName\":\"admin\",\"md5\":\"" + std::string(kOtherMd5) + "\"}");
    EXPECT_TRUE(core.journal(3485).empty());
    std::string a = login("admin", kSecretMd5);
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].main_type, 4);
    EXPECT_EQ(log[0].sub_type, 201);
    EXPECT_EQ(log[0].parameter, 900);
    EXPECT_EQ(log[0].chan_no, 0);
    EXPECT_EQ(log[0].remote, 1);
    EXPECT_EQ(log[0].user, "admin");
    EXPECT_EQ(log[0].ip, "192.168.1.20");
    EXPECT_EQ(run({.path = "/1014", .cookie = a}).out, kText + "OK");
    log = core.oplog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].sub_type, 202);
    EXPECT_EQ(log[1].parameter, 900);
    EXPECT_EQ(log[1].user, "admin");
}

class MailLink : public AdminTest {
protected:
    ProcessResult link(const std::string &host) {
        CgiRequest r{.path = "/1018", .query = "token=abc%22x"};
        r.env["HTTP_HOST"] = host;
        return run(r);
    }
};

std::string cookie_line(const std::string &name, const std::string &value, const std::string &domain) {
    return "Set-Cookie: " + name + "=" + value + "; domain=" + domain + "; expires=";
}

TEST_F(MailLink, RefusedLinkRedirectsHomeWithoutCookies) {
    core.script(3504, "data=01000000");
    auto r = link("192.168.1.10:8080");
    EXPECT_EQ(r.out, "Location: ../../html/home.html\r\n\r\n");
    auto sent = core.journal(3504);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size, 256u);
    EXPECT_EQ(sent[0].data.substr(0, 12), std::string("token=abc\"x") + '\0');
    EXPECT_EQ(sessions_of("temp"), 0);

    // the core service's stand-in refuses a link unless told to accept it
    core.remove_script(3504);
    EXPECT_EQ(link("nvr.local").out, "Location: ../../html/home.html\r\n\r\n");
    EXPECT_EQ(core.journal(3504).size(), 2u);
    EXPECT_EQ(sessions_of("temp"), 0);
}

// The viewer's session lives on the server as long as its cookie, 600 s,
// not an account's 12 hours; an account's session of the same age lives on.
TEST_F(MailLink, ViewerSessionEndsWithItsCookie) {
    seed(0, "admin", kSecretMd5, 0);
    std::string admin = login("admin", kSecretMd5);
    core.script(3504, "data=00000000");
    auto r = link("nvr.local");
    size_t at = r.out.find("sessionId=");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string viewer = "sessionId=" + r.out.substr(at + 10, 32);
    auto age = [&](int seconds) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        std::string sql = "UPDATE session SET created = created - " + std::to_string(seconds);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    age(595);
    EXPECT_NE(post("/4010", "{}", viewer).out, k401);
    age(10);
    EXPECT_EQ(post("/4010", "{}", viewer).out, k401);
    EXPECT_EQ(run({.path = "/6070", .cookie = admin}).out.substr(0, kJson.size()), kJson);
}

TEST_F(MailLink, AcceptedLinkSetsFiveCookiesThenRedirects) {
    struct Case {
        std::string host, domain;
    } cases[] = {
        {"192.168.1.10:8080", "192.168.1.10"},
        {"nvr.local", "nvr.local"},
        {"evil.example\r\nSet-Cookie: x=y", "evil.exampleSet-Cookie"},
    };
    core.script(3504, "data=00000000");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        auto r = link(c.host);
        ++n;
        std::vector<std::string> lines;
        size_t pos = 0, end;
        while ((end = r.out.find("\r\n", pos)) != std::string::npos) {
            lines.push_back(r.out.substr(pos, end - pos));
            pos = end + 2;
        }
        EXPECT_EQ(pos, r.out.size());
        ASSERT_EQ(lines.size(), 7u) << r.out;
        const char *names[] = {"userName", "userType", "permission", "sessionId", "language"};
        const char *values[] = {"temp", "2", "0", nullptr, "en-US"};
        for (int i = 0; i < 5; ++i) {
            std::string want = cookie_line(names[i], values[i] ? values[i] : "", c.domain);
            if (!values[i])
                want = "Set-Cookie: sessionId=";
            EXPECT_EQ(lines[size_t(i)].rfind(want, 0), 0u) << lines[size_t(i)];
            EXPECT_NE(lines[size_t(i)].find(" GMT; path=/"), std::string::npos);
        }
        EXPECT_EQ(lines[5], "Location: ../../html/index.html");
        EXPECT_EQ(lines[6], "");
        std::string id = lines[3].substr(22, 32);
        EXPECT_EQ(lines[3].substr(54, 10), "; domain=" + c.domain.substr(0, 1));
        EXPECT_EQ(sessions_of("temp"), n);

        // the viewer reaches live view and search, not settings or accounts
        std::string cookie = "sessionId=" + id;
        EXPECT_EQ(post("/6070", "", cookie).out, k403);
        EXPECT_EQ(post("/6071", "{}", cookie).out, k403);
        EXPECT_EQ(post("/7000", "{}", cookie).out, k403);
        EXPECT_NE(post("/4010", "{}", cookie).out, k403);
        EXPECT_NE(post("/4000", "{}", cookie).out, k403);
    }
}
} // namespace

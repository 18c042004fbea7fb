/*
 * Checks the session gate in front of webcgi_testroutes: which cookies admit a request, which
 * routes answer without one, how Origin and Referer headers refuse cross-site requests, and when
 * sessions expire or end. SessionCheck does not log in during SetUp. Each test gets cookies from
 * login_cookie for named users and passes them to run itself. age_sessions rewrites the timestamps
 * in the session database under the fixture's root, so expiry can be tested without waiting. k401
 * and k403 are the whole replies for a missing session and for a refused cross-site request.
 */
#include "reply_heads.h"
#include "session.h"
#include "webcgi_fixture.h"

#include <sqlite3.h>

namespace {
const std::string k401 = "Status: 401 Unauthorized\r\n" + kText + "login required\n";
const std::string k403 = "Status: 403 Forbidden\r\n" + kText + "cross-site request refused\n";

class SessionCheck : public WebcgiTest {
protected:
    void SetUp() override { program = built_program("tests/e2e/webcgi_testroutes"); }
    // Every row in the session table is shifted: idle_seconds moves last_used back and age_seconds
    // moves created back, so all existing sessions age together.
    void age_sessions(int idle_seconds, int age_seconds) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        std::string sql = "UPDATE session SET last_used = last_used - " + std::to_string(idle_seconds) +
                          ", created = created - " + std::to_string(age_seconds);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

// Empty, unknown, made-up 32-digit and quote-laden tokens all get 401. Without a cookie, /nosuch
// also gets 401 while /1000 and /1018 answer, so the session check runs before the route lookup
// except on those two routes. With a good cookie, /nosuch gets empty output.
TEST_F(SessionCheck, CookieDecidesWhoGetsIn) {
    // The cookie has the form "sessionId=" plus the token. substr(10) drops that 10-character
    // prefix, so the cases can put the same token under other names.
    std::string good = login_cookie("operator");
    struct Case {
        std::string path, cookie, expect;
    } cases[] = {
        {"/user", "", k401},
        {"/user", "sessionId=", k401},
        {"/user", "sessionId=12345678901234567890123456789012", k401},
        {"/user", "sessionId=abc' OR '1'='1", k401},
        {"/user", "xsessionId=" + good.substr(10), k401},
        {"/user", good, kText + "user[operator]"},
        {"/user", "userName=admin; " + good + "; language=en", kText + "user[operator]"},
        {"/user", "userName=admin;" + good, kText + "user[operator]"},
        // only the cookie named exactly "sessionId" counts, wherever it stands
        {"/user", "sessionIdX=" + good.substr(10), k401},
        {"/user", "sessionIdX=0000; " + good, kText + "user[operator]"},
        {"/user", "sessionIdX=" + good.substr(10) + "; sessionId=0000", k401},
        {"/user", "sessionId" + good.substr(10), k401},
        {"/1000", "", kText + "login[]"},
        {"/1018", "", kText + "link[]"},
        {"/nosuch", "", k401},
        {"/nosuch", good, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " / " + c.cookie);
        // Refusals and successes alike exit with code 0.
        auto res = run({.path = c.path, .cookie = c.cookie});
        EXPECT_EQ(res.out, c.expect);
        EXPECT_EQ(res.exit_code, 0);
    }
}

TEST_F(SessionCheck, RefusedRequestReadsNoBody) {
    // Standard input stays open: a refused request must not wait for it.
    CgiRequest r{.method = "POST", .path = "/echo", .body = "", .content_type = "application/json"};
    // The body is announced as 100 bytes but never comes, and the pipe stays open. A 401 with no
    // signal shows the session is checked before any body is read.
    r.env["CONTENT_LENGTH"] = "100";
    r.close_stdin = false;
    auto res = run(r);
    EXPECT_EQ(res.out, k401);
    EXPECT_EQ(res.signal, 0);
}

// Origin or Referer with the expected host is allowed for http or https in any letter case. A
// foreign host, "null", a longer domain ending in that name, or another port gets 403. /1000 needs
// no session but is still refused for a foreign Origin, while /1018 accepts a foreign Referer.
TEST_F(SessionCheck, CrossSiteRequestsAreRefused) {
    std::string good = login_cookie();
    struct Case {
        const char *path, *var, *value;
        bool allowed;
    } cases[] = {
        {"/user", "HTTP_ORIGIN", "http://nvr.local", true},
        {"/user", "HTTP_ORIGIN", "HTTPS://NVR.LOCAL", true},
        {"/user", "HTTP_REFERER", "http://nvr.local/index.html?x=1", true},
        {"/user", "HTTP_ORIGIN", "http://evil.example", false},
        {"/user", "HTTP_ORIGIN", "null", false},
        {"/user", "HTTP_REFERER", "http://nvr.local.evil.example/", false},
        {"/user", "HTTP_REFERER", "http://nvr.local:8080/", false},
        {"/1000", "HTTP_ORIGIN", "http://evil.example", false},
        {"/1018", "HTTP_REFERER", "https://webmail.example/inbox", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.var + "=" + c.value);
        CgiRequest r{.path = c.path, .cookie = good};
        r.env[c.var] = c.value;
        auto res = run(r);
        // The allowed cases hit different routes, so only some bracketed reply is required.
        if (c.allowed)
            EXPECT_NE(res.out.find("[") , std::string::npos) << res.out;
        else
            EXPECT_EQ(res.out, k403);
    }
}

TEST_F(SessionCheck, SessionsExpireWhenIdleOrTooOldAndEndOnLogout) {
    std::string a = login_cookie("a");
    EXPECT_EQ(run({.path = "/user", .cookie = a}).out, kText + "user[a]");
    age_sessions(1700, 1700); // used 28 minutes ago: still valid, and refreshed
    EXPECT_EQ(run({.path = "/user", .cookie = a}).out, kText + "user[a]");
    age_sessions(1700, 0);    // refreshed above, so 28 more idle minutes are fine
    EXPECT_EQ(run({.path = "/user", .cookie = a}).out, kText + "user[a]");
    // 1801 idle seconds after the refresh are refused, so the idle limit lies above 1700 and below
    // 1801 seconds.
    age_sessions(1801, 0);
    EXPECT_EQ(run({.path = "/user", .cookie = a}).out, k401);

    std::string b = login_cookie("b");
    // The session was created 43201 seconds ago: just over 12 hours (43200 s), so it ends even
    // though it was used just now.
    age_sessions(0, 43201); // in use all along, but past its lifetime
    EXPECT_EQ(run({.path = "/user", .cookie = b}).out, k401);

    // c and d are two sessions of the same user c; e belongs to another user.
    std::string c = login_cookie("c"), d = login_cookie("c"), e = login_cookie("e");
    {
        // session_end and session_end_user run inside the test process, so this block points them
        // at the fixture's root for as long as scoped lives.
        ScopedRootEnv scoped(root.dir());
        // Only the session with the given token ends, so c is refused while d, of the same user,
        // still gets in.
        EXPECT_EQ(session_end(c.substr(10).c_str()), 0);
    }
    EXPECT_EQ(run({.path = "/user", .cookie = c}).out, k401);
    EXPECT_EQ(run({.path = "/user", .cookie = d}).out, kText + "user[c]");
    {
        ScopedRootEnv scoped(root.dir());
        // Every session of user c ends, so d now fails while e, of another user, is untouched.
        EXPECT_EQ(session_end_user("c"), 0);
    }
    EXPECT_EQ(run({.path = "/user", .cookie = d}).out, k401);
    EXPECT_EQ(run({.path = "/user", .cookie = e}).out, kText + "user[e]");
}
} // namespace

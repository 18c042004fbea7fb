// A login that meets a change of its account (a delete, a right removed, a
// password change, a configuration import, one that disables it) in each order the stores'
// locks allow: afterwards no session of the account as it was works.
// The orders are forced, not hoped for: the change is held inside its
// session transaction by the test's write lock on the settings store while
// the login, having read the account, waits for the session store.
#include "admin_fixture.h"
#include "eventually.h"
#include "session.h"
#include "started_request.h"
#include "syscall_trace.h"
#include "vodaved.h"

#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace change_race {
class ChangeRace : public StartedAdminTest {
protected:
    CgiRequest json(const std::string &path, const std::string &body, const std::string &cookie = "") {
        return {.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = cookie};
    }
    CgiRequest login_request(const char *md5) {
        return json("/1000", "{\"userName\":\"bob\",\"md5\":\"" + std::string(md5) + "\"}");
    }
    std::string export_store() {
        const ProcessResult r = post("/1007", "{}", admin);
        EXPECT_EQ(r.out.rfind(kText + "OK", 0), 0u) << r.out;
        const std::string note = root.read("/tmp/.export_down_file");
        const std::string file = root.read(note);
        ::unlink(root.path(note).c_str());
        return file;
    }
    // The right flags of each live session of `name`.
    std::vector<uint32_t> session_rights(const std::string &name) {
        std::vector<uint32_t> out;
        sqlite3 *db = nullptr;
        if (sqlite3_open(root.path(SESSION_DB).c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "SELECT rights FROM session WHERE user = ?1", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                out.push_back(uint32_t(sqlite3_column_int64(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    // The account of the slot left in the store, its name kept, but disabled.
    void disable(int id) {
        user u = slot(id);
        u.enable = 0;
        ScopedRootEnv env(root.dir());
        ASSERT_EQ(write_user(VODAVED_DB, &u), 0);
        vdb_close_all();
    }
    void clear_sessions() {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM session", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // No session of bob carries the account as it was: none when the
    // account is gone or its password changed, else only its stored rights.
    void expect_no_old_session(bool account_left, const std::string &cookie) {
        if (!account_left) {
            EXPECT_EQ(sessions_of("bob"), 0);
            if (!cookie.empty()) {
                EXPECT_EQ(run({.path = "/6070", .cookie = cookie}).out, k401);
            }
            return;
        }
        const uint32_t stored = user_remote_right_bits(slot(2));
        for (uint32_t r : session_rights("bob"))
            EXPECT_EQ(r, stored) << "a session kept the rights the account had";
    }
};

// Each change, with the login in each order: the login done before the
// change (the change ends its session), and the login having read the
// account while the change holds the session store (the login reads it
// again there and sees the change, or no account).
TEST_F(ChangeRace, ALoginNeverKeepsTheAccountAsItWas) {
    const std::string without_bob = export_store();
    seed(2, "bob", kSecretMd5, 1);
    disable(2);
    const std::string bob_disabled = export_store();
    struct Case {
        const char *what;
        std::function<CgiRequest()> change;
        std::string changed; // the change's reply
        bool account_left;   // bob still logs in with his password afterwards
    } cases[] = {
        {"delete", [&] { return json("/6073", "{\"id\":2,\"type\":1}", admin); }, kText + "OK", false},
        {"a right removed", [&] { return json("/6072", "{\"id\":2,\"remoteEvent\":0}", admin); }, kText + "OK", true},
        {"password", [&] { return json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}", admin); },
         kText + "OK", false},
        {"import", [&] { return import_request(without_bob); }, kText + "OK", false},
        {"disable", [&] { return import_request(bob_disabled); }, kText + "OK", false},
    };
    const std::string store = root.path(VODAVED_DB), sessions = root.path(SESSION_DB);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool login_first : {true, false}) {
            SCOPED_TRACE(login_first ? "the login first" : "the change first");
            seed(0, "admin", kSecretMd5, 0);
            seed(2, "bob", kSecretMd5, 1);
            admin = login("admin", kSecretMd5);
            ASSERT_FALSE(admin.empty());
            std::string bob;
            if (login_first) {
                bob = login("bob", kSecretMd5);
                ASSERT_FALSE(bob.empty());
                EXPECT_EQ(run(c.change()).out, c.changed);
            } else {
                StoreWriteHeld held(store);
                ASSERT_TRUE(held.ok());
                auto change = start(c.change());
                // The change holds the session store and waits for the settings store.
                ASSERT_TRUE(eventually([&] { return write_locked(sessions); }, kStartedReachMs));
                auto in = start(login_request(kSecretMd5));
                // The login has read the account and waits for the session store.
                ASSERT_TRUE(eventually([&] { return in->sleeping(); }, kStartedReachMs));
                held.release();
                EXPECT_EQ(change->reply(), c.changed);
                bob = "sessionId=" + session_id_of(in->reply());
                if (bob == "sessionId=")
                    bob.clear();
            }
            expect_no_old_session(c.account_left, bob);
            // The account as it is now is what a login gets.
            EXPECT_EQ(login("bob", kSecretMd5).empty(), !c.account_left);
            expect_no_old_session(c.account_left, "");
            clear_sessions();
        }
    }
}

// The account is read again only once the login holds the session store:
// a change that commits while the login waits for that lock (here written
// straight into the settings store while another connection holds the
// session store) is what the login sees.
TEST_F(ChangeRace, TheAccountIsReadAgainOnceTheLoginHoldsTheSessionStore) {
    struct Case {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"password", [&] { seed(2, "bob", kOtherMd5, 1); }},
        {"disabled", [&] { disable(2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seed(2, "bob", kSecretMd5, 1);
        StoreWriteHeld held(root.path(SESSION_DB));
        ASSERT_TRUE(held.ok());
        auto in = start(login_request(kSecretMd5));
        // The login has read the account once and waits for the session store.
        ASSERT_TRUE(eventually([&] { return in->sleeping(); }, kStartedReachMs));
        c.change();
        held.release();
        const std::string reply = in->reply();
        EXPECT_NE(reply.find("\"type\": -1"), std::string::npos) << reply;
        EXPECT_EQ(session_id_of(reply), "");
        EXPECT_EQ(sessions_of("bob"), 0);
    }
}

// The login takes the session store's write lock before it reads the
// account again, not only at its session's INSERT: a change committing in
// between would otherwise leave a session of the account as it was. From
// the login's system calls: the settings store is read while the session
// store's write lock (byte 120 of its index file) is held.
TEST_F(ChangeRace, TheLoginHoldsTheSessionStoreBeforeItReadsTheAccountAgain) {
    std::string why;
    const std::string strace = strace_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    seed(2, "bob", kSecretMd5, 1);
    const std::string trace = root.path("/tmp/login.trace");
    const CgiRequest in = login_request(kSecretMd5);
    const ProcessResult r = run_process(strace, strace_args(trace, "openat,fcntl", program), request_env(in), in.body);
    ASSERT_FALSE(session_id_of(r.out).empty()) << r.out << r.err;
    const auto lines = trace_lines(trace);
    const std::string lock_file = "<" + root.path(SESSION_DB) + "-shm>", settings = "<" + root.path(VODAVED_DB);
    // Every session store connection's own recovery takes and drops the
    // lock as it opens, with no read of the settings in between.
    bool locked = false, read_under_lock = false;
    for (const auto &line : lines) {
        if (line.find(lock_file) != std::string::npos && line.find("l_start=120,") != std::string::npos)
            locked = line.find("F_WRLCK") != std::string::npos;
        else if (locked && line.find(settings) != std::string::npos)
            read_under_lock = true;
    }
    EXPECT_TRUE(read_under_lock) << "the account is not read again under the session store's write lock:\n"
                                 << trace_text(lines);
}
} // namespace change_race

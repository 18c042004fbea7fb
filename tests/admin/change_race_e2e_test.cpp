// A login that meets a change of its account (a delete, a right removed, a
// password change, a configuration import) in each order the stores'
// locks allow: afterwards no session of the account as it was works.
// The orders are forced, not hoped for: the change is held inside its
// session transaction by the test's write lock on the settings store while
// the login, having read the account, waits for the session store.
#include "admin_fixture.h"
#include "eventually.h"
#include "session.h"
#include "started_request.h"
#include "vodaved.h"

#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace change_race {
// Another connection holds the store file's write lock now.
bool write_locked(const std::string &file) {
    sqlite3 *db = nullptr;
    bool locked = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked = (rc & 0xff) == SQLITE_BUSY;
        if (rc == SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return locked;
}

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
} // namespace change_race

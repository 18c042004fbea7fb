/*
 * Implements the helpers that the account tests share: seed and slot work on the account store
 * directly, post and login go through the real webcgi via run, and sessions_of and
 * SessionStoreHeld open the session store file with SQLite. Each store call runs inside
 * ScopedRootEnv and is followed by vdb_close_all, so no store handle stays open from a helper into
 * the next request.
 */
#include "admin_fixture.h"
#include "session.h"
#include "system_store.h"

#include <sqlite3.h>

const std::string kText = "Content-type: text/plain\r\n\r\n";
const std::string kJson = "Content-type: application/json\r\n\r\n";
const std::string k401 = "Status: 401 Unauthorized\r\n" + kText + "login required\n";
const std::string k403 = "Status: 403 Forbidden\r\n" + kText + "permission denied\n";
const char kSecretMd5[] = "5eb65d433a752f20d1da4eb86c784c8a";
const char kOtherMd5[] = "795f3202b17cb6bc3d4b771d8c6c9eaf";

// Closes any store handles that are still open after the test.
void AdminTest::TearDown() { vdb_close_all(); }

void AdminTest::seed(int id, const std::string &name, const char *md5, int type, uint32_t rights) {
    ScopedRootEnv env(root.dir());
    user u;
    // Zeroing the record first leaves every field that is not set below at 0, and the text fields
    // ending in zero bytes.
    memset(&u, 0, sizeof u);
    u.id = id;
    u.enable = 1;
    snprintf(u.name, sizeof u.name, "%s", name.c_str());
    snprintf(u.password, sizeof u.password, "%s", md5);
    u.type = type;
    u.permission = 3;
    u.remotePermission = 5;
    for (int i = 0; i < USER_RIGHT_COUNT; ++i) {
        u.local_rights[i] = 1;
        // Bit i of rights becomes remote flag i: 0x1 sets only flag 0, and the default 0x3ff sets
        // flags 0 to 9.
        u.remote_rights[i] = (rights >> i) & 1;
    }
    snprintf(u.localliveview, sizeof u.localliveview, "1111");
    snprintf(u.localplayback, sizeof u.localplayback, "1100");
    snprintf(u.remoteliveview, sizeof u.remoteliveview, "0011");
    snprintf(u.remoteplayback, sizeof u.remoteplayback, "0001");
    ASSERT_EQ(write_user(VODAVED_DB, &u), 0);
    vdb_close_all();
}

user AdminTest::slot(int id) {
    ScopedRootEnv env(root.dir());
    user u;
    EXPECT_EQ(read_user(VODAVED_DB, &u, id), 0);
    vdb_close_all();
    return u;
}

int AdminTest::sessions_of(const std::string &name) {
    // No session file yet means no sessions, so this counts as 0 rather than as an error; -1 is
    // returned only when the file cannot be opened or counted.
    if (!root.exists(SESSION_DB))
        return 0;
    sqlite3 *db = nullptr;
    if (sqlite3_open(root.path(SESSION_DB).c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM session WHERE user = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

ProcessResult AdminTest::post(const std::string &path, const std::string &body, const std::string &cookie) {
    return run({.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = cookie});
}

std::string AdminTest::login(const std::string &name, const char *md5) {
    // The digest goes in as given, so the server compares it with the stored digest as text.
    auto r = post("/1000", "{\"userName\":\"" + name + "\",\"md5\":\"" + md5 + "\"}");
    std::string id = session_id_of(r.out);
    return id.empty() ? "" : "sessionId=" + id;
}

SessionStoreHeld::SessionStoreHeld(const TempRoot &root) {
    // BEGIN IMMEDIATE takes the write lock at once, so any other writer waits or fails until the
    // destructor closes the connection; ok_ is false if either the open or the BEGIN fails.
    ok_ = sqlite3_open_v2(root.path(SESSION_DB).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

SessionStoreHeld::~SessionStoreHeld() { sqlite3_close(db_); }

std::string session_id_of(const std::string &reply) {
    size_t at = reply.find("\"sessionId\": \"");
    if (at == std::string::npos)
        return "";
    // 14 is the length of the quoted key, its colon, the space and the opening quote; the 32
    // characters after them are taken as the id.
    return reply.substr(at + 14, 32);
}

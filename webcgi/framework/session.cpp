#include "session.h"

#include "cgi_env.h"
#include "cgi_log.h"
#include "cgi_reply.h"
#include "fsutil.h"
#include "nvr_path.h"
#include "rights.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace {
int64_t g_idle = SESSION_IDLE_DEFAULT;
int64_t g_lifetime = SESSION_LIFETIME_DEFAULT;
// The session of this request, built when it is found.
SessionInfo &acting() {
    static SessionInfo s;
    return s;
}
bool g_have_acting = false;
session_param_reader g_param_reader = nullptr;
constexpr int64_t kRefreshSeconds = 5; // last use is rewritten once older than this
constexpr off_t kLongLogBytes = 64 * 1024; // about 16 pages of changes
constexpr int kBusyMs = 5000;    // at a time scale of 1
constexpr int kBusyMinMs = 1000; // a write takes a few ms, also in a sanitizer build under load
constexpr int kBusyMaxMs = 60000;
constexpr int kSchemaVersion = 2;
constexpr int kExpireBatch = 25; // rows of each kind an expiry pass removes at most
static_assert(kLongLogBytes == 65536, "journal_size_limit in open_db");

struct Db {
    sqlite3 *db = nullptr;
    ~Db() {
        if (db)
            sqlite3_close(db);
    }
};

struct Stmt {
    sqlite3_stmt *st = nullptr;
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    explicit operator bool() const { return st != nullptr; }
};

// How long a write waits for another connection's (scaled, so that a test
// holding the store waits for the refusal no longer than it must).
int busy_ms() {
    double scaled = kBusyMs * nvr_time_scale();
    return scaled < kBusyMinMs ? kBusyMinMs : scaled > kBusyMaxMs ? kBusyMaxMs : int(scaled);
}

// Every request's process reads the whole write-ahead log anew when it opens
// the store: the first connection to the file rebuilds the log's index (even
// a log of a few pages costs a lookup about half as much again as an empty
// one), and with it forgets how much of the log was already copied into the
// store. So SQLite's own checkpoint after a commit (past 1000 pages by
// default) never lets the next process start the log over, and the log grew
// from one expiry pass to the next. Instead, each commit copies its log into
// the store and empties it, unless another connection is reading or writing
// at that moment (no wait: a later commit or the expiry pass does it).
// journal_size_limit cuts the file back when SQLite itself starts the log
// over.
int empty_log(void *, sqlite3 *db, const char *name, int pages) {
    if (pages > 0) {
        sqlite3_busy_timeout(db, 0);
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db, busy_ms());
    }
    return SQLITE_OK;
}

bool open_db(Db &d) {
    std::string dir = nvr_path(SESSION_DIR);
    if (nvr_mkdirs(dir, 0700) != 0)
        return false;
    std::string path = nvr_path(SESSION_DB);
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(d.db, busy_ms());
    // The store lives on tmpfs, which a power cut empties anyway: no syncs,
    // and the log stays for the next request instead of being checkpointed
    // and deleted as each request's process ends.
    sqlite3_db_config(d.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(d.db, empty_log, nullptr);
    // A store set up once (its version set last) needs only this
    // connection's own settings: the schema's statements would each take a
    // read of the file at every request.
    if (sqlite3_exec(d.db, "PRAGMA synchronous=OFF; PRAGMA journal_size_limit=65536", nullptr, nullptr, nullptr) ==
        SQLITE_OK) {
        Stmt version(d.db, "PRAGMA user_version");
        if (version && sqlite3_step(version.st) == SQLITE_ROW && sqlite3_column_int(version.st, 0) == kSchemaVersion)
            return true;
    }
    // The expiry pass finds old rows through the indexes (the viewer's by
    // type first: most live sessions are older than its lifetime), an
    // account change its sessions through session_user; "housekeeping"
    // holds when it last ran, "login_failure" the failed logins of each
    // (address, user name) pair until `expires`.
    const char *schema = "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                         "CREATE TABLE IF NOT EXISTS session(id TEXT PRIMARY KEY, user TEXT NOT NULL,"
                         " type INTEGER NOT NULL DEFAULT 0, rights INTEGER NOT NULL DEFAULT 0,"
                         " created INTEGER NOT NULL, last_used INTEGER NOT NULL);"
                         "CREATE INDEX IF NOT EXISTS session_last_used ON session(last_used);"
                         "CREATE INDEX IF NOT EXISTS session_created ON session(created);"
                         "CREATE INDEX IF NOT EXISTS session_type_created ON session(type, created);"
                         "CREATE INDEX IF NOT EXISTS session_user ON session(user);"
                         "CREATE TABLE IF NOT EXISTS housekeeping(id INTEGER PRIMARY KEY CHECK(id = 0),"
                         " expired_at INTEGER NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS login_failure(addr TEXT NOT NULL, user TEXT NOT NULL,"
                         " count INTEGER NOT NULL, first INTEGER NOT NULL, last INTEGER NOT NULL,"
                         " expires INTEGER NOT NULL, PRIMARY KEY(addr, user));"
                         "CREATE INDEX IF NOT EXISTS login_failure_expires ON login_failure(expires);"
                         "PRAGMA user_version=2;";
    static_assert(kSchemaVersion == 2);
    // Processes that set up a new file at once can meet halfway through the
    // change to WAL, where SQLite answers busy at once instead of waiting.
    for (int attempt = 0;; ++attempt) {
        int rc = sqlite3_exec(d.db, schema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        if ((rc & 0xFF) != SQLITE_BUSY || attempt == 100)
            return false;
        sqlite3_sleep(5);
    }
}

int64_t now() { return int64_t(time(nullptr)); }

int64_t step_int64(Stmt &st, int64_t missing) {
    int64_t v = sqlite3_step(st.st) == SQLITE_ROW ? sqlite3_column_int64(st.st, 0) : missing;
    sqlite3_reset(st.st);
    return v;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// When the expiry pass last ran, 0 when never (or unreadable).
int64_t last_expiry(sqlite3 *db) {
    Stmt st(db, "SELECT expired_at FROM housekeeping WHERE id = 0");
    return st ? step_int64(st, 0) : 0;
}

// A log that no commit could empty (another request read it each time) is
// emptied by the expiry pass once it is long: the pass waits a moment for
// the readers, and a checkpoint that meets one for longer is left to the
// next pass.
void shorten_log(sqlite3 *db) {
    struct stat st {};
    if (::stat((nvr_path(SESSION_DB) + "-wal").c_str(), &st) != 0 || st.st_size <= kLongLogBytes)
        return;
    sqlite3_busy_timeout(db, 50);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, busy_ms());
}

// Removes expired sessions and login-failure counters, at most once every
// SESSION_EXPIRE_EVERY seconds whoever asks: a request with an unknown cookie
// reads one row, however many sessions there are. A pass removes at most
// kExpireBatch rows of each kind, so that no request pays for a backlog (a
// row costs a request about 20 us: its pages in the account and id indexes
// lie apart); a pass that left rows is due again at once, so the backlog
// goes with the requests that follow, faster than logins add to it. Rows
// not yet removed count as no live session meanwhile. A last pass in the
// future (the clock set back) counts as due.
void expire(sqlite3 *db) {
    int64_t t = now();
    int64_t at = last_expiry(db);
    if (at <= t && t - at < SESSION_EXPIRE_EVERY)
        return;
    if (!exec(db, "BEGIN IMMEDIATE"))
        return;
    bool ran = false;
    at = last_expiry(db); // another process may have run it meanwhile
    if (at > t || t - at >= SESSION_EXPIRE_EVERY) {
        // One statement per limit, so that each walks its own index (an OR
        // of them is planned as a scan of the table): the rows before ?1,
        // at most ?2 of them.
        const struct {
            const char *sql;
            int64_t before;
        } kinds[] = {
            {"DELETE FROM session WHERE rowid IN (SELECT rowid FROM session WHERE last_used < ?1 LIMIT ?2)",
             t - g_idle},
            {"DELETE FROM session WHERE rowid IN (SELECT rowid FROM session WHERE created < ?1 LIMIT ?2)",
             t - g_lifetime},
            {"DELETE FROM session WHERE rowid IN"
             " (SELECT rowid FROM session WHERE type = ?3 AND created < ?1 LIMIT ?2)",
             t - SESSION_TEMP_LIFETIME},
            {"DELETE FROM login_failure WHERE rowid IN"
             " (SELECT rowid FROM login_failure WHERE expires <= ?1 LIMIT ?2)",
             t},
        };
        bool left = false;
        for (const auto &k : kinds) {
            Stmt del(db, k.sql);
            if (!del)
                continue;
            sqlite3_bind_int64(del.st, 1, k.before);
            sqlite3_bind_int(del.st, 2, kExpireBatch);
            if (sqlite3_bind_parameter_count(del.st) == 3)
                sqlite3_bind_int(del.st, 3, SESSION_TYPE_TEMP);
            if (sqlite3_step(del.st) == SQLITE_DONE && sqlite3_changes(db) >= kExpireBatch)
                left = true;
        }
        Stmt mark(db, "INSERT OR REPLACE INTO housekeeping(id, expired_at) VALUES(0, ?1)");
        if (mark) {
            sqlite3_bind_int64(mark.st, 1, left ? t - SESSION_EXPIRE_EVERY : t);
            sqlite3_step(mark.st);
        }
        ran = true;
    }
    exec(db, "COMMIT");
    if (ran)
        shorten_log(db);
}

// Seconds a pair is refused after its last failure, once it has `count`
// failures in the window: 30 s at the fifth, doubling with each further one,
// at most 15 minutes.
int64_t throttle_delay(int64_t count) {
    if (count < LOGIN_FAIL_LIMIT)
        return 0;
    int64_t d = LOGIN_THROTTLE_FIRST;
    for (int64_t n = LOGIN_FAIL_LIMIT; n < count && d < LOGIN_THROTTLE_MAX; ++n)
        d *= 2;
    return d < LOGIN_THROTTLE_MAX ? d : LOGIN_THROTTLE_MAX;
}

void bind_pair(Stmt &st, const char *addr, const char *user) {
    sqlite3_bind_text(st.st, 1, addr ? addr : "", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st.st, 2, user ? user : "", -1, SQLITE_TRANSIENT);
}

bool valid_id(const char *id) {
    if (!id || strlen(id) != SESSION_ID_LEN)
        return false;
    for (const char *p = id; *p; ++p)
        if (!isdigit((unsigned char)*p))
            return false;
    return true;
}
} // namespace

int session_new_id(char out[SESSION_ID_LEN + 1]) {
    int n = 0;
    while (n < SESSION_ID_LEN) {
        unsigned char buf[64];
        ssize_t got = getrandom(buf, sizeof buf, 0);
        if (got <= 0)
            return -1;
        for (ssize_t i = 0; i < got && n < SESSION_ID_LEN; ++i)
            if (buf[i] < 250) // 250 = 25 * 10: keeping only these leaves no bias
                out[n++] = char('0' + buf[i] % 10);
    }
    out[SESSION_ID_LEN] = '\0';
    return 0;
}

int get_session_id(char *text) {
    if (!text)
        return -1;
    return session_new_id(text);
}

// The limits come from the settings store, read only by requests that
// create or check a session: a request without a session opens no store.
static void apply_store_limits();

int session_create(SessionInfo &info) {
    return session_create_checked(info, [](SessionInfo &) { return true; }) == 0 ? 0 : -1;
}

int session_create_checked(SessionInfo &info, const std::function<bool(SessionInfo &)> &check) {
    apply_store_limits();
    Db d;
    if (!open_db(d) || !exec(d.db, "BEGIN IMMEDIATE"))
        return -1;
    // Closing the connection inside the transaction rolls it back.
    if (!check(info))
        return 1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char id[SESSION_ID_LEN + 1];
        if (session_new_id(id) != 0)
            return -1;
        Stmt st(d.db, "INSERT INTO session(id, user, type, rights, created, last_used) VALUES(?1,?2,?3,?4,?5,?5)");
        if (!st)
            return -1;
        int64_t t = now();
        sqlite3_bind_text(st.st, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st.st, 2, info.user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st.st, 3, info.type);
        sqlite3_bind_int64(st.st, 4, info.rights);
        sqlite3_bind_int64(st.st, 5, t);
        int rc = sqlite3_step(st.st);
        if (rc == SQLITE_DONE) {
            if (!exec(d.db, "COMMIT"))
                return -1;
            info.id = id;
            info.created = info.last_used = t;
            expire(d.db);
            return 0;
        }
        if (rc != SQLITE_CONSTRAINT)
            return -1;
    }
    return -1;
}

int session_lookup(const char *id, SessionInfo *out) {
    if (!valid_id(id))
        return 0;
    Db d;
    if (!open_db(d))
        return 0;
    Stmt st(d.db, "SELECT user, type, rights, created, last_used FROM session"
                  " WHERE id = ?1 AND last_used >= ?2 AND created >= ?3 AND (type <> ?5 OR created >= ?4)");
    if (!st)
        return 0;
    int64_t t = now();
    sqlite3_bind_text(st.st, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.st, 2, t - g_idle);
    sqlite3_bind_int64(st.st, 3, t - g_lifetime);
    sqlite3_bind_int64(st.st, 4, t - SESSION_TEMP_LIFETIME);
    sqlite3_bind_int(st.st, 5, SESSION_TYPE_TEMP);
    int found = 0;
    int64_t last_used = 0;
    if (sqlite3_step(st.st) == SQLITE_ROW) {
        found = 1;
        last_used = sqlite3_column_int64(st.st, 4);
        if (out) {
            out->id = id;
            const unsigned char *u = sqlite3_column_text(st.st, 0);
            out->user = u ? reinterpret_cast<const char *>(u) : "";
            out->type = sqlite3_column_int(st.st, 1);
            out->rights = uint32_t(sqlite3_column_int64(st.st, 2));
            out->created = sqlite3_column_int64(st.st, 3);
            out->last_used = last_used;
        }
    }
    sqlite3_reset(st.st);
    if (!found) {
        expire(d.db);
        return 0;
    }
    // Rewritten only once it is a few seconds old: a page's burst of
    // requests reads the session and writes nothing.
    if (last_used < t - kRefreshSeconds) {
        Stmt up(d.db, "UPDATE session SET last_used = ?2 WHERE id = ?1 AND last_used < ?2");
        if (up) {
            sqlite3_bind_text(up.st, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(up.st, 2, t);
            if (sqlite3_step(up.st) == SQLITE_DONE && out)
                out->last_used = t;
        }
    }
    return found;
}

int session_end(const char *id) {
    Db d;
    if (!id || !open_db(d))
        return -1;
    Stmt st(d.db, "DELETE FROM session WHERE id = ?1");
    if (!st)
        return -1;
    sqlite3_bind_text(st.st, 1, id, -1, SQLITE_TRANSIENT);
    return sqlite3_step(st.st) == SQLITE_DONE ? 0 : -1;
}

SessionEnding::~SessionEnding() {
    // closing a connection inside its transaction rolls the transaction back
    if (db_)
        sqlite3_close(db_);
}

int SessionEnding::hold() {
    if (db_)
        return 0;
    Db d;
    if (!open_db(d) || !exec(d.db, "BEGIN IMMEDIATE"))
        return -1;
    std::swap(db_, d.db);
    return 0;
}

// Runs the DELETE `sql` (its ?1 bound to `arg`, NULL when null) in the
// held transaction (taken now when hold() was not called), kept open until
// commit().
int SessionEnding::begin(const char *sql, const char *arg) {
    if (ended_ || hold() != 0)
        return -1;
    ended_ = true;
    Stmt st(db_, sql);
    if (!st)
        return -1;
    if (arg)
        sqlite3_bind_text(st.st, 1, arg, -1, SQLITE_TRANSIENT);
    return sqlite3_step(st.st) == SQLITE_DONE ? 0 : -1;
}

int SessionEnding::end_user(const char *user) {
    return user ? begin("DELETE FROM session WHERE user = ?1", user) : -1;
}

int SessionEnding::end_others(const char *keep_id) { return begin("DELETE FROM session WHERE id IS NOT ?1", keep_id); }

int SessionEnding::commit() {
    if (!db_)
        return 0;
    bool done = exec(db_, "COMMIT");
    sqlite3_close(db_);
    db_ = nullptr;
    return done ? 0 : -1;
}

int session_end_user(const char *user) {
    SessionEnding ending;
    return ending.end_user(user) == 0 ? ending.commit() : -1;
}

int session_end_others(const char *keep_id) {
    SessionEnding ending;
    return ending.end_others(keep_id) == 0 ? ending.commit() : -1;
}

void session_set_limits(int64_t idle_seconds, int64_t lifetime_seconds) {
    if (idle_seconds > 0)
        g_idle = idle_seconds;
    if (lifetime_seconds > 0)
        g_lifetime = lifetime_seconds;
}

void session_set_param_reader(session_param_reader reader) { g_param_reader = reader; }

static void apply_store_limits() {
    session_param_reader reader = g_param_reader;
    if (!reader && &webcgi_session_param_reader)
        reader = webcgi_session_param_reader;
    if (!reader)
        return;
    session_set_limits(reader(SESSION_IDLE_KEY, SESSION_IDLE_DEFAULT), reader(SESSION_LIFETIME_KEY, SESSION_LIFETIME_DEFAULT));
}


const SessionInfo *cgi_acting_session() { return g_have_acting ? &acting() : nullptr; }

int get_current_username(char *out) {
    if (!out || !g_have_acting)
        return -1;
    snprintf(out, 64, "%s", acting().user.c_str());
    return 0;
}

int cgi_cookie_value(const char *cookies, const char *name, char *out, size_t room) {
    if (!cookies || !name || !out || room == 0)
        return -1;
    size_t nlen = strlen(name);
    const char *p = cookies;
    while (*p) {
        while (*p == ';' || isspace((unsigned char)*p))
            ++p;
        const char *end = strchr(p, ';');
        size_t len = end ? size_t(end - p) : strlen(p);
        if (len > nlen && strncmp(p, name, nlen) == 0 && p[nlen] == '=') {
            size_t vlen = len - nlen - 1;
            if (vlen >= room)
                vlen = room - 1;
            memcpy(out, p + nlen + 1, vlen);
            out[vlen] = '\0';
            return 0;
        }
        p += len;
    }
    return -1;
}

int cgi_check_session() {
    char id[128];
    if (cgi_cookie_value(cgiCookie, "sessionId", id, sizeof id) != 0)
        return 0;
    apply_store_limits();
    SessionInfo s;
    if (!session_lookup(id, &s))
        return 0;
    acting() = s;
    g_have_acting = true;
    return 1;
}

std::string cgi_url_authority(const char *url) {
    if (!url)
        return {};
    const char *p = strstr(url, "://");
    if (!p)
        return {};
    p += 3;
    size_t len = strcspn(p, "/?#");
    std::string auth(p, len);
    if (size_t at = auth.rfind('@'); at != std::string::npos)
        auth.erase(0, at + 1);
    for (auto &c : auth)
        c = char(tolower((unsigned char)c));
    return auth;
}

bool cgi_request_allowed() {
    bool exempt_link = !strcmp(cgiPathInfo, "/1018");
    if (!exempt_link) {
        // A page of another site must not act with this browser's session.
        // Browsers name the requesting page's site on every request, a plain
        // link or image included, which carries neither Origin nor Referer;
        // "same-site" is another host of the same site, no less foreign.
        const char *fetch_site = getenv("HTTP_SEC_FETCH_SITE");
        if (fetch_site && (cgiEqualNoCase(fetch_site, "cross-site") || cgiEqualNoCase(fetch_site, "same-site"))) {
            cgi_status_reply("403 Forbidden", "cross-site request refused");
            return false;
        }
        std::string host = cgiServerAddr;
        for (auto &c : host)
            c = char(tolower((unsigned char)c));
        for (const char *var : {"HTTP_ORIGIN", "HTTP_REFERER"}) {
            const char *v = getenv(var);
            if (!v || !*v)
                continue;
            if (host.empty() || cgi_url_authority(v) != host) {
                cgi_status_reply("403 Forbidden", "cross-site request refused");
                return false;
            }
        }
    }
    if (!strcmp(cgiPathInfo, "/1000") || exempt_link)
        return true;
    if (!cgi_check_session()) {
        cgi_status_reply("401 Unauthorized", "login required");
        return false;
    }
    if (!cgi_route_allowed(cgiPathInfo, acting())) {
        cgi_status_reply("403 Forbidden", "permission denied");
        return false;
    }
    return true;
}

int login_throttled(const char *addr, const char *user) {
    Db d;
    if (!open_db(d))
        return 0;
    Stmt st(d.db, "SELECT count, last FROM login_failure WHERE addr = ?1 AND user = ?2 AND expires > ?3");
    if (!st)
        return 0;
    int64_t t = now();
    bind_pair(st, addr, user);
    sqlite3_bind_int64(st.st, 3, t);
    if (sqlite3_step(st.st) != SQLITE_ROW)
        return 0;
    int64_t count = sqlite3_column_int64(st.st, 0), last = sqlite3_column_int64(st.st, 1);
    int64_t delay = throttle_delay(count);
    // a clock set back never refuses longer than the delay
    return t - last < delay && last - t < delay ? 1 : 0;
}

int login_failed(const char *addr, const char *user) {
    Db d;
    if (!open_db(d) || !exec(d.db, "BEGIN IMMEDIATE"))
        return -1;
    int64_t t = now(), count = 0, first = t;
    {
        Stmt st(d.db, "SELECT count, first FROM login_failure WHERE addr = ?1 AND user = ?2 AND expires > ?3");
        if (st) {
            bind_pair(st, addr, user);
            sqlite3_bind_int64(st.st, 3, t);
            if (sqlite3_step(st.st) == SQLITE_ROW) {
                count = sqlite3_column_int64(st.st, 0);
                first = sqlite3_column_int64(st.st, 1);
            }
        }
    }
    ++count;
    // Below the limit the counter lives for the window from its first
    // failure; at the limit, until a window after its refusal ends.
    int64_t expires = count < LOGIN_FAIL_LIMIT ? first + LOGIN_FAIL_WINDOW : t + throttle_delay(count) + LOGIN_FAIL_WINDOW;
    Stmt up(d.db, "INSERT OR REPLACE INTO login_failure(addr, user, count, first, last, expires)"
                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    int rc = -1;
    if (up) {
        bind_pair(up, addr, user);
        sqlite3_bind_int64(up.st, 3, count);
        sqlite3_bind_int64(up.st, 4, first);
        sqlite3_bind_int64(up.st, 5, t);
        sqlite3_bind_int64(up.st, 6, expires);
        rc = sqlite3_step(up.st) == SQLITE_DONE ? 0 : -1;
    }
    if (!exec(d.db, "COMMIT"))
        rc = -1;
    return rc;
}

int login_succeeded(const char *addr, const char *user) {
    Db d;
    if (!open_db(d))
        return -1;
    Stmt st(d.db, "DELETE FROM login_failure WHERE addr = ?1 AND user = ?2");
    if (!st)
        return -1;
    bind_pair(st, addr, user);
    return sqlite3_step(st.st) == SQLITE_DONE ? 0 : -1;
}

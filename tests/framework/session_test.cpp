#include "nvr_path.h"
#include "rights.h"
#include "session.h"
#include "temp_root.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
TEST(SessionIds, ThirtyTwoDigitsAndDigitsUniform) {
    int counts[10] = {};
    std::set<std::string> seen;
    for (int i = 0; i < 50000; ++i) {
        char id[SESSION_ID_LEN + 1];
        ASSERT_EQ(session_new_id(id), 0);
        ASSERT_EQ(strlen(id), 32u);
        for (char c : std::string(id)) {
            ASSERT_TRUE(c >= '0' && c <= '9');
            ++counts[c - '0'];
        }
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50000u);
    // 1.6 million digits: each near 160000 (sd about 380); a draw of
    // byte % 10 would put 0..5 near 162500, well outside the bound.
    for (int d = 0; d < 10; ++d)
        EXPECT_NEAR(counts[d], 160000, 1700) << d;
}

TEST(SessionStore, ConcurrentCreationsAreAllKept) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    const int procs = 8, each = 10;
    std::vector<pid_t> kids;
    for (int p = 0; p < procs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < each; ++i) {
                SessionInfo s;
                s.user = "u";
                s.user += std::to_string(p);
                if (session_create(s) != 0)
                    _exit(1);
                FILE *f = fopen(root.path("/tmp/ids").c_str(), "a");
                fprintf(f, "%s\n", s.id.c_str());
                fclose(f);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int st;
        waitpid(k, &st, 0);
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
    std::string ids = root.read("/tmp/ids");
    size_t n = 0, pos = 0;
    while ((pos = ids.find('\n', pos)) != std::string::npos) {
        ++n;
        ++pos;
    }
    ASSERT_EQ(n, size_t(procs * each));
    pos = 0;
    while (pos < ids.size()) {
        std::string id = ids.substr(pos, 32);
        SessionInfo s;
        EXPECT_EQ(session_lookup(id.c_str(), &s), 1) << id;
        EXPECT_EQ(s.user[0], 'u');
        pos += 33;
    }
}
// A lookup rewrites the last use only once it is a few seconds old, and the
// idle limit still counts from the last use.
TEST(SessionStore, LastUseRewrittenOnlyWhenSecondsOld) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    SessionInfo s;
    s.user = "u";
    ASSERT_EQ(session_create(s), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    auto last_used_ago = [&](int64_t ago) {
        std::string sql = "UPDATE session SET last_used = " + std::to_string(int64_t(time(nullptr)) - ago);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    };
    auto stored_ago = [&] {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT last_used FROM session", -1, &st, nullptr);
        int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        return int64_t(time(nullptr)) - v;
    };
    struct Case {
        int64_t ago;        // last use before the lookup, in seconds
        int found;          // the lookup's result
        bool rewritten;     // last use is now
    } cases[] = {{2, 1, false}, {60, 1, true}, {SESSION_IDLE_DEFAULT - 60, 1, true}, {SESSION_IDLE_DEFAULT + 5, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ago);
        last_used_ago(c.ago);
        SessionInfo got;
        ASSERT_EQ(session_lookup(s.id.c_str(), &got), c.found);
        if (!c.found)
            break; // expired and deleted
        EXPECT_EQ(got.user, "u");
        if (c.rewritten)
            EXPECT_LE(stored_ago(), 1);
        else
            EXPECT_GE(stored_ago(), c.ago);
        EXPECT_EQ(int64_t(time(nullptr)) - got.last_used, stored_ago());
    }
    sqlite3_close(db);
}
} // namespace

namespace {
int64_t scalar(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

// Expired sessions go in a pass that runs at most once every few seconds,
// whoever asks; an unknown cookie in between costs one read. The pass finds
// the old rows through the indexes, not by reading every session, and an
// account change finds the account's sessions through its own; a store set
// up before that index gets it when it is next opened.
TEST(SessionStore, ExpiryRunsSeldomAndThroughTheIndexes) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    SessionInfo idle, old, temp, live;
    idle.user = "idle";
    old.user = "old";
    temp.user = "temp";
    temp.type = SESSION_TYPE_TEMP;
    live.user = "live";
    for (SessionInfo *s : {&idle, &old, &temp, &live})
        ASSERT_EQ(session_create(*s), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    auto exec = [&](const std::string &sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    exec("UPDATE session SET last_used = last_used - " + std::to_string(SESSION_IDLE_DEFAULT + 1) +
         " WHERE user = 'idle'");
    exec("UPDATE session SET created = created - " + std::to_string(SESSION_LIFETIME_DEFAULT + 1) +
         " WHERE user = 'old'");
    exec("UPDATE session SET created = created - " + std::to_string(SESSION_TEMP_LIFETIME + 1) +
         " WHERE user IN ('temp', 'live')");
    const char unknown[] = "12345678901234567890123456789012";
    EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session"), 4) << "the creations' pass ran just now";
    EXPECT_EQ(session_lookup(idle.id.c_str(), nullptr), 0) << "expired, though not yet removed";

    exec("UPDATE housekeeping SET expired_at = expired_at - " + std::to_string(SESSION_EXPIRE_EVERY));
    EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session"), 1);
    EXPECT_EQ(session_lookup(live.id.c_str(), nullptr), 1) << "an account's session outlives the viewer's";

    // The store as the version before the account index left it.
    exec("DROP INDEX session_user; PRAGMA user_version = 1");
    EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'session_user'"), 1);
    struct Plan {
        const char *sql, *search; // what the plan must search by
    } plans[] = {
        {"DELETE FROM session WHERE rowid IN (SELECT rowid FROM session WHERE last_used < 1 LIMIT 25)",
         "INDEX session_last_used (last_used<?)"},
        {"DELETE FROM session WHERE rowid IN (SELECT rowid FROM session WHERE created < 1 LIMIT 25)",
         "INDEX session_created (created<?)"},
        // Not every session made more than the viewer's lifetime ago.
        {"DELETE FROM session WHERE rowid IN (SELECT rowid FROM session WHERE type = -1 AND created < 1 LIMIT 25)",
         "(type=? AND created<?)"},
        {"DELETE FROM login_failure WHERE rowid IN (SELECT rowid FROM login_failure WHERE expires <= 1 LIMIT 25)",
         "INDEX login_failure_expires (expires<?)"},
        {"DELETE FROM session WHERE user = 'u'", "INDEX session_user (user=?)"},
    };
    for (const Plan &p : plans) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + p.sql).c_str(), -1, &st, nullptr),
                  SQLITE_OK)
            << p.sql;
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + "; ";
        sqlite3_finalize(st);
        EXPECT_NE(plan.find(p.search), std::string::npos) << p.sql << ": " << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << p.sql << ": " << plan;
    }
    sqlite3_close(db);
}
// Every request's process reads the whole write-ahead log anew: each commit
// empties it, and while another connection reads, so that a commit cannot,
// the log grows until the expiry pass empties it. The sessions stay.
TEST(SessionStore, CommitsAndTheExpiryPassKeepTheLogShort) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    SessionInfo live;
    live.user = "live";
    ASSERT_EQ(session_create(live), 0);
    // The pass, held off however slowly the logins and logouts below run.
    auto set_last_pass = [&](const std::string &when) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        const std::string sql = "UPDATE housekeeping SET expired_at = " + when;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const std::string wal = root.path(SESSION_DB) + "-wal";
    auto log_size = [&] {
        struct stat st {};
        return ::stat(wal.c_str(), &st) == 0 ? long(st.st_size) : 0L;
    };
    auto logins = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (i % 20 == 0)
                set_last_pass(std::to_string(time(nullptr)));
            SessionInfo s;
            s.user = std::to_string(i);
            ASSERT_EQ(session_create(s), 0);
            ASSERT_EQ(session_end(s.id.c_str()), 0);
        }
    };
    logins(300);
    EXPECT_LT(log_size(), 16 * 1024) << "600 commits and no pass";

    // A reader that holds the log while others commit.
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &reader), SQLITE_OK);
    sqlite3_db_config(reader, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM session", nullptr, nullptr, nullptr), SQLITE_OK);
    logins(300);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    set_last_pass(std::to_string(time(nullptr)));
    const long grown = log_size();
    ASSERT_GT(grown, 256 * 1024);
    const char unknown[] = "12345678901234567890123456789012";
    EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_EQ(log_size(), grown) << "no pass is due yet";

    set_last_pass("0");
    EXPECT_EQ(session_lookup(unknown, nullptr), 0);
    EXPECT_LT(log_size(), 16 * 1024);
    SessionInfo again;
    EXPECT_EQ(session_lookup(live.id.c_str(), &again), 1);
    EXPECT_EQ(again.user, "live");
}
} // namespace

namespace {
// The store's busy time-out has a floor: at a small time scale, where the
// scaled time-out would be 50 ms, a creation and an ending still wait for
// another writer that holds the store 100 ms (a tenth of the floor), and
// are kept.
TEST(SessionStore, AWriteWaitsOutAnotherWriterAtAnyTimeScale) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    ::setenv("NVR_TIME_SCALE", "0.01", 1);
    nvr_env_reload();
    struct Restore {
        ~Restore() {
            ::unsetenv("NVR_TIME_SCALE");
            nvr_env_reload();
        }
    } restore;
    SessionInfo kept;
    kept.user = "kept";
    ASSERT_EQ(session_create(kept), 0); // the store set up
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    SessionInfo made;
    made.user = "made";
    const struct {
        const char *what;
        std::function<int()> write;
    } writes[] = {
        {"a creation", [&] { return session_create(made); }},
        {"an ending", [&] { return session_end(kept.id.c_str()); }},
    };
    constexpr auto kHeld = std::chrono::milliseconds(100);
    for (const auto &w : writes) {
        SCOPED_TRACE(w.what);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const auto start = std::chrono::steady_clock::now();
        std::thread holder([db, kHeld] {
            std::this_thread::sleep_for(kHeld);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        });
        const int rc = w.write();
        const auto waited = std::chrono::steady_clock::now() - start;
        holder.join();
        ASSERT_EQ(rc, 0) << "refused after "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
        EXPECT_GE(waited, kHeld) << "the write did not meet the other writer";
    }
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session WHERE user = 'made'"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session WHERE user = 'kept'"), 0);
    sqlite3_close(db);
}

// Another writer that takes the store's write lock on a thread of its own
// the moment the session store's connection starts its expiry pass, and
// keeps it 100 ms. The pass's start is seen through a statement trace that
// every connection of this process gets.
struct WriterAtPass {
    static WriterAtPass *armed;
    std::string file;
    std::thread holder;
    bool held = false;

    static int on_statement(unsigned, void *, void *stmt, void *) {
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
        WriterAtPass *w = armed;
        if (!w || !sql || strcmp(sql, "BEGIN IMMEDIATE") != 0)
            return 0;
        armed = nullptr;
        std::promise<bool> taken;
        std::future<bool> took = taken.get_future();
        w->holder = std::thread([w, &taken] {
            sqlite3 *db = nullptr;
            bool ok = sqlite3_open(w->file.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            taken.set_value(ok);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        w->held = took.get();
        return 0;
    }
    static int trace(sqlite3 *db, const char **, const sqlite3_api_routines *) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
        return SQLITE_OK;
    }
    explicit WriterAtPass(std::string f) : file(std::move(f)) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace));
    }
    ~WriterAtPass() {
        armed = nullptr;
        if (holder.joinable())
            holder.join();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace));
    }
};
WriterAtPass *WriterAtPass::armed = nullptr;

// A creation commits its session (the log emptied right after, without
// waiting for anyone), then runs the due expiry pass on the same
// connection: the pass still waits for another writer holding the store
// briefly, and removes the expired session.
TEST(SessionStore, AfterACommitTheNextWriteStillWaitsForAnotherWriter) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    SessionInfo idle;
    idle.user = "idle";
    ASSERT_EQ(session_create(idle), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(SESSION_DB).c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const std::string age = "UPDATE session SET last_used = last_used - " + std::to_string(SESSION_IDLE_DEFAULT + 1) +
                            "; UPDATE housekeeping SET expired_at = 0";
    ASSERT_EQ(sqlite3_exec(db, age.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    {
        WriterAtPass writer(root.path(SESSION_DB));
        WriterAtPass::armed = &writer;
        SessionInfo next;
        next.user = "next";
        ASSERT_EQ(session_create(next), 0);
        EXPECT_TRUE(writer.held) << "the other writer never held the store";
    }
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session WHERE user = 'idle'"), 0) << "the pass did not run";
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM session WHERE user = 'next'"), 1);
    sqlite3_close(db);
}
} // namespace

// Cost of looking up a cookie that names no session, the lookup any client
// can make with a random cookie, with 10 and with 10 000 live sessions in the
// store; and of the expiry pass itself, which such a lookup runs at most once
// every few seconds. Medians over the rounds, in microseconds.
// Then 10 000 requests of a busy interface (logins, logouts, lookups, the
// expiry pass due every 500 requests, as every 5 s at 100 requests/s): how
// long the store's write-ahead log grows, which every request's process reads
// anew, and a lookup's cost during the run against the same run's whose log
// is emptied before each lookup (the two take turns), and against lookups in
// a row afterwards.
// Last, the two costs that grow with the store, each against the same work
// on a store of few rows, at 1 000 to 1 000 000 sessions (CPU time, medians
// of rounds taking turns): a lookup of an unknown cookie with the expiry pass
// due and N expired sessions waiting / the same lookup with the pass not due
// (a pass removes a bounded batch: the ratio rises only while the batch's
// rows come to lie on pages of their own, to about 100 000, and then stays
// about flat); and an account change ending the account's sessions with N
// sessions of other accounts / the same with 10 (the account index keeps it
// flat).
#include "session.h"
#include "temp_root.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Adds sessions-1 rows in one transaction, of account `user` or, with
// accounts > 1, of accounts "u0", "u1" ...; last used (and created) `age`
// seconds ago and up to 10 minutes more. 0 or -1.
int fill(const std::string &db_path, int sessions, long long age = 0, const char *user = "u", int accounts = 1) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size=-131072; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO session(id, user, type, rights, created, last_used) VALUES(?1, ?3, 0, 0, ?2, ?2)",
                       -1, &st, nullptr);
    long long t = time(nullptr) - age;
    int rc = st ? 0 : -1;
    for (int i = 1; i < sessions && rc == 0; ++i) {
        char id[SESSION_ID_LEN + 1];
        session_new_id(id);
        char name[16];
        std::snprintf(name, sizeof name, "u%d", i % accounts);
        sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, t - i % 600);
        sqlite3_bind_text(st, 3, accounts > 1 ? name : user, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE)
            rc = -1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        rc = -1;
    sqlite3_close(db);
    return rc;
}

void force_expiry_due(const std::string &db_path) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); // as the store's own connections
    sqlite3_exec(db, "UPDATE housekeeping SET expired_at = 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The expiry pass just ran: the next is not due for a few seconds.
void expiry_not_due(const std::string &db_path) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string sql = "UPDATE housekeeping SET expired_at = " + std::to_string(time(nullptr));
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

long long count_rows(const std::string &db_path, const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    long long n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

double cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

long file_size(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

void empty_log(const std::string &db_path) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db, "SELECT count(*) FROM session", nullptr, nullptr, nullptr); // opens the log
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(db);
}

// One store under a busy interface: its root, its live sessions, and the CPU
// times of its lookups.
struct BusyStore {
    TempRoot root;
    SessionInfo user;
    std::vector<SessionInfo> live;
    std::string db_path, wal;
    std::vector<double> lookups;
    bool empty_before_lookup = false; // the floor: each lookup meets an empty log

    bool start() {
        ScopedRootEnv env(root.dir());
        user.user = "u";
        live.assign(10, user);
        for (auto &s : live)
            if (session_create(s) != 0)
                return false;
        db_path = root.path(SESSION_DB);
        wal = db_path + "-wal";
        return true;
    }
    // CPU time: on a loaded machine the wall time of a lookup is mostly the
    // wait for a core.
    bool timed_lookup(const SessionInfo &s, std::vector<double> &times) {
        double t0 = cpu_us();
        int found = session_lookup(s.id.c_str(), nullptr);
        times.push_back(cpu_us() - t0);
        return found == 1;
    }
    // Request i of the run: a login with the oldest session's logout, or a
    // lookup; the expiry pass due every 500 requests.
    bool request(int i) {
        ScopedRootEnv env(root.dir());
        if (i % 500 == 0)
            force_expiry_due(db_path);
        if (i % 4 == 0) {
            SessionInfo s = user;
            if (session_create(s) != 0 || session_end(live.front().id.c_str()) != 0)
                return false;
            live.erase(live.begin());
            live.push_back(s);
            return true;
        }
        if (empty_before_lookup)
            empty_log(db_path);
        return timed_lookup(live[size_t(i) % live.size()], lookups);
    }
};

int busy_interface() {
    // The run and its floor take turns request by request, so that both meet
    // the machine alike; the floor's log is emptied (untimed) before each of
    // its lookups.
    BusyStore run, floor;
    floor.empty_before_lookup = true;
    if (!run.start() || !floor.start()) {
        std::fprintf(stderr, "session_create failed\n");
        return 1;
    }
    long wal_max = 0;
    for (int i = 0; i < 10000; ++i) {
        if (!run.request(i) || !floor.request(i)) {
            std::fprintf(stderr, "a request of the busy interface failed\n");
            return 1;
        }
        wal_max = std::max(wal_max, file_size(run.wal));
    }
    const long wal_end = file_size(run.wal);
    // The same lookups afterwards, one after another, once the log is copied
    // into the store and emptied.
    std::vector<double> afterwards;
    {
        ScopedRootEnv env(run.root.dir());
        empty_log(run.db_path);
        for (int i = 0; i < 2000; ++i)
            if (!run.timed_lookup(run.live[size_t(i) % run.live.size()], afterwards)) {
                std::fprintf(stderr, "a live session was not found\n");
                return 1;
            }
    }
    std::printf("10000 requests: log file at most %ld KiB, %ld KiB at the end\n", wal_max >> 10, wal_end >> 10);
    std::printf("lookup during them / the same with its log emptied just before (medians of CPU time): "
                "%.0f / %.0f us = %.2f\n",
                median(run.lookups), median(floor.lookups), median(run.lookups) / median(floor.lookups));
    std::printf("lookup during them / afterwards in a row with an emptied log: %.0f / %.0f us = %.2f\n",
                median(run.lookups), median(afterwards), median(run.lookups) / median(afterwards));
    return 0;
}
// A store of one live session and `expired` more of 100 other accounts, idle
// for longer than the limit, and the CPU times of the calls made on it.
struct GrowingStore {
    TempRoot root;
    std::string db_path;
    long long expired = 0;
    std::vector<double> due, not_due, end_user;
    int removed_max = 0;

    static constexpr long long kIdleAge = SESSION_IDLE_DEFAULT + 60;
    static constexpr const char *kCountExpired =
        "SELECT count(*) FROM session WHERE last_used < CAST(strftime('%s', 'now') AS INTEGER) - 1800";
    static_assert(SESSION_IDLE_DEFAULT == 1800, "kCountExpired");

    bool start(long long rows) {
        ScopedRootEnv env(root.dir());
        SessionInfo first;
        first.user = "u";
        if (session_create(first) != 0)
            return false;
        db_path = root.path(SESSION_DB);
        expired = rows;
        return fill(db_path, int(rows) + 1, kIdleAge, nullptr, 100) == 0 &&
               count_rows(db_path, kCountExpired) == rows;
    }
    // An unknown cookie's lookup, with the expiry pass due or not; a pass
    // that removed rows has them put back (untimed), so that each meets as
    // many.
    bool lookup(bool pass_due) {
        ScopedRootEnv env(root.dir());
        if (pass_due)
            force_expiry_due(db_path);
        else
            expiry_not_due(db_path);
        char id[SESSION_ID_LEN + 1];
        session_new_id(id);
        double t0 = cpu_us();
        int found = session_lookup(id, nullptr);
        (pass_due ? due : not_due).push_back(cpu_us() - t0);
        long long left = count_rows(db_path, kCountExpired);
        if (found != 0 || left < 0 || left > expired || (pass_due && left == expired))
            return false;
        removed_max = std::max(removed_max, int(expired - left));
        return left == expired || fill(db_path, int(expired - left) + 1, kIdleAge, nullptr, 100) == 0;
    }
    // An account change: the account's 3 sessions end (what an edit or a
    // removal of the account does).
    bool end_account() {
        ScopedRootEnv env(root.dir());
        if (fill(db_path, 4, 0, "x") != 0)
            return false;
        double t0 = cpu_us();
        int rc = session_end_user("x");
        end_user.push_back(cpu_us() - t0);
        return rc == 0 && count_rows(db_path, "SELECT count(*) FROM session WHERE user = 'x'") == 0;
    }
};

int growing_costs() {
    std::printf("\n%-9s %38s %18s %38s\n", "sessions", "lookup, pass due / not due (CPU us)", "rows per pass",
                "end an account's, N / 10 others (us)");
    for (long long n : {1000LL, 10000LL, 100000LL, 1000000LL}) {
        GrowingStore big, few;
        if (!big.start(n) || !few.start(9)) {
            std::fprintf(stderr, "filling the store failed\n");
            return 1;
        }
        const int rounds = 21;
        for (int round = 0; round < rounds; ++round) {
            // Each pair in turn, which one first alternating.
            bool even = round % 2 == 0;
            GrowingStore &end_first = even ? big : few, &end_second = even ? few : big;
            if (!big.lookup(even) || !big.lookup(!even) || !end_first.end_account() || !end_second.end_account()) {
                std::fprintf(stderr, "a call on the store of %lld sessions went wrong\n", n);
                return 1;
            }
        }
        double a = median(big.due), a0 = median(big.not_due), b = median(big.end_user), b0 = median(few.end_user);
        std::printf("%-9lld %21.0f / %5.0f = %5.2f %18d %21.0f / %5.0f = %5.2f\n", n, a, a0, a / a0,
                    big.removed_max, b, b0, b / b0);
    }
    std::printf("(medians of 21 rounds taking turns)\n");
    return 0;
}
} // namespace

int main() {
    std::printf("%-10s %22s %22s\n", "sessions", "unknown cookie (us)", "with expiry pass (us)");
    for (int sessions : {10, 10000}) {
        TempRoot root;
        ScopedRootEnv env(root.dir());
        SessionInfo first;
        first.user = "u";
        if (session_create(first) != 0) {
            std::fprintf(stderr, "session_create failed\n");
            return 1;
        }
        std::string db_path = root.path(SESSION_DB);
        if (fill(db_path, sessions) != 0) {
            std::fprintf(stderr, "filling the store failed\n");
            return 1;
        }
        std::vector<double> plain, with_pass;
        for (int round = 0; round < 201; ++round) {
            char id[SESSION_ID_LEN + 1];
            session_new_id(id);
            auto t0 = Clock::now();
            int found = session_lookup(id, nullptr);
            auto t1 = Clock::now();
            force_expiry_due(db_path);
            auto t2 = Clock::now();
            found += session_lookup(id, nullptr);
            auto t3 = Clock::now();
            if (found != 0 || session_lookup(first.id.c_str(), nullptr) != 1) {
                std::fprintf(stderr, "wrong lookup answer\n");
                return 1;
            }
            plain.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            with_pass.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
        }
        std::printf("%-10d %22.0f %22.0f\n", sessions, median(plain), median(with_pass));
    }
    if (busy_interface() != 0)
        return 1;
    return growing_costs();
}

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

void fill(const std::string &db_path, int sessions) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO session(id, user, type, rights, created, last_used) VALUES(?1, 'u', 0, 0, ?2, ?2)",
                       -1, &st, nullptr);
    long long t = time(nullptr);
    for (int i = 1; i < sessions; ++i) {
        char id[SESSION_ID_LEN + 1];
        session_new_id(id);
        sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, t - i % 600);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void force_expiry_due(const std::string &db_path) {
    sqlite3 *db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); // as the store's own connections
    sqlite3_exec(db, "UPDATE housekeeping SET expired_at = 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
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
        fill(db_path, sessions);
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
    return busy_interface();
}

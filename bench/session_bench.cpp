// Cost of looking up a cookie that names no session, the lookup any client
// can make with a random cookie, with 10 and with 10 000 live sessions in the
// store; and of the expiry pass itself, which such a lookup runs at most once
// every few seconds. Medians over the rounds, in microseconds.
#include "session.h"
#include "temp_root.h"

#include <sqlite3.h>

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
    sqlite3_exec(db, "UPDATE housekeeping SET expired_at = 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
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
    return 0;
}

#include "store_fixture.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Built with snprintf: g++ 12 warns falsely on "literal" + std::to_string.
std::string name(char prefix, int n) {
    char b[32];
    std::snprintf(b, sizeof b, "%c%d", prefix, n);
    return b;
}
} // namespace

// Several processes write at once: webcgi requests, the core service and
// nvr-store share the file. Nothing may be lost and no call may fail.
TEST_F(StoreTest, ConcurrentProcessesLoseNothing) {
    constexpr int kProcs = 6, kRows = 8, kRounds = 10;
    ASSERT_EQ(vdb_create(VODAVED_DB), 0);
    vdb_close_all(); // each child opens its own connection
    // All children start together once the parent closes the pipe.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            int failures = 0;
            for (int round = 0; round < kRounds; round++) {
                // Own rows under a key of its own...
                for (int i = 0; i < kRows; i++) {
                    test_row r{};
                    r.id = i;
                    r.a = p * 1000 + round;
                    vdb_row row{i, &r};
                    std::string key = name('p', p);
                    failures += vdb_write(VODAVED_DB, "test_row", key.c_str(), &row, 1, sizeof r) != 0;
                }
                // ...and its own column of rows that every process rewrites.
                failures += vdb_set_column_int(VODAVED_DB, "test_row", "", sizeof(test_row),
                                               offsetof(test_row, cols) + 4 * size_t(p), round + 1, ~0ULL,
                                               offsetof(test_row, id), true, 64) != 0;
                failures += add_param_value(VODAVED_DB, name('k', p * 100 + round).c_str(), "1") != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed under contention";
    }
    for (int p = 0; p < kProcs; p++)
        for (int i = 0; i < kRows; i++) {
            test_row r{};
            std::string key = name('p', p);
            ASSERT_EQ(vdb_read(VODAVED_DB, "test_row", key.c_str(), i, &r, sizeof r), 1);
            EXPECT_EQ(r.a, p * 1000 + kRounds - 1);
        }
    test_row all[64];
    int count = 0;
    ASSERT_EQ(read_test_rows(VODAVED_DB, all, &count), 0);
    for (int i = 0; i < 64; i++)
        for (int p = 0; p < kProcs; p++)
            ASSERT_EQ(all[i].cols[p], kRounds) << "row " << i << " lost the update of process " << p;
    for (int k = 0; k < kProcs * 100; k += 100)
        for (int round = 0; round < kRounds; round++)
            EXPECT_EQ(check_param_key(VODAVED_DB, name('k', k + round).c_str()), 0);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

namespace {
// Descriptors of this process open on the database file itself.
int db_fds(const std::string &db) {
    int n = 0;
    for (int fd = 0; fd < 1024; fd++) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t len = ::readlink(link, target, sizeof target - 1);
        n += len > 0 && std::string(target, size_t(len)) == db;
    }
    return n;
}
} // namespace

// A child forked after the parent used the store opens a connection of its
// own (a connection must never be shared across fork), and so does its own
// child; the parent's connection keeps working.
TEST_F(StoreTest, ForkedChildrenOpenTheirOwnConnection) {
    const std::string db = root.path(VODAVED_DB);
    ASSERT_EQ(add_param_value(VODAVED_DB, "gen", "0"), 0);
    ASSERT_EQ(get_param_int(VODAVED_DB, "gen", -1), 0);
    const int inherited = db_fds(db);
    ASSERT_GE(inherited, 1);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool ok = get_param_int(VODAVED_DB, "gen", -1) == 0 && db_fds(db) > inherited &&
                  set_param_int(VODAVED_DB, "gen", 1) == 0;
        int mine = db_fds(db);
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            ::_exit(get_param_int(VODAVED_DB, "gen", -1) == 1 && db_fds(db) > mine &&
                            set_param_int(VODAVED_DB, "gen", 2) == 0
                        ? 0
                        : 1);
        int st = 0;
        ok = ok && grandchild > 0 && ::waitpid(grandchild, &st, 0) == grandchild && WIFEXITED(st) &&
             WEXITSTATUS(st) == 0 && get_param_int(VODAVED_DB, "gen", -1) == 2;
        ::_exit(ok ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "gen", -1), 2);
    EXPECT_EQ(db_fds(db), inherited) << "the parent opened nothing new";
}

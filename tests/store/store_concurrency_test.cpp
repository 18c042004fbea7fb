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

#include "session.h"
#include "temp_root.h"

#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>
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

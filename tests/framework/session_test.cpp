#include "session.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <set>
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
} // namespace

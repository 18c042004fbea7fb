/*
 * Tests the user account store in a temporary root. Adds fill the lowest free slot up to
 * USER_MAX_COUNT, refuse a name already stored, and lose no account when forked processes add at
 * once. Each child closes its database connections before _exit, and each parent closes them
 * before forking, so no connection is shared across a fork; TearDown closes them once more. Name
 * lookups find only enabled accounts by exact name, and two record helpers turn a channel string
 * and right arrays into bit masks.
 */
#include "user_accounts.h"

#include "system_store.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class UserStore : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void TearDown() override { vdb_close_all(); }
    // A zeroed, enabled record whose name is cut to the field's size; id is left 0 for add_user to
    // set.
    user named(const char *name) {
        user u;
        memset(&u, 0, sizeof u);
        u.enable = 1;
        snprintf(u.name, sizeof u.name, "%s", name);
        return u;
    }
};

TEST_F(UserStore, AddFillsTheLowestFreeSlotUntilFull) {
    for (int i = 0; i < USER_MAX_COUNT; ++i) {
        char name[16];
        snprintf(name, sizeof name, "u%d", i);
        user u = named(name);
        ASSERT_EQ(add_user(VODAVED_DB, &u), 0);
        ASSERT_EQ(u.id, i);
    }
    user extra = named("extra");
    EXPECT_EQ(add_user(VODAVED_DB, &extra), USER_ADD_FULL);
    int count = 0;
    EXPECT_EQ(read_user_count(VODAVED_DB, &count), 0);
    // The count check holds only while USER_MAX_COUNT is 100.
    EXPECT_EQ(count, 100);

    user gone;
    memset(&gone, 0, sizeof gone);
    gone.id = 42; // deleted: zero-filled slot
    ASSERT_EQ(write_user(VODAVED_DB, &gone), 0);
    // The zeroed slot 42 counts as free and, being the lowest free one, is reused.
    EXPECT_EQ(add_user(VODAVED_DB, &extra), 0);
    EXPECT_EQ(extra.id, 42);
    user again = named("u7");
    EXPECT_EQ(add_user(VODAVED_DB, &again), USER_ADD_SAME_NAME);
}

TEST_F(UserStore, OneNameAddedFromSeveralProcessesAtOnceIsStoredOnce) {
    constexpr int kProcs = 6;
    int count = 0;
    // Reading the count creates the schema before the fork, so the children race only on the add
    // itself.
    ASSERT_EQ(read_user_count(VODAVED_DB, &count), 0);
    vdb_close_all();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            // Each child blocks here until the parent closes the write end; read then returns end
            // of file in every child at once.
            char c;
            (void)!read(go[0], &c, 1);
            user u = named("same");
            int rc = add_user(VODAVED_DB, &u);
            vdb_close_all();
            // Exit code 0 means stored, 1 refused as a duplicate, and 2 any other result, which
            // neither counter includes.
            _exit(rc == 0 ? 0 : rc == USER_ADD_SAME_NAME ? 1 : 2);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    int stored = 0, refused = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        stored += WEXITSTATUS(status) == 0;
        refused += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(refused, kProcs - 1);
    ASSERT_EQ(read_user_count(VODAVED_DB, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(UserStore, ByNameFindsOnlyEnabledAccountsAndLeavesTheRecordOtherwise) {
    // Quotes and OR are stored and matched as plain characters, so "admin" and "%" below find
    // nothing.
    user a = named("admin' OR '1'='1");
    ASSERT_EQ(add_user(VODAVED_DB, &a), 0);
    user b = named("bob");
    b.enable = 0;
    // Written straight to slot 5 as disabled, so the lookup for "bob" must fail even though the
    // record exists.
    b.id = 5;
    ASSERT_EQ(write_user(VODAVED_DB, &b), 0);

    user found;
    memset(&found, 0, sizeof found);
    // The -1 marker shows that a failed lookup leaves the record untouched.
    found.id = -1;
    EXPECT_EQ(read_user_by_name(VODAVED_DB, &found, "admin' OR '1'='1"), 0);
    EXPECT_EQ(found.id, 0);
    for (const char *name : {"bob", "admin", "", "%"}) {
        memset(&found, 0, sizeof found);
        found.id = -1;
        EXPECT_EQ(read_user_by_name(VODAVED_DB, &found, name), -1) << name;
        EXPECT_EQ(found.id, -1) << name;
    }
}

TEST_F(UserStore, AddsFromSeveralProcessesAtOnceLoseNoAccount) {
    constexpr int kProcs = 6, kEach = 15;
    int count = 0;
    ASSERT_EQ(read_user_count(VODAVED_DB, &count), 0); // the schema exists before the race
    vdb_close_all(); // no connection crosses the fork
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // end of file: everyone starts together
            int failed = 0;
            for (int k = 0; k < kEach; ++k) {
                char name[16];
                snprintf(name, sizeof name, "p%d_%d", p, k);
                user u = named(name);
                failed += add_user(VODAVED_DB, &u) != 0;
            }
            vdb_close_all();
            // The exit status is the number of failed adds, so any value other than 0 names how
            // many accounts were lost.
            _exit(failed);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed adds: " << WEXITSTATUS(status);
    }

    std::vector<user> all(USER_MAX_COUNT);
    int n = 0;
    ASSERT_EQ(read_users(VODAVED_DB, all.data(), &n), 0);
    std::set<std::string> names;
    for (int i = 0; i < n; ++i)
        if (all[size_t(i)].enable) {
            // Each enabled slot's id must equal its index, and 90 distinct names must survive.
            EXPECT_EQ(all[size_t(i)].id, i);
            names.insert(all[size_t(i)].name);
        }
    EXPECT_EQ(names.size(), size_t(kProcs * kEach));
    EXPECT_EQ(read_user_count(VODAVED_DB, &count), 0);
    EXPECT_EQ(count, kProcs * kEach);
}

TEST(UserRecord, ChannelMaskAndRightBits) {
    // A '1' at index i sets bit i, so forty ones fill only 32 bits and "1010" gives bits 0 and 2,
    // 0x5.
    EXPECT_EQ(user_chn_mask(std::string(40, '1').c_str()), 0xffffffffu);
    EXPECT_EQ(user_chn_mask("1010"), 0x5u);
    EXPECT_EQ(user_chn_mask(""), 0u);
    user u;
    memset(&u, 0, sizeof u);
    u.remote_rights[0] = 1;
    u.remote_rights[9] = 7;
    u.local_rights[3] = 1;
    // One bit per nonzero remote right, whatever its value: 7 at index 9 sets only bit 9, and
    // local rights add nothing.
    EXPECT_EQ(user_remote_right_bits(u), (1u << 0) | (1u << 9));
}
} // namespace

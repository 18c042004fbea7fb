#include "user_accounts.h"

#include "temp_root.h"

#include <gtest/gtest.h>

namespace {
class UserStore : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void TearDown() override { vdb_close_all(); }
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
    EXPECT_EQ(add_user(VODAVED_DB, &extra), -1);
    int count = 0;
    EXPECT_EQ(read_user_count(VODAVED_DB, &count), 0);
    EXPECT_EQ(count, 100);

    user gone;
    memset(&gone, 0, sizeof gone);
    gone.id = 42; // deleted: zero-filled slot
    ASSERT_EQ(write_user(VODAVED_DB, &gone), 0);
    EXPECT_EQ(add_user(VODAVED_DB, &extra), 0);
    EXPECT_EQ(extra.id, 42);
}

TEST_F(UserStore, ByNameFindsOnlyEnabledAccountsAndLeavesTheRecordOtherwise) {
    user a = named("admin' OR '1'='1");
    ASSERT_EQ(add_user(VODAVED_DB, &a), 0);
    user b = named("bob");
    b.enable = 0;
    b.id = 5;
    ASSERT_EQ(write_user(VODAVED_DB, &b), 0);

    user found;
    memset(&found, 0, sizeof found);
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

TEST(UserRecord, ChannelMaskAndRightBits) {
    EXPECT_EQ(user_chn_mask(std::string(40, '1').c_str()), 0xffffffffu);
    EXPECT_EQ(user_chn_mask("1010"), 0x5u);
    EXPECT_EQ(user_chn_mask(""), 0u);
    user u;
    memset(&u, 0, sizeof u);
    u.remote_rights[0] = 1;
    u.remote_rights[9] = 7;
    u.local_rights[3] = 1;
    EXPECT_EQ(user_remote_right_bits(u), (1u << 0) | (1u << 9));
}
} // namespace

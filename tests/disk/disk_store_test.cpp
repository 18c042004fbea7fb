// The storage module's store families: disk slots keyed by port 1..36, the
// 16 group rows and the one eSATA backup record.
#include "disk_store_records.h"
#include "disk_store.h"
#include "nvr_path.h"
#include "store_records.h"
#include "temp_root.h"
#include "vodaved.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Each test gets an empty temporary root. root is declared first so env can point the store at it.
// SetUp reloads the environment to pick that path up, and TearDown closes every open store before
// the members are destroyed.
class DiskStore : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void SetUp() override { nvr_env_reload(); }
    void TearDown() override {
        vdb_close_all();
        nvr_env_reload();
    }
};

// Ports 1 to 36 are valid keys. Writes outside that range return -1, and a read outside it also
// returns -1 yet zero-fills the record with the port set.
TEST_F(DiskStore, DiskRowsAreKeyedByPort) {
    for (int port : {1, 20, 36}) {
        disk d{};
        d.port = port;
        d.enable = 1;
        d.group = port;
        snprintf(d.password, sizeof d.password, "pw%d", port);
        ASSERT_EQ(write_disk(VODAVED_DB, &d), 0) << port;
    }
    for (int port : {0, 37, -1}) {
        disk d{};
        d.port = port;
        EXPECT_EQ(write_disk(VODAVED_DB, &d), -1) << port;
        disk r;
        // The record is filled with 0x55 so the zero checks prove the read wrote to it.
        memset(&r, 0x55, sizeof r);
        EXPECT_EQ(read_disk(VODAVED_DB, &r, port), -1) << port;
        EXPECT_EQ(r.port, port); // zero-filled, key preset
        EXPECT_EQ(r.enable, 0);
    }
    disk missing;
    // A valid port with no row reads as success with a zeroed record.
    EXPECT_EQ(read_disk(VODAVED_DB, &missing, 2), 0);
    EXPECT_EQ(missing.port, 2);
    EXPECT_EQ(missing.enable, 0);
    disk found;
    EXPECT_EQ(read_disk(VODAVED_DB, &found, 36), 0);
    EXPECT_STREQ(found.password, "pw36");

    // read_disks returns all DISK_ROWS slots, slot i standing for port i + 1, so stored ports 1,
    // 20 and 36 land at 0, 19 and 35.
    disk slots[DISK_ROWS];
    memset(slots, 0x55, sizeof slots);
    int count = -1;
    ASSERT_EQ(read_disks(VODAVED_DB, slots, &count), 0);
    EXPECT_EQ(count, DISK_ROWS);
    for (int i = 0; i < DISK_ROWS; ++i) {
        const bool stored = i == 0 || i == 19 || i == 35;
        EXPECT_EQ(slots[i].port, stored ? i + 1 : 0) << i; // a missing slot holds no disk
        EXPECT_EQ(slots[i].group, stored ? i + 1 : 0) << i;
    }
}

// Group ids go up to 15, so 16 is refused, and unwritten groups still read back with their id set.
// The backup record reads as zeros before any write and round-trips byte for byte.
TEST_F(DiskStore, GroupsAndTheBackupRecord) {
    group g{};
    g.id = 15;
    snprintf(g.channel, sizeof g.channel, "101");
    ASSERT_EQ(write_group(VODAVED_DB, &g), 0);
    g.id = 16;
    EXPECT_EQ(write_group(VODAVED_DB, &g), -1);
    group groups[GROUP_ROWS];
    int count = 0;
    ASSERT_EQ(read_groups(VODAVED_DB, groups, &count), 0);
    EXPECT_EQ(count, GROUP_ROWS);
    EXPECT_EQ(groups[3].id, 3);
    EXPECT_STREQ(groups[15].channel, "101");

    esata_auto_backup s;
    memset(&s, 0x55, sizeof s);
    ASSERT_EQ(read_esata_auto_backup(VODAVED_DB, &s), 0);
    EXPECT_EQ(s.enable, 0);
    EXPECT_EQ(s.port, 0);
    s.enable = 1;
    s.port = 7;
    ASSERT_EQ(write_esata_auto_backup(VODAVED_DB, &s), 0);
    esata_auto_backup back{};
    ASSERT_EQ(read_esata_auto_backup(VODAVED_DB, &back), 0);
    EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
}
} // namespace

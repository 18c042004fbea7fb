/*
 * Tests the file-backed flash simulator: flashsim_create makes an erased device file, its geometry
 * side file and a /proc/mtd line, and flash_open hands out handles whose read, write, erase and
 * bad-block calls follow NAND or NOR rules. Fault injection is set through a FlashSimConfig saved
 * beside the device and counts calls, so the fixture zeroes the counters around each test. Power
 * cuts kill the calling process, so those tests run the flash access in a forked child and inspect
 * the device file afterwards. Writes within an erase block are held in memory and are lost if the
 * close fails.
 */
#include "flash_file.h"
#include "gen.h"
#include "nvr_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class FlashFile : public ::testing::Test {
protected:
    // Every device path is resolved under this temporary root through the environment
    // ScopedRootEnv sets.
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    // NAND: 32 KiB in four 8 KiB erase blocks with 2 KiB pages; NOR keeps size and block but
    // writes single bytes.
    const FlashInfo nand{FLASH_NAND, 0x8000, 0x2000, 0x800, 64};
    const FlashInfo nor{FLASH_NOR, 0x8000, 0x2000, 1, 0};

    // Fault and cut counters outlive a test, so they are zeroed on both sides to keep one test's
    // calls out of another's counts.
    void SetUp() override { flashsim_reset_counters(); }
    void TearDown() override { flashsim_reset_counters(); }

    // The same load, edit and save round trip as in the environment tests, keyed by the device's
    // path under the root.
    void configure(const char *dev, void (*edit)(FlashSimConfig &)) {
        FlashSimConfig c;
        ASSERT_EQ(flashsim_load(nvr_path(dev), c), 0);
        edit(c);
        ASSERT_EQ(flashsim_save(nvr_path(dev), c), 0);
    }
};

// One NAND page of 0x800 bytes unless n is given.
std::string page(char c, size_t n = 0x800) { return std::string(n, c); }
} // namespace

TEST_F(FlashFile, CreatesErasedDeviceListedInProcMtd) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    ASSERT_EQ(flashsim_create("/dev/mtd5", nor, "uboot"), 0);
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0); // replaces its line
    // The re-created mtd3 now follows mtd5, so creation removes the old line and appends a new
    // one.
    EXPECT_EQ(root.read("/proc/mtd"), "dev:    size   erasesize  name\n"
                                      "mtd5: 00008000 00002000 \"uboot\"\n"
                                      "mtd3: 00008000 00002000 \"ker1\"\n");
    auto f = flash_open("/dev/mtd3", true);
    ASSERT_TRUE(f);
    FlashInfo fi;
    ASSERT_EQ(f->info(fi), 0);
    EXPECT_EQ(fi.type, FLASH_NAND);
    EXPECT_EQ(fi.size, 0x8000u);
    EXPECT_EQ(fi.writesize, 0x800u);
    // A new device reads as all 0xFF, the erased state.
    EXPECT_EQ(root.read("/dev/mtd3"), std::string(0x8000, '\xFF'));
}

TEST_F(FlashFile, RefusesDevicesWithoutGeometryUnderTheRoot) {
    root.write("/dev/mtd7", std::string(0x8000, '\xFF'));
    EXPECT_FALSE(flash_open("/dev/mtd7", false)); // no side file: never a real device
    EXPECT_FALSE(flash_open("/dev/mtd9", false));
    ASSERT_EQ(flashsim_create("/dev/mtd2", nand, "x"), 0);
    // One key that flash_open does not know makes it refuse the device, though the other keys
    // match.
    root.write("/dev/mtd2.flash", "type=nand\nsize=32768\nerasesize=8192\nwritesize=2048\nbogus=1\n");
    EXPECT_FALSE(flash_open("/dev/mtd2", false));
}

TEST_F(FlashFile, NandWritesWholeErasedPagesOnly) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    auto f = flash_open("/dev/mtd3", true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->write(0, page('A').data(), 0x800), 0x800);
    EXPECT_EQ(f->write(0, page('B').data(), 0x800), -1) << "page not erased";
    EXPECT_EQ(f->write(0x800, page('B').data(), 100), -1) << "part of a page";
    EXPECT_EQ(f->write(0x900, page('B').data(), 0x800), -1) << "unaligned";
    EXPECT_EQ(f->erase(0x100, 0x2000), -1) << "unaligned erase";
    // Erasing the whole first 0x2000 block makes page 0 writable again.
    ASSERT_EQ(f->erase(0, 0x2000), 0);
    EXPECT_EQ(f->write(0, page('B').data(), 0x800), 0x800);
    std::string got(0x800, 0);
    EXPECT_EQ(f->read(0, got.data(), got.size()), 0x800);
    EXPECT_EQ(got, page('B'));
}

TEST_F(FlashFile, NorWriteOnlyClearsBits) {
    ASSERT_EQ(flashsim_create("/dev/mtd5", nor, "uboot"), 0);
    auto f = flash_open("/dev/mtd5", true);
    ASSERT_TRUE(f);
    // NOR programming can only clear bits: 0xF0 then 0x3C leaves 0xF0 & 0x3C = 0x30.
    unsigned char a = 0xF0, b = 0x3C, got = 0;
    EXPECT_EQ(f->write(3, &a, 1), 1);
    EXPECT_EQ(f->write(3, &b, 1), 1);
    EXPECT_EQ(f->read(3, &got, 1), 1);
    EXPECT_EQ(got, 0x30);
    // NOR has no bad blocks: is_bad reports 0 and mark_bad fails.
    EXPECT_EQ(f->is_bad(0), 0);
    EXPECT_EQ(f->mark_bad(0), -1);
}

TEST_F(FlashFile, BadBlocksFailAndMarksPersist) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    {
        auto f = flash_open("/dev/mtd3", true);
        EXPECT_EQ(f->is_bad(0x2000), 0);
        // Marking at 0x2100 marks the whole block 0x2000 to 0x3FFF, so the read at 0x2800 below
        // fails too.
        EXPECT_EQ(f->mark_bad(0x2100), 0);
        EXPECT_EQ(f->is_bad(0x2000), 1);
        std::string buf(0x800, 0);
        EXPECT_EQ(f->read(0x2800, buf.data(), buf.size()), -1);
        EXPECT_EQ(f->write(0x2000, page('C').data(), 0x800), -1);
        EXPECT_EQ(f->erase(0x2000, 0x2000), -1);
        EXPECT_EQ(f->read(0x1800, buf.data(), 0x1000), -1) << "a read reaching into the bad block";
        EXPECT_EQ(f->read(0x4000, buf.data(), 0x800), 0x800);
    }
    // A new handle still sees the mark: the block's last byte 0x3FFF is bad and the next block's
    // first byte is not.
    auto again = flash_open("/dev/mtd3", false);
    EXPECT_EQ(again->is_bad(0x3FFF), 1);
    EXPECT_EQ(again->is_bad(0x4000), 0);
}

TEST_F(FlashFile, InjectedFaultsHitTheNthCall) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    // Each fail_ value picks the Nth call of its kind, counted from the reset in SetUp; flip_read
    // makes that read succeed with one bit changed.
    configure("/dev/mtd3", [](FlashSimConfig &c) {
        c.fail_erase = 2;
        c.fail_write = 3;
        c.fail_read = 2;
        c.flip_read = 3;
    });
    auto f = flash_open("/dev/mtd3", true);
    // Erases 1 and 3 succeed and only the second fails.
    EXPECT_EQ(f->erase(0, 0x2000), 0);
    EXPECT_EQ(f->erase(0, 0x2000), -1);
    EXPECT_EQ(f->erase(0, 0x2000), 0);
    EXPECT_EQ(f->write(0, page('A').data(), 0x800), 0x800);
    EXPECT_EQ(f->write(0x800, page('A').data(), 0x800), 0x800);
    EXPECT_EQ(f->write(0x1000, page('A').data(), 0x800), -1);
    EXPECT_EQ(root.read("/dev/mtd3").substr(0x1000, 0x800), page('\xFF')) << "a failed write stores nothing";
    unsigned char b[2] = {};
    // Read 2 fails and read 3 returns bit 0 of its first byte flipped; read 4 is clean, so each
    // fault fires once.
    EXPECT_EQ(f->read(0, b, 2), 2);
    EXPECT_EQ(f->read(0, b, 2), -1);
    EXPECT_EQ(f->read(0, b, 2), 2);
    EXPECT_EQ(b[0], 'A' ^ 1);
    EXPECT_EQ(b[1], 'A');
    EXPECT_EQ(f->read(0, b, 2), 2);
    EXPECT_EQ(b[0], 'A');
}

// A flipped byte anywhere in a read, and a close that fails and loses the
// block the handle still holds in memory.
TEST_F(FlashFile, InjectedFaultsAtAByteAndAtClose) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    configure("/dev/mtd3", [](FlashSimConfig &c) {
        c.flip_read = 1;
        // flip_read_at moves the flip from the first byte to offset 0x1801, which the read from 0
        // returns at index 0x1801.
        c.flip_read_at = 0x1801;
        c.fail_close = 1;
    });
    auto f = flash_open("/dev/mtd3", true);
    ASSERT_TRUE(f);
    for (uint64_t at : {0x0, 0x800, 0x1000, 0x1800})
        ASSERT_EQ(f->write(at, page('A').data(), 0x800), 0x800);
    std::string back(0x2000, '\0');
    ASSERT_EQ(f->read(0, back.data(), back.size()), 0x2000);
    std::string want = page('A', 0x2000);
    want[0x1801] ^= 1;
    EXPECT_EQ(back, want);
    // The first close fails and drops the held block, so none of the four pages reach the file.
    EXPECT_EQ(f->close(), -1);
    EXPECT_EQ(root.read("/dev/mtd3"), page('\xFF', 0x8000)) << "the held block never reached the file";

    // The counters keep running across handles, so on g neither the flip nor the close failure
    // fires again.
    auto g = flash_open("/dev/mtd3", true);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->write(0, page('B').data(), 0x800), 0x800);
    EXPECT_EQ(g->read(0, back.data(), 0x800), 0x800);
    EXPECT_EQ(back.substr(0, 0x800), page('B')) << "only the first read flips";
    EXPECT_EQ(g->close(), 0) << "only the first close fails";
    EXPECT_EQ(root.read("/dev/mtd3").substr(0, 0x800), page('B'));
}

TEST_F(FlashFile, PowerCutStopsTheProcessMidWrite) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    // The cut comes after 0x800 + 100 bytes: all of the first page and 100 bytes of the second.
    configure("/dev/mtd3", [](FlashSimConfig &c) { c.stop_after_bytes = 0x800 + 100; });
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto f = flash_open("/dev/mtd3", true);
        f->write(0, page('A').data(), 0x800);
        f->write(0x800, page('B').data(), 0x800);
        ::_exit(0); // not reached when the cut works
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // The simulator ends the child with SIGKILL, so the _exit after the writes is never reached.
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGKILL);
    std::string dev = root.read("/dev/mtd3");
    EXPECT_EQ(dev.substr(0, 0x800), page('A'));
    EXPECT_EQ(dev.substr(0x800, 100), page('B', 100));
    EXPECT_EQ(dev.substr(0x800 + 100, 0x800 - 100), page('\xFF', 0x800 - 100));
}

TEST_F(FlashFile, PowerCutDuringEraseLeavesItHalfDone) {
    ASSERT_EQ(flashsim_create("/dev/mtd5", nor, "uboot"), 0);
    {
        auto f = flash_open("/dev/mtd5", true);
        // Zeros fill block 0 first, so a half-done erase shows as 0xFF followed by 0x00.
        std::string zeros(0x2000, '\0');
        ASSERT_EQ(f->write(0, zeros.data(), zeros.size()), 0x2000);
    }
    // stop_erase = 1 cuts the first erase; the expected file has its first 0x1000 bytes erased and
    // the second 0x1000 still zero.
    configure("/dev/mtd5", [](FlashSimConfig &c) { c.stop_erase = 1; });
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        flash_open("/dev/mtd5", true)->erase(0, 0x2000);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    std::string dev = root.read("/dev/mtd5");
    EXPECT_EQ(dev.substr(0, 0x1000), std::string(0x1000, '\xFF'));
    EXPECT_EQ(dev.substr(0x1000, 0x1000), std::string(0x1000, '\0'));
}

// Writes within an erase block are held in memory; whatever another handle
// of the process does next, and a power cut through it, sees them.
TEST_F(FlashFile, WritesHeldInMemoryAreSeenByOtherHandlesAndSurviveACut) {
    ASSERT_EQ(flashsim_create("/dev/mtd3", nand, "ker1"), 0);
    {
        // Two handles in one process share the held block: b reads a's page and cannot program it
        // again.
        auto a = flash_open("/dev/mtd3", true), b = flash_open("/dev/mtd3", true);
        ASSERT_EQ(a->write(0x800, page('A').data(), 0x800), 0x800);
        std::string got(0x1000, 0);
        ASSERT_EQ(b->read(0, got.data(), got.size()), 0x1000);
        EXPECT_EQ(got, page('\xFF') + page('A'));
        EXPECT_EQ(b->write(0x800, page('B').data(), 0x800), -1) << "the page is programmed already";
        // Block 1 is written, erased while held and read back erased, so the file shows 0xFF from
        // 0x1000 up to 0x4000.
        ASSERT_EQ(a->write(0x2000, page('C').data(), 0x800), 0x800);
        ASSERT_EQ(a->erase(0x2000, 0x2000), 0) << "an erase of the held block";
        ASSERT_EQ(a->read(0x2000, got.data(), 0x800), 0x800);
        EXPECT_EQ(got.substr(0, 0x800), page('\xFF'));
        ASSERT_EQ(a->write(0x4000, page('D').data(), 0x800), 0x800);
    }
    std::string dev = root.read("/dev/mtd3");
    EXPECT_EQ(dev.substr(0, 0x4800), page('\xFF') + page('A') + std::string(0x3000, '\xFF') + page('D'))
        << "everything written is in the file once the handles are closed";

    configure("/dev/mtd3", [](FlashSimConfig &c) { c.stop_after_bytes = 0x800 + 100; });
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child zeroes the counters so the cut counts only its own writes, split over handles
        // a and b.
        flashsim_reset_counters();
        auto a = flash_open("/dev/mtd3", true), b = flash_open("/dev/mtd3", true);
        a->write(0x6000, page('E').data(), 0x800);
        b->write(0x6800, page('F').data(), 0x800);
        ::_exit(0); // not reached when the cut works
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    dev = root.read("/dev/mtd3");
    // The cut counts across both handles: E is whole, F has its first 100 bytes and the rest of
    // its page stays erased.
    EXPECT_EQ(dev.substr(0x6000, 0x1000), page('E') + page('F', 100) + page('\xFF', 0x800 - 100));
}

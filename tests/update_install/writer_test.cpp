// The SPI and NAND writers on file-backed flash: padding, bad blocks met
// before and during a write, read-back faults, and the part's CRC.
#include "flash_file.h"
#include "flash_writer.h"
#include "fw_env.h"
#include "install_fixture.h"
#include "ptb.h"

#include <gtest/gtest.h>

namespace {
// The offset of 2048 matches the header space that put_part puts before the part. The CRC is zcrc
// over exactly the part's bytes. pad defaults to 1, which lets the NAND writer pad a last partial
// page.
install_item item_for(const char *dev, const char *name, uint32_t offset, const std::string &data, uint32_t pad = 1) {
    install_item it{};
    std::snprintf(it.dev, sizeof it.dev, "%s", dev);
    std::snprintf(it.name, sizeof it.name, "%s", name);
    it.offset = offset;
    it.size = uint32_t(data.size());
    it.version = 0x47090014;
    it.date = 0x07E80716;
    it.pad = pad;
    it.crc = zcrc(data);
    return it;
}

class Writer : public ::testing::Test {
protected:
    // The image file: a 2048-byte header space, then one part.
    void put_part(const std::string &data) { r.root.write("/dev/shm/part.bin", std::string(2048, '\0') + data); }
    // Reads the partition table from the environment each time, so it shows what the writer saved.
    uint32_t record_size(int idx) {
        ptb_table t;
        get_env_mtd_table(&t);
        return t.rec[idx].size;
    }
    // Returns the bad-block list in stored order. Blocks the writer marks bad are appended after
    // the ones set up by the test.
    std::vector<uint32_t> bad_blocks(const char *dev) {
        FlashSimConfig c;
        flashsim_load(r.root.path(dev), c);
        return c.bad;
    }
    InstallRoot r;
};

// 5000 bytes take 3 pages (6144). The last page holds 904 data bytes and 1144 bytes of 0xFF. The
// record keeps the unpadded 5000.
TEST_F(Writer, NandPadsTheLastPageAndRecordsThePart) {
    std::string data = noise(5000, 7);
    put_part(data);
    install_item it = item_for("/dev/mtd4", "ker2", 2048, data);
    ASSERT_EQ(nand_flash_write_file("/dev/shm/part.bin", &it), 0);
    std::string dev = r.dev_bytes("/dev/mtd4");
    EXPECT_EQ(dev.substr(0, 5000), data);
    EXPECT_EQ(dev.substr(5000, 3 * kPage - 5000), std::string(1144, '\xFF')) << "904 data bytes in the last page";
    EXPECT_EQ(record_size(PTB_KER2), 5000u);

    // Without padding, 5000 bytes are not a whole number of pages, so the write is refused.
    it.pad = 0;
    EXPECT_EQ(nand_flash_write_file("/dev/shm/part.bin", &it), -1) << "not page aligned without padding";
}

// Blocks 0 and 2 are bad, so a part of one block plus 100 bytes goes to blocks 1 and 3. The
// message gives offsets in hex.
TEST_F(Writer, NandSkipsABadBlockMetBeforeTheWrite) {
    r.set_fault("/dev/mtd4", [](FlashSimConfig &c) { c.bad = {0, 2}; });
    std::string data = noise(kBlock + 100, 8); // two blocks: 1 and 3
    put_part(data);
    install_item it = item_for("/dev/mtd4", "ker2", 2048, data);
    testing::internal::CaptureStdout();
    int rc = nand_flash_write_file("/dev/shm/part.bin", &it);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("Bad block at 0, 1 block(s) from 0 will be skipped\n"), std::string::npos) << out;
    std::string dev = r.dev_bytes("/dev/mtd4");
    EXPECT_EQ(dev.substr(kBlock, kBlock), data.substr(0, kBlock));
    EXPECT_EQ(dev.substr(3 * kBlock, data.size() - kBlock), data.substr(kBlock));
}

// A block that reads back wrong, in any of its pages, is marked bad; every
// page of that block is written again from the start of the next good block.
TEST_F(Writer, NandResumesAtTheNextGoodBlockAfterMarkingOneBad) {
    // 16384 + 6144 bytes need two blocks. Block 1 is bad. A wrong read-back of block 0 marks it
    // bad, so the part lands whole in blocks 2 and 3. "4000" is block 1's offset in hex.
    std::string data = noise(kBlock + 3 * kPage, 9);
    put_part(data);
    install_item it = item_for("/dev/mtd4", "ker2", 2048, data);
    for (uint32_t flipped : {0u, kPage + 7, kBlock - 1}) {
        SCOPED_TRACE(testing::Message() << "byte " << flipped << " of block 0 reads back wrong");
        FlashSimConfig c;
        ASSERT_EQ(flashsim_load(r.root.path("/dev/mtd4"), c), 0);
        // Setting the list again on each pass undoes block 0 being marked bad by the previous
        // pass.
        c.bad = {1};
        c.flip_read = 1; // the read-back of block 0
        c.flip_read_at = flipped;
        ASSERT_EQ(flashsim_save(r.root.path("/dev/mtd4"), c), 0);
        flashsim_reset_counters();
        testing::internal::CaptureStdout();
        int rc = nand_flash_write_file("/dev/shm/part.bin", &it);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        EXPECT_NE(out.find("set Bad block at 0 !\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Bad block at 4000, 1 block(s) from 4000 will be skipped\n"), std::string::npos) << out;
        EXPECT_EQ(bad_blocks("/dev/mtd4"), (std::vector<uint32_t>{1, 0}));
        std::string dev = r.dev_bytes("/dev/mtd4");
        EXPECT_EQ(dev.substr(2 * kBlock, data.size()), data) << "blocks 2.. hold the whole part";
        EXPECT_EQ(record_size(PTB_KER2), data.size());
    }
}

// The part is two blocks on the four-block mtd4. In every case the write returns -1 and the ker2
// record stays at 0. For example, with bad blocks {1, 2, 3} only block 0 is left for two blocks'
// worth of data.
TEST_F(Writer, NandFailuresLeaveTheRecordUnchanged) {
    std::string data = noise(2 * kBlock, 10);
    put_part(data);
    install_item it = item_for("/dev/mtd4", "ker2", 2048, data);
    struct Case {
        const char *what;
        void (*fault)(FlashSimConfig &);
        uint32_t crc_xor;
    } cases[] = {
        {"too few good blocks left", [](FlashSimConfig &c) { c.bad = {1, 2, 3}; }, 0},
        {"a failed page write", [](FlashSimConfig &c) { c.fail_write = 4; }, 0},
        // one read-back per block: block 1 reads back wrong, and no good
        // block is left to take its bytes
        {"a bit flip in a read-back with no good block left",
         [](FlashSimConfig &c) {
             c.bad = {2, 3};
             c.flip_read = 2;
         },
         0},
        {"image bytes that differ from the header's CRC", [](FlashSimConfig &) {}, 1},
        // the last block is still on its way to the flash
        {"a failed close", [](FlashSimConfig &c) { c.fail_close = 1; }, 0},
    };
    for (const Case &k : cases) {
        r.clear_faults();
        // The bad list is emptied explicitly, so blocks an earlier case marked bad do not carry
        // into this case.
        r.set_fault("/dev/mtd4", [](FlashSimConfig &c) { c.bad.clear(); });
        r.set_fault("/dev/mtd4", k.fault);
        flashsim_reset_counters();
        install_item bad = it;
        bad.crc ^= k.crc_xor;
        EXPECT_EQ(nand_flash_write_file("/dev/shm/part.bin", &bad), -1) << k.what;
        EXPECT_EQ(record_size(PTB_KER2), 0u) << k.what;
    }
    r.clear_faults();
    r.set_fault("/dev/mtd4", [](FlashSimConfig &c) { c.bad.clear(); });
    // One byte more than mtd4's 0x10000.
    std::string big = noise(0x10000 + 1, 11);
    put_part(big);
    install_item large = item_for("/dev/mtd4", "ker2", 2048, big);
    EXPECT_EQ(nand_flash_write_file("/dev/shm/part.bin", &large), -1) << "larger than the device";
    // The same part aimed at mtd0, which is NOR, is refused by the NAND writer.
    install_item nor = item_for("/dev/mtd0", "uboot", 2048, big);
    EXPECT_EQ(nand_flash_write_file("/dev/shm/part.bin", &nor), -1) << "not NAND";
}

// No block is left over for a part of exactly the device's size.
TEST_F(Writer, NandTakesAPartOfExactlyItsDeviceSize) {
    // 0x10000 bytes are exactly four blocks and a whole number of pages, so pad = 0 is accepted.
    // With no spare block, every block must be good.
    std::string data = noise(0x10000, 15);
    put_part(data);
    install_item it = item_for("/dev/mtd4", "ker2", 2048, data, 0);
    ASSERT_EQ(nand_flash_write_file("/dev/shm/part.bin", &it), 0);
    EXPECT_EQ(r.dev_bytes("/dev/mtd4"), data);
    EXPECT_EQ(record_size(PTB_KER2), 0x10000u);
}

// 0x20000 is the whole of mtd0, so the part fills the device.
TEST_F(Writer, SpiWritesVerifiesAndRecords) {
    std::string data = noise(0x20000, 12); // exactly the device
    put_part(data);
    install_item it = item_for("/dev/mtd0", "uboot", 2048, data);
    ASSERT_EQ(spi_flash_write_file("/dev/shm/part.bin", &it), 0);
    EXPECT_EQ(r.dev_bytes("/dev/mtd0"), data);
    EXPECT_EQ(record_size(PTB_UBOOT), 0x20000u);
}

// The size check comes before the erase, so mtd0 keeps its old bytes.
TEST_F(Writer, SpiRefusesAPartLargerThanItsDevice) {
    std::string data = noise(0x20001, 13);
    put_part(data);
    auto before = r.dev_bytes("/dev/mtd0");
    install_item it = item_for("/dev/mtd0", "uboot", 2048, data);
    testing::internal::CaptureStderr();
    int rc = spi_flash_write_file("/dev/shm/part.bin", &it);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(err.find("The image length > mtd size ! "), std::string::npos);
    EXPECT_EQ(r.dev_bytes("/dev/mtd0"), before) << "nothing erased";
}

// The three faults are a read-back flip, a failed erase and a failed close. Each returns -1, and
// the uboot record keeps 0x8000 rather than 30000.
TEST_F(Writer, SpiFailures) {
    std::string data = noise(30000, 14);
    put_part(data);
    install_item it = item_for("/dev/mtd0", "uboot", 2048, data);
    r.set_fault("/dev/mtd0", [](FlashSimConfig &c) { c.flip_read = 2; });
    EXPECT_EQ(spi_flash_write_file("/dev/shm/part.bin", &it), -1) << "read-back differs";
    r.clear_faults();
    flashsim_reset_counters();
    r.set_fault("/dev/mtd0", [](FlashSimConfig &c) { c.fail_erase = 1; });
    EXPECT_EQ(spi_flash_write_file("/dev/shm/part.bin", &it), -1) << "erase fails";
    r.clear_faults();
    flashsim_reset_counters();
    r.set_fault("/dev/mtd0", [](FlashSimConfig &c) { c.fail_close = 1; });
    EXPECT_EQ(spi_flash_write_file("/dev/shm/part.bin", &it), -1) << "close fails: its last block is lost";
    r.clear_faults();
    flashsim_reset_counters();
    EXPECT_EQ(record_size(PTB_UBOOT), 0x8000u);

    // An entry named "boot" is still written and verified, but the writer refuses to update the
    // table for it.
    install_item other = it;
    std::snprintf(other.name, sizeof other.name, "boot");
    testing::internal::CaptureStderr();
    int rc = spi_flash_write_file("/dev/shm/part.bin", &other);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(err.find("Not valid image, exit without update ptb!\n"), std::string::npos);
    EXPECT_EQ(r.dev_bytes("/dev/mtd0").substr(0, data.size()), data) << "the flash is written all the same";
}

// The page CRC over 2048 bytes equals zcrc over the same bytes. A length of 0 gives 0.
TEST(NandPageCrc, EqualsTheRunningCrc) {
    std::string s = noise(2048, 3);
    EXPECT_EQ(nand_page_crc(s.data(), s.size()), zcrc(s));
    EXPECT_EQ(nand_page_crc(s.data(), 0), 0u);
}
} // namespace

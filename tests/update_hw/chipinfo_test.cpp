/*
 * Tests reading and writing the 32-byte chip record. kxchip_read takes it from the "chipinfo"
 * variable through an injected get/set pair. When that variable is missing, it recovers the record
 * from the dm2016 EEPROM on the fake I2C bus and stores it back. When neither source exists, it
 * falls back to CHIPINFO_DEFAULT without storing anything. Stores are verified by reading them
 * back, so a failing or truncating store leaves the destination untouched. The last test drives
 * the EEPROM routines directly: write timing, the 8-bit address limit and partial writes.
 */
#include "chipinfo.h"
#include "hw_fakes.h"
#include "nvr_path.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The environment store as the record sees it.
struct FakeEnv {
    // Static map of the stored variables; it is shared across tests, hence the reset in SetUp.
    static inline std::map<std::string, std::string> vars;
    static inline bool fail_set = false;
    static inline size_t keep = std::string::npos; // a store that cuts values
    // Counts every set call, failed or not, so tests can prove that no store was attempted.
    static inline int sets = 0;

    static const char *get(const char *name) {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    }
    static int set(const char *name, const char *value) {
        ++sets;
        if (fail_set)
            return -1;
        // With keep at npos, substr keeps the whole value; a smaller keep cuts it, so the value
        // read back differs from the one written.
        vars[name] = std::string(value).substr(0, keep);
        return 0;
    }
};
const chipinfo_env kFakeEnv{FakeEnv::get, FakeEnv::set};

class ChipInfo : public testing::Test {
protected:
    void SetUp() override {
        FakeEnv::vars.clear();
        FakeEnv::fail_set = false;
        FakeEnv::keep = std::string::npos;
        FakeEnv::sets = 0;
        // Wires the fake before any kxchip call. TearDown passes nullptr so that later tests do
        // not reach the static fake.
        chipinfo_use_env(&kFakeEnv);
        hw.add_i2c_bus();
    }
    void TearDown() override { chipinfo_use_env(nullptr); }

    // kxchip_read into a buffer with a guard byte; its printed text.
    std::string read(char (&dest)[CHIPINFO_LEN + 1]) {
        // The '#' fill and the check on dest[CHIPINFO_LEN] prove that kxchip_read writes at most
        // CHIPINFO_LEN bytes and no terminator.
        std::memset(dest, '#', sizeof dest);
        CaptureStdout();
        EXPECT_EQ(kxchip_read(dest), 0);
        EXPECT_EQ(dest[CHIPINFO_LEN], '#');
        return GetCapturedStdout();
    }
    // Exactly CHIPINFO_LEN bytes, embedded NULs included.
    std::string record(const char (&dest)[CHIPINFO_LEN + 1]) { return std::string(dest, CHIPINFO_LEN); }

    HwRoot hw;
    // 32 characters, which is CHIPINFO_LEN; it is used both as an EEPROM image and as a variable
    // value.
    const std::string eeprom_record = "KXN643216H20EU123456S20000000077";
};

} // namespace

TEST_F(ChipInfo, EnvironmentValueGivesItsFirst32Characters) {
    char dest[CHIPINFO_LEN + 1];
    FakeEnv::vars["chipinfo"] = eeprom_record + "ABCDEFGH"; // 40 characters
    EXPECT_EQ(read(dest), "");
    EXPECT_EQ(record(dest), eeprom_record);

    FakeEnv::vars["chipinfo"] = "SHORT";
    read(dest);
    // A five-character value is padded with NULs up to 32. Reading never calls the store.
    EXPECT_EQ(record(dest), std::string("SHORT") + std::string(CHIPINFO_LEN - 5, '\0'));
    EXPECT_EQ(FakeEnv::sets, 0);
}

TEST_F(ChipInfo, MissingVariableIsRecoveredFromTheEeprom) {
    // The EEPROM holds the record in its first 32 registers and 0xff in the remaining 224.
    hw.add_i2c_device(DM2016_I2C_ADDR, eeprom_record + std::string(224, '\xff'));
    char dest[CHIPINFO_LEN + 1];
    EXPECT_EQ(read(dest), "Recover form dm2016.");
    EXPECT_EQ(record(dest), eeprom_record);
    EXPECT_EQ(FakeEnv::vars["chipinfo"], eeprom_record);

    // The second call takes the environment: the EEPROM is not needed.
    ::unlink(hw.root().path("/dev/i2c-0.a2").c_str());
    EXPECT_EQ(read(dest), "");
    EXPECT_EQ(record(dest), eeprom_record);
}

TEST_F(ChipInfo, NoEepromGivesTheDefaultAndStoresNothing) {
    struct Case {
        const char *what;
        std::optional<std::string> eeprom;
        const char *output;
    } cases[] = {
        {"no device", std::nullopt, "dm2016 read addr 0x0 error. \n"},
        {"read fails at byte 20", std::string(20, 'Z'), "dm2016 read addr 0x14 error. \n"},
    };
    for (const Case &c : cases) {
        ::unlink(hw.root().path("/dev/i2c-0.a2").c_str());
        // Each case first removes any device, so the "no device" case really has none.
        if (c.eeprom)
            hw.add_i2c_device(DM2016_I2C_ADDR, *c.eeprom);
        char dest[CHIPINFO_LEN + 1];
        EXPECT_EQ(read(dest), std::string(c.output) + "There is no Chipinfo in the env. Use default Chipinfo.")
            << c.what;
        EXPECT_EQ(record(dest), CHIPINFO_DEFAULT) << c.what;
        // The default is returned but never stored.
        EXPECT_EQ(FakeEnv::sets, 0) << c.what;
    }
    ::unlink(hw.root().path("/dev/i2c-0").c_str());
    char dest[CHIPINFO_LEN + 1];
    // Without the bus device the open fails with its own message, then the default follows.
    EXPECT_EQ(read(dest), "Unable to open i2c bus 2!!!There is no Chipinfo in the env. Use default Chipinfo.");
    EXPECT_EQ(record(dest), CHIPINFO_DEFAULT);
}

TEST_F(ChipInfo, FailedStoreLeavesTheDestinationUntouched) {
    hw.add_i2c_device(DM2016_I2C_ADDR, eeprom_record);
    // A failing set and a store that keeps only 31 characters both end in the same error, and dest
    // keeps every '#'.
    for (bool fail_set : {true, false}) {
        FakeEnv::vars.clear();
        FakeEnv::fail_set = fail_set;
        FakeEnv::keep = fail_set ? std::string::npos : 31; // stored, but read back differs
        char dest[CHIPINFO_LEN + 1];
        EXPECT_EQ(read(dest), "Write Chipinfo error.");
        EXPECT_EQ(record(dest), std::string(CHIPINFO_LEN, '#'));
    }
}

TEST_F(ChipInfo, WriteReadsBackAndNullArgumentsFail) {
    EXPECT_EQ(kxchip_write(eeprom_record.c_str()), 0);
    EXPECT_EQ(FakeEnv::vars["chipinfo"], eeprom_record);
    // A null record is refused.
    EXPECT_EQ(kxchip_write(nullptr), -1);
    CaptureStdout();
    EXPECT_EQ(kxchip_read(nullptr), -1);
    EXPECT_EQ(GetCapturedStdout(), "Chipinfo pointer error!");
    chipinfo_use_env(nullptr); // no store wired: nothing found, nothing stored
    EXPECT_EQ(kxchip_write(eeprom_record.c_str()), -1);
}

TEST_F(ChipInfo, EepromWriteThenReadWithTheWriteCycle) {
    // A blank 256-register EEPROM filled with 0xff.
    hw.add_i2c_device(DM2016_I2C_ADDR, std::string(256, '\xff'));
    int fd = kx_dm2016_open();
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dm2016_eeprom_write(fd, 0, CHIPINFO_LEN, reinterpret_cast<const unsigned char *>(eeprom_record.data())),
              0);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // Each byte waits its own write cycle, so 32 bytes take at least 32 times
    // DM2016_WRITE_WAIT_MS, scaled by nvr_time_scale.
    EXPECT_GE(took.count(), CHIPINFO_LEN * DM2016_WRITE_WAIT_MS * nvr_time_scale());
    unsigned char back[CHIPINFO_LEN];
    ASSERT_EQ(kx_dm2016_eeprom_read(fd, 0, CHIPINFO_LEN, back), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(back), CHIPINFO_LEN), eeprom_record);
    // Register 32 is still 0xff, so the write touched exactly 32 registers.
    EXPECT_EQ(hw.i2c_registers(DM2016_I2C_ADDR).substr(CHIPINFO_LEN, 1), "\xff");

    const unsigned char two[2] = {'A', 'B'};
    EXPECT_EQ(dm2016_eeprom_write(fd, 0xFF, 1, two), 0);  // the last register
    EXPECT_EQ(dm2016_eeprom_write(fd, 0xFF, 2, two), -1); // past 8-bit addresses: refused, not wrapped
    // Register 0 keeps the 'K' from the first write, which shows that the refused write did not
    // wrap around.
    EXPECT_EQ(hw.i2c_registers(DM2016_I2C_ADDR).substr(0, 1), "K");
    EXPECT_EQ(dm2016_eeprom_write(fd, 0, 1, nullptr), -1);
    EXPECT_EQ(dm2016_eeprom_read(fd, 0, 1, nullptr), -1);
    EXPECT_EQ(kx_dm2016_close(fd), 0);

    // A write that fails part-way keeps the bytes before it and fails.

    hw.add_i2c_device(DM2016_I2C_ADDR, std::string(4, '\0'));
    fd = dm2016_open();
    testing::internal::CaptureStderr();
    // The device has only 4 registers. Writing 4 bytes from address 2 fills registers 2 and 3,
    // then fails with a negative result and an error naming write_dm2016_eeprom.
    EXPECT_LT(dm2016_eeprom_write(fd, 2, 4, reinterpret_cast<const unsigned char *>("WXYZ")), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("write_dm2016_eeprom"), std::string::npos);
    EXPECT_EQ(hw.i2c_registers(DM2016_I2C_ADDR), std::string("\0\0WX", 4));
    dm2016_close(fd);
}

/*
 * Runs i2c_read, check_pse_ir808ar, read_phy_id and mdio_read against HwRoot's file-backed bus and
 * memory window, checking return values and the exact text printed to stdout. Every test or table
 * case builds a fresh HwRoot, so files from one setup never reach the next. The MDIO tests also
 * check the command word left in the window and that waits on its busy bit end within a time
 * bound.
 */
#include "hw_fakes.h"
#include "i2c_dev.h"
#include "mdio.h"
#include "eventually.h"

#include <chrono>
#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(I2cRead, ReadsConsecutiveRegistersOfTheSelectedDevice) {
    HwRoot hw;
    hw.add_i2c_bus();
    // Register i holds 255 - i, so each byte read shows which register it came from: register 0x43
    // holds 0xBC.
    std::string regs(256, '\0');
    for (int i = 0; i < 256; ++i)
        regs[i] = char(255 - i);
    hw.add_i2c_device(0x42, regs);
    // A second device with different contents shows that reads go to the selected address only.
    hw.add_i2c_device(0xE0, std::string(256, '\x11'));

    unsigned char buf[3] = {};
    ASSERT_EQ(i2c_read(0x42, 0x43, 3, buf), 0);
    EXPECT_EQ(buf[0], 255 - 0x43);
    EXPECT_EQ(buf[2], 255 - 0x45);
    // The last 8-bit register, 0xFF, holds 255 - 255 = 0.
    ASSERT_EQ(i2c_read(0x42, 0xFF, 1, buf), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(I2cRead, FailuresAreReportedWithTheRegister) {
    struct Case {
        const char *what;
        bool bus;
        std::string device; // registers of 0x42, "" = absent
        unsigned first;
        size_t count;
        bool null_buffer;
        const char *output;
    } cases[] = {
        {"no bus", false, "", 0x43, 1, false, "Unable to open i2c bus 2!!!"},
        {"no device", true, "", 0x43, 1, false, "read addr 0x43 error. \n"},
        {"register past the device's end", true, std::string(0x45, '\0'), 0x43, 4, false, "read addr 0x45 error. \n"},
        {"null buffer", true, std::string(256, '\0'), 0x43, 1, true, ""},
        {"range past 8-bit registers", true, std::string(256, '\0'), 0xFE, 3, false, ""},
    };
    // The 8-byte buffer covers the largest count of 4. The null buffer and the range 0xFE..0x100
    // must fail without printing, and the bus message carries no newline.
    for (const Case &c : cases) {
        HwRoot hw;
        if (c.bus)
            hw.add_i2c_bus();
        if (!c.device.empty())
            hw.add_i2c_device(0x42, c.device);
        unsigned char buf[8] = {};
        CaptureStdout();
        int rc = i2c_read(0x42, c.first, c.count, c.null_buffer ? nullptr : buf);
        // Any negative return counts as failure; the exact value is not checked.
        EXPECT_LT(rc, 0) << c.what;
        EXPECT_EQ(GetCapturedStdout(), c.output) << c.what;
    }
}

TEST(PseProbe, AnswerAtE0AndAnUnopenableBusCountAsPresent) {
    struct Case {
        bool bus, device;
        int result;
        const char *output;
    } cases[] = {
        {false, false, 1, "Unable to open i2c bus 2!!!"},
        {true, false, 0, "pse is not ir808ar!!!"},
        {true, true, 1, "pse is ir808ar!!!"},
    };
    // Only the bus and the 0xE0 device vary: without a bus the probe returns 1, a bus without 0xE0
    // gives 0, and an answer at 0xE0 gives 1.
    for (const Case &c : cases) {
        HwRoot hw;
        if (c.bus)
            hw.add_i2c_bus();
        if (c.device)
            hw.add_i2c_device(0xE0, "\x5a");
        hw.add_i2c_device(0x42, std::string(256, '\0')); // another device answers
        CaptureStdout();
        EXPECT_EQ(check_pse_ir808ar(), c.result);
        EXPECT_EQ(GetCapturedStdout(), c.output);
    }
}

TEST(Mdio, ReadsThePhyIdentifierWithTheDocumentedCommand) {
    HwRoot hw;
    hw.add_mem();
    hw.set_phy_register(4, 2, 0x4D);
    hw.set_phy_register(4, 3, 0x1234); // a neighbour that must not be read
    hw.set_window_word(MDIO_REG_CMD, 0xABCD0000); // upper half is not ours to write
    EXPECT_EQ(read_phy_id(), 0x4D);
    // (4 << 11) | (2 << 6) | 1 written as 16 bits; the controller cleared bit 0.
    EXPECT_EQ(hw.window_word(MDIO_REG_CMD), 0xABCD2080u);

    // The window is released: a second probe maps it anew.
    hw.set_phy_register(4, 2, 0x22);
    // The new value differs from 0x4D, so a value kept from the first probe would fail here.
    EXPECT_EQ(read_phy_id(), 0x22);
}

TEST(Mdio, BusyWaitsAreBounded) {
    for (bool busy_before : {false, true}) {
        HwRoot hw;
        hw.add_mem();
        if (busy_before) {
            hw.set_phy_register(4, 2, 0x4D);
            hw.set_window_word(MDIO_REG_CMD, 1); // never idle: no command may go out
        } // else no controller: the command's busy bit is never cleared
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(read_phy_id(), -1) << busy_before;
        // The bound passes through scaled_bound_ms rather than a fixed 2000 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(scaled_bound_ms(2000)));
        // Without a controller the sent command (4<<11)|(2<<6)|1 = 0x2081 keeps bit 0 set. With
        // the word busy from the start it stays 1, showing that no command was written.
        EXPECT_EQ(hw.window_word(MDIO_REG_CMD), busy_before ? 1u : 0x2081u);
    }
}

TEST(Mdio, WindowThatCannotBeMappedGivesMinusOne) {
    {
        HwRoot hw;
        CaptureStdout();
        EXPECT_EQ(read_phy_id(), -1);
        // Without add_mem there is no /dev/mem, so the open fails before any mapping.
        EXPECT_EQ(GetCapturedStdout(), "Fail to open /dev/mem fd=ffffffff\n");
    }
    {
        HwRoot hw;
        // 4096 - 1000 = 3096 bytes cut, so the file ends 1000 bytes into the page.
        hw.add_mem(4096 - 1000); // ends inside the window: mapping it would fault
        hw.set_phy_register(4, 2, 0x4D);
        CaptureStdout();
        EXPECT_EQ(read_phy_id(), -1);
        EXPECT_EQ(GetCapturedStdout(), "mmap phyaddr 0x11020000 failed ! \n");
        EXPECT_EQ(mdio_read(4, 2), -1); // nothing left mapped
        // add_mem truncates and recreates the full-length file while /dev/mem.phy still holds
        // 0x4D, so the same probe now succeeds.
        hw.add_mem();
        EXPECT_EQ(read_phy_id(), 0x4D);
    }
}

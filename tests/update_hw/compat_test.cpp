/*
 * Tests the update compatibility decision. compat_decide maps a compat_facts value to a rule
 * number, an accept flag, a marker flag and a message. compat_apply prints the refusal or creates
 * the /mnt/nand/updb.cfg marker. compat_check prints the version, checks the platform against the
 * boot loader entries, gathers facts from the fake hardware and the OEM files, then decides. Model
 * traits come from compat_probes callbacks, which are asked only when a rule reaches them.
 */
#include "compat.h"
#include "hw_fakes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Facts of a recorder with a good PHY and an ordinary I2C byte.
compat_facts facts(int n2, int n1, int n0, int r2, int r0) {
    // The five numeric arguments go into n2, n1, n0, r2 and r0 in that order.
    compat_facts f;
    f.n2 = uint8_t(n2), f.n1 = uint8_t(n1), f.n0 = uint8_t(n0), f.r2 = uint8_t(r2), f.r0 = uint8_t(r0);
    f.phy = 0x4D;
    f.b = 0x00;
    return f;
}
compat_facts oem(compat_facts f, bool special) {
    f.oem = true;
    f.special_oem = special;
    return f;
}
// phy is int64_t, so -1 can mark an unreadable PHY; the message prints it as 0xffffffff.
compat_facts with(compat_facts f, int64_t phy, int b) {
    f.phy = phy;
    f.b = b;
    return f;
}
compat_facts model(compat_facts f, bool is_9464, bool usart, bool ir808ar) {
    // Each probe returns a fixed answer captured by value.
    f.probes.is_9464 = [=] { return int(is_9464); };
    f.probes.usart_power = [=] { return int(usart); };
    f.probes.is_6400_ir808ar = [=] { return int(ir808ar); };
    return f;
}

} // namespace

TEST(CompatRules, EachRuleWithItsExamples) {
    // Each case names the rule expected to decide; rule 11 is the accepting fall-through. Rules
    // are taken in order, first match wins. An OEM move with n2 9 and r2 7 is still refused by
    // rule 2 with its 7.x to 8.x message. An n0 of 10 or more passes rules 5 and 6 even with PHY
    // 0x4C and B 0x44. Only the non-OEM 8.0.12 onto r2 7 sets the marker.
    struct Case {
        const char *what;
        compat_facts f;
        int rule;
        bool accept, marker;
        const char *message;
    } cases[] = {
        {"oem 7.0 special", oem(facts(7, 0, 20, 7, 5), true), 1, false, false, "OEM special do not support update 7.0.x "},
        {"oem 7.1 special", oem(facts(7, 1, 20, 7, 5), true), 1, true, false, ""},
        {"oem 7.0 not special", oem(facts(7, 0, 20, 7, 5), false), 1, true, false, ""},
        {"oem 7->8 special", oem(facts(8, 0, 12, 7, 5), true), 2, true, false, ""},
        {"oem 7->8", oem(facts(8, 0, 12, 7, 5), false), 2, false, false, "OEM do not support update 7.x to 8.x "},
        {"oem 7->9 meets rule 2", oem(facts(9, 0, 19, 7, 5), false), 2, false, false,
         "OEM do not support update 7.x to 8.x "},
        {"oem 8->7", oem(facts(7, 1, 20, 8, 5), true), 3, false, false, "OEM do not support update 8.x to 7.x "},
        {"oem 8->9 special", oem(facts(9, 0, 19, 8, 5), true), 4, true, false, ""},
        {"oem 8->9", oem(facts(9, 0, 19, 8, 5), false), 4, false, false, "OEM do not support update 8.x to 9.x "},
        {"oem 9->9 goes on", oem(facts(9, 0, 19, 9, 15), false), 11, true, false, ""},
        {"old image, other PHY", with(facts(7, 1, 9, 7, 5), 0x4C, 0), 5, false, false,
         "do not support update < 8.x.10 data 0x4c\n"},
        {"old image, unreadable PHY", with(facts(7, 1, 9, 7, 5), -1, 0), 5, false, false,
         "do not support update < 8.x.10 data 0xffffffff\n"},
        {"old image, B 0x44", with(facts(7, 1, 9, 7, 5), 0x4D, 0x44), 6, false, false,
         "do not support update < 8.x.10 0x44\n"},
        {"old image, B 0xE3", with(facts(6, 1, 0, 7, 5), 0x4D, 0xE3), 6, false, false,
         "do not support update < 8.x.10 0xe3\n"},
        {"old image, build 10 skips 5 and 6", with(facts(7, 1, 10, 7, 5), 0x4C, 0x44), 11, true, false, ""},
        {"8.x onto 9.x", facts(8, 0, 12, 9, 15), 7, false, false, "do not support back to < 9.0.x from 9.0.x. "},
        {"9464 7.x.9+ to 7.x.8-", model(facts(7, 1, 8, 7, 9), true, false, false), 8, false, false,
         "9464 do not support update 7.x.9+ to 7.x.8- "},
        {"9464 7.x.8 to 7.x.8", model(facts(7, 1, 8, 7, 8), true, false, false), 11, true, false, ""},
        {"USART power 9.x.9", model(facts(9, 0, 9, 9, 15), false, true, false), 9, false, false,
         "9464 use USART control power do not support update to 9.x.10- "},
        {"USART power 9.x.10", model(facts(9, 0, 10, 9, 15), false, true, false), 11, true, false, ""},
        {"6400 ir808ar 9.x.14", model(facts(9, 0, 14, 9, 15), false, false, true), 10, false, false,
         "6400_ir808ar do not support update 9+.x.15+ to 9.x.15- "},
        {"6400 ir808ar 9.x.15", model(facts(9, 0, 15, 9, 15), false, false, true), 11, true, false, ""},
        {"9.0.19 onto 9.0.15", model(facts(9, 0, 19, 9, 15), false, false, false), 11, true, false, ""},
        {"8.0.12 onto 7.x marks", facts(8, 0, 12, 7, 5), 11, true, true, ""},
        {"9.x onto 8.x no mark", facts(9, 0, 19, 8, 5), 11, true, false, ""},
        {"unset probes answer 0", facts(9, 0, 9, 9, 15), 11, true, false, ""},
    };
    for (const Case &c : cases) {
        compat_decision d = compat_decide(c.f);
        EXPECT_EQ(d.rule, c.rule) << c.what;
        EXPECT_EQ(d.accept, c.accept) << c.what;
        EXPECT_EQ(d.marker, c.marker) << c.what;
        // Messages are compared with their trailing space or newline exactly as printed.
        EXPECT_EQ(d.message, c.message) << c.what;
    }
}

// Rules 8 to 10 ask their probe before comparing versions; nothing earlier
// asks any probe.
TEST(CompatRules, ProbesAreAskedLazilyInRuleOrder) {
    // Each case's probes record their names in call order and return the answers from the matching
    // row.
    struct Case {
        compat_facts f;
        std::vector<std::string> asked;
    } cases[] = {
        {facts(8, 0, 12, 9, 15), {}},                                                     // rule 7
        {oem(facts(8, 0, 12, 7, 5), true), {}},                                           // rule 2
        {facts(9, 0, 19, 9, 15), {"9464", "usart", "6400"}},                              // rule 11
        {facts(7, 1, 8, 7, 9), {"9464"}},                                                 // rule 8, is 9464
        {facts(9, 0, 9, 9, 15), {"9464", "usart"}},                                       // rule 9
    };
    // Row i answers for case i. A true 9464 answer in the rule 8 case stops any further probes. A
    // true usart answer stops the rule 9 case before the 6400 probe.
    bool answers[][3] = {{false, false, false}, {false, false, false}, {false, false, false}, {true, false, false},
                         {false, true, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> asked;
        compat_facts f = cases[i].f;
        const bool *a = answers[i];
        // asked is captured by reference so that every probe appends to the same list; the row
        // pointer is captured by value.
        f.probes.is_9464 = [&asked, a] { asked.push_back("9464"); return int(a[0]); };
        f.probes.usart_power = [&asked, a] { asked.push_back("usart"); return int(a[1]); };
        f.probes.is_6400_ir808ar = [&asked, a] { asked.push_back("6400"); return int(a[2]); };
        compat_decide(f);
        EXPECT_EQ(asked, cases[i].asked) << "case " << i;
    }
}

TEST(CompatRules, ApplyPrintsTheRefusalOrCreatesTheMarker) {
    HwRoot hw;
    CaptureStdout();
    // A refusal prints its message and returns -1 without creating the marker.
    EXPECT_EQ(compat_apply(facts(8, 0, 12, 9, 15)), -1);
    EXPECT_EQ(GetCapturedStdout(), "do not support back to < 9.0.x from 9.0.x. ");
    EXPECT_FALSE(hw.root().exists("/mnt/nand/updb.cfg"));

    EXPECT_EQ(compat_apply(oem(facts(8, 0, 12, 7, 5), true)), 0); // OEM acceptance: at once, no marker
    EXPECT_FALSE(hw.root().exists("/mnt/nand/updb.cfg"));
    CaptureStdout();
    // Non-OEM 8.0.12 onto r2 7 is accepted silently and creates the marker.
    EXPECT_EQ(compat_apply(facts(8, 0, 12, 7, 5)), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(hw.root().exists("/mnt/nand/updb.cfg"));
    hw.root().write("/mnt/nand/updb.cfg", "kept");
    EXPECT_EQ(compat_apply(facts(8, 0, 12, 7, 5)), 0);
    EXPECT_EQ(hw.root().read("/mnt/nand/updb.cfg"), "kept"); // touched, not truncated
}

TEST(CompatCheck, PlatformMustMatchABootLoaderEntry) {
    struct Case {
        // A case passes when bld or bld2 carries the 0x47 prefix that uboot has. It fails when
        // both are zero, when both start with 0x07, or when uboot is 0.
        uint32_t bld, bld2, uboot;
        bool passes;
    } cases[] = {
        {0x0701021B, 0x4701031B, 0x47010200, true},  // bld2 carries the platform
        {0x4701021B, 0, 0x47010200, true},
        {0, 0, 0x47010200, false},                   // no boot loader entries
        {0x0701021B, 0x0701031B, 0x47010200, false},
        {0, 0, 0, false},                            // no "uboot" record
    };
    for (const Case &c : cases) {
        HwRoot hw;
        compat_versions v{0x47090013, c.bld, c.bld2, 0x4709000F, c.uboot};
        CaptureStdout();
        int rc = compat_check(v, {});
        std::string out = GetCapturedStdout();
        // Output starts with the version from the lower three bytes of 0x47090013: 0x09, 0x00 and
        // 0x13 print as 9.0.19.
        EXPECT_EQ(out.rfind("version = 9.0.19\n", 0), 0u) << out;
        EXPECT_EQ(out.find("platform dismatch !") != std::string::npos, !c.passes) << std::hex << c.bld;
        EXPECT_EQ(rc, c.passes ? 0 : -1) << std::hex << c.bld;
    }
}

// The facts come from the fake hardware and the OEM files of the root.
TEST(CompatCheck, FactsFromProbesAndFiles) {
    const uint32_t uboot = 0x47010200, bld = 0x4701021B;
    {
        HwRoot hw; // 7.x.9 image, PHY 0x4D, B 0x44: rule 6
        // Memory map, PHY register 2 of PHY 4 set to 0x4D, and an I2C device at 0x42 whose
        // register 0x43 holds 0x44. That value becomes the B byte that rule 6 refuses.
        hw.add_mem();
        hw.set_phy_register(4, 2, 0x4D);
        hw.add_i2c_bus();
        std::string regs(256, '\0');
        regs[0x43] = '\x44';
        hw.add_i2c_device(0x42, regs);
        CaptureStdout();
        EXPECT_EQ(compat_check({0x47070109, bld, 0, 0x47070105, uboot}, {}), -1);
        // 0x47070109 prints as 7.1.9.
        EXPECT_EQ(GetCapturedStdout(), "version = 7.1.9\ndo not support update < 8.x.10 0x44\n");
    }
    {
        HwRoot hw; // no hardware at all: PHY -1 refuses the old image by rule 5
        CaptureStdout();
        EXPECT_EQ(compat_check({0x47070109, bld, 0, 0x47070105, uboot}, {}), -1);
        EXPECT_NE(GetCapturedStdout().find("do not support update < 8.x.10 data 0xffffffff\n"), std::string::npos);
    }
    {
        HwRoot hw; // OEM with special OEM, 8.x onto 7.x: accepted at once, no marker
        // These two files only need to exist: they make compat_check treat the recorder as OEM and
        // special OEM.
        hw.root().write("/mnt/nand2/oem.db", "");
        hw.root().write("/opt/app/bin/special_oem.cfg", "");
        CaptureStdout();
        EXPECT_EQ(compat_check({0x4708000C, bld, 0, 0x47070105, uboot}, {}), 0);
        GetCapturedStdout();
        EXPECT_FALSE(hw.root().exists("/mnt/nand/updb.cfg"));
        ::unlink(hw.root().path("/opt/app/bin/special_oem.cfg").c_str());
        CaptureStdout();
        // With the special file removed the recorder is plain OEM, and rule 2 refuses 8.x onto
        // 7.x.
        EXPECT_EQ(compat_check({0x4708000C, bld, 0, 0x47070105, uboot}, {}), -1);
        EXPECT_NE(GetCapturedStdout().find("OEM do not support update 7.x to 8.x "), std::string::npos);
    }
    {
        HwRoot hw; // the probes reach the rules: 9464-style USART power refuses 9.0.9
        int asked = 0;
        compat_probes probes;
        // Only usart_power is set; the other probes stay unset, and unset probes answer 0 as the
        // rules test shows.
        probes.usart_power = [&] { ++asked; return 1; };
        CaptureStdout();
        EXPECT_EQ(compat_check({0x47090009, bld, 0, 0x4709000F, uboot}, probes), -1);
        GetCapturedStdout();
        EXPECT_EQ(asked, 1);
    }
}

TEST(CurrentFs, RecordOfTheRunningCopy) {
    // Returns record index 6 when bootargs names fs2, and 5 otherwise, including an NFS root and
    // null.
    EXPECT_EQ(current_fs_record("mem=1024M ubi.mtd=fs2 root=ubi0:rootfs"), 6);
    EXPECT_EQ(current_fs_record("mem=1024M ubi.mtd=fs1 root=ubi0:rootfs"), 5);
    EXPECT_EQ(current_fs_record("root=/dev/nfs"), 5);
    EXPECT_EQ(current_fs_record(nullptr), 5);
}

TEST(CmdlineMem, PatchesInPlaceAndRefusesWhatDoesNotFit) {
    struct Case {
        // Each patch function gets the buffer and its full size, terminator included.
        int (*patch)(char *, size_t);
        const char *before;
        size_t size;
        int rc;
        const char *after;
    } cases[] = {
        {cmdline_mem_2048m, "mem=1024M console=ttyAMA0,115200", 512, 0,
         "mem=2048M console=ttyAMA0,115200 vmalloc=1024M"},
        {cmdline_mem_1224m, "mem=1024M console=ttyAMA0,115200", 512, 0,
         "mem=1224M console=ttyAMA0,115200 vmalloc=1024M"},
        {cmdline_mem_1224m, "mem=512M ubi.mtd=fs1", 512, 0, "mem=512M ubi.mtd=fs1 vmalloc=1024M"},
        {cmdline_mem_2048m, "mem=1024M vmalloc=512M", 512, 0, "mem=2048M vmalloc=512M"},
        {cmdline_mem_2048m, "mem=1024M", 24, 0, "mem=2048M vmalloc=1024M"},  // exactly fills 24
        {cmdline_mem_2048m, "mem=1024M", 23, -1, "mem=1024M"},               // one short: unchanged
    };
    for (const Case &c : cases) {
        char buf[513];
        // The 'X' fill past the string lets the buf[c.size] check catch any write beyond the given
        // size.
        std::memset(buf, 'X', sizeof buf);
        std::strcpy(buf, c.before);
        EXPECT_EQ(c.patch(buf, c.size), c.rc) << c.before;
        EXPECT_STREQ(buf, c.after) << c.before;
        EXPECT_EQ(buf[c.size], 'X') << c.before; // nothing written past the place
    }
    // Four bytes with no terminator inside the given size are refused, and so is a null buffer.
    char unterminated[4] = {'m', 'e', 'm', '='};
    EXPECT_EQ(cmdline_mem_2048m(unterminated, sizeof unterminated), -1);
    EXPECT_EQ(cmdline_mem_2048m(nullptr, 10), -1);
}

/*
 * Exercises the partition-table layer over a fake environment store. Each test seeds the two
 * stored copies through the Ptb fixture and parses them with env_init. It then calls the setters,
 * readers and boot-selection routines and checks both the variables, read back through hs_getenv,
 * and the raw copy bytes. Comparing the raw copies is how the tests prove that a call saved
 * nothing. Many routines print, so tests capture stdout or stderr, either to check the exact text
 * or only to keep the run quiet.
 */
#include "fw_env.h"
#include "gen.h"
#include "model_probe.h"
#include "nvr_path.h"
#include "ptb.h"

#include <cstdlib>
#include <gtest/gtest.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
// A typical boot line naming fs1 as the root volume; tests seed bootargs with it and compare
// against it after refused or failed writes.
const char *kArgs = "mem=1024M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs";
// Boot command reading kernel partition ker1; the boot switch is expected to change only the
// kernel name, as the ker2 variants below show.
const char *kCmd = "nand read 0x42000000 ker1; bootm 0x42000000";

// Fixture owning a fresh UpdateRoot per test, so every test starts from its own stored copies.
class Ptb : public ::testing::Test {
protected:
    UpdateRoot r;

    // Writes a first copy generated from the given name=value lines and an empty second copy, then
    // parses them. A test that wants to see what really reached the copies on disk calls env_init
    // again before reading back.
    void load(std::vector<std::string> texts) {
        r.write_copies(gen_env_copy(texts, 10), gen_env_copy({}, 0));
        ASSERT_EQ(env_init(), 0);
    }
    // Maps an absent variable to the text "(null)" so that absence can be compared like any other
    // value, as in the rsd and bootState checks.
    std::string var(const char *name) {
        const char *v = hs_getenv(name);
        return v ? v : "(null)";
    }
    // Byte 0xFFFF of the copy that env_current_copy() names. Tests only look at its change across
    // a call, and one save is expected to move it by 2; the uint8_t casts keep that difference
    // right if the byte wraps past 255.
    uint8_t flag() const { return uint8_t(r.copy(env_current_copy())[0xFFFF]); }
};
} // namespace

TEST_F(Ptb, SettersWriteTheirVariables) {
    load({"bootargs=old"});
    struct Case {
        int (*set)();
        const char *var, *value;
    } cases[] = {
        {[] { return set_ptb_cmdline("console=ttyAMA0"); }, "bootargs", "console=ttyAMA0"},
        {[] { return set_ptb_sn("SN42"); }, "sn", "SN42"},
        {[] { return set_ptb_bootdelay(257); }, "bootdelay", "1"},
        {[] { return set_ptb_pri_file("uImage.bin"); }, "bootfile", "uImage.bin"},
        {[] { return set_ptb_tftpd_ip("10.0.0.1"); }, "serverip", "10.0.0.1"},
        {[] { return set_ptb_eth_mac(0, "00:11:22:33:44:55"); }, "ethaddr", "00:11:22:33:44:55"},
        {[] { return set_ptb_eth_ip(0, "10.0.0.2"); }, "ipaddr", "10.0.0.2"},
        {[] { return set_ptb_eth_netmask(0, "255.0.0.0"); }, "netmask", "255.0.0.0"},
        {[] { return set_ptb_eth_gateway(0, "10.0.0.254"); }, "gateway", "10.0.0.254"},
        {[] { return set_ptb_wifi_mac(1, "66:77:88:99:aa:bb"); }, "wifimac", "66:77:88:99:aa:bb"},
        {[] { return set_ptb_wifi_ip(1, "10.1.0.2"); }, "wifiip", "10.1.0.2"},
        {[] { return set_ptb_wifi_netmask(1, "255.255.0.0"); }, "wifinm", "255.255.0.0"},
        {[] { return set_ptb_wifi_gateway(1, "10.1.0.254"); }, "wifigw", "10.1.0.254"},
        {[] { return set_ptb_uboot_version("7.1.2.27"); }, "uboot",
         "name:uboot\tver:0x0701021b\tsize:0\tdate:0x00000000 "},
    };
    for (const Case &c : cases) {
        // Streaming the variable name labels which setter failed.
        EXPECT_EQ(c.set(), 0) << c.var;
        EXPECT_EQ(var(c.var), c.value);
    }
    // Snapshot of both raw copies. The comparison below proves that the next four calls leave the
    // store untouched, even though the first three report success.
    std::string before = r.copy(0) + r.copy(1);
    EXPECT_EQ(set_ptb_autoboot(1), 0);
    EXPECT_EQ(set_ptb_autodownload(1), 0);
    EXPECT_EQ(set_ptb_pri_addr(0x1000), 0);
    EXPECT_EQ(set_ptb_cmdline(std::string(512, 'c').c_str()), -1) << "longer than its 511 characters";
    EXPECT_EQ(r.copy(0) + r.copy(1), before);
    // Re-parsing from disk shows that the earlier setters reached the stored copies, not only the
    // in-memory view.
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(var("bootdelay"), "1");
}

TEST_F(Ptb, RecordsLoadAndStore) {
    // Seeds records in the name, ver, size and date format, some with fields missing, together
    // with the boot line and command; ker2's text carries a different name and no date.
    load({"fs1=name:fs1\tver:0x47090013\tsize:4096\tdate:0x07e80716 ", "ker2=name:other\tver:0x0701000d\tsize:12 ",
          std::string("bootargs=") + kArgs, std::string("bootcmd=") + kCmd, "uboot=name:uboot\tver:0x0701021b "});
    ptb_table t;
    // get_env_mtd_table fills one record per partition plus the bootargs and bootcmd strings. An
    // absent variable, as for oem, still yields a record with its fixed name and a size of zero.
    ASSERT_EQ(get_env_mtd_table(&t), 0);
    EXPECT_STREQ(t.rec[PTB_FS1].name, "fs1");
    EXPECT_EQ(t.rec[PTB_FS1].version, 0x47090013u);
    EXPECT_EQ(t.rec[PTB_FS1].size, 4096u);
    EXPECT_EQ(t.rec[PTB_FS1].date, 0x07E80716u);
    EXPECT_STREQ(t.rec[PTB_KER2].name, "ker2") << "records take their fixed names";
    EXPECT_EQ(t.rec[PTB_KER2].size, 12u);
    EXPECT_STREQ(t.rec[PTB_OEM].name, "oem");
    EXPECT_EQ(t.rec[PTB_OEM].size, 0u);
    EXPECT_STREQ(t.bootargs, kArgs);
    EXPECT_STREQ(t.bootcmd, kCmd);

    // Editing a record and writing it back shows set_env_partition's format: an eight-digit hex
    // version, a decimal size, and a trailing space after the date.
    t.rec[PTB_LOGO].size = 77;
    t.rec[PTB_LOGO].version = 0x07010002;
    ASSERT_EQ(set_env_partition(&t.rec[PTB_LOGO]), 0);
    EXPECT_EQ(var("logo"), "name:logo\tver:0x07010002\tsize:77\tdate:0x00000000 ");
    // Copies with an empty name, or named after a variable that is not a partition, are refused.
    // bootargs is checked afterwards to show that the second refusal did not overwrite it.
    ptb_record bogus = t.rec[PTB_LOGO];
    std::snprintf(bogus.name, sizeof bogus.name, "%s", "");
    EXPECT_EQ(set_env_partition(&bogus), -1);
    std::snprintf(bogus.name, sizeof bogus.name, "%s", "bootargs");
    EXPECT_EQ(set_env_partition(&bogus), -1) << "only partition names";
    EXPECT_EQ(var("bootargs"), kArgs);

    // The rsd record is renamed before the whole table is saved. After that one save every
    // partition variable exists except rsd, so nothing is written under rsd for a record whose
    // name no longer matches its slot.
    uint8_t before = flag();
    std::snprintf(t.rec[PTB_RSD].name, sizeof t.rec[PTB_RSD].name, "%s", "other");
    ASSERT_EQ(set_env_mtd_table(&t), 0);
    EXPECT_EQ(uint8_t(flag() - before), 2) << "one save";
    for (const char *p : g_part_str)
        EXPECT_EQ(var(p) == "(null)", std::string(p) == "rsd") << p;
    // fs1 keeps its loaded text byte for byte through the table round trip.
    EXPECT_EQ(var("fs1"), "name:fs1\tver:0x47090013\tsize:4096\tdate:0x07e80716 ");

    // get_part_name maps a record index to its fixed name. Index 9 is the last one, rsd; 10 and -1
    // fall outside the range and return -1.
    char name[32];
    EXPECT_EQ(get_part_name(9, name), 0);
    EXPECT_STREQ(name, "rsd");
    EXPECT_EQ(get_part_name(10, name), -1);
    EXPECT_EQ(get_part_name(-1, name), -1);
}

TEST_F(Ptb, TooLongCommandLineIsNeverCut) {
    // bootargs is 600 'a' characters plus " ubi.mtd=fs1", 612 characters in all.
    load({"bootargs=" + std::string(600, 'a') + " ubi.mtd=fs1", std::string("bootcmd=") + kCmd});
    ptb_table t;
    CaptureStderr();
    // Both the table read and the boot switch refuse the oversized line; stderr is captured only
    // to keep the output quiet.
    EXPECT_EQ(get_env_mtd_table(&t), -1);
    EXPECT_EQ(set_env_boot(2), -1);
    GetCapturedStderr();
    // The stored line still has all 612 characters and the command is unchanged, so neither
    // failure wrote anything back.
    EXPECT_EQ(var("bootargs").size(), 612u);
    EXPECT_EQ(var("bootcmd"), kCmd);
}

TEST_F(Ptb, BootLoaderVersionRepair) {
    load({"uboot=name:uboot\tver:0x47000000\tsize:262144\tdate:0x07e80716 ", "ver=V71.9.0.19 (Jul 22 2024)"});
    ptb_table t;
    ASSERT_EQ(get_env_mtd_table(&t), 0);
    EXPECT_EQ(t.rec[PTB_UBOOT].version, 0x47090013u);
    EXPECT_EQ(var("uboot"), "name:uboot\tver:0x47090013\tsize:262144\tdate:0x07e80716 ");

    // With a ver text that does not parse, the version becomes 0 instead of the stored 0x07010000,
    // and the complaint is printed without a newline.
    ASSERT_EQ(hs_setenv("uboot", "name:uboot\tver:0x07010000\tsize:1\tdate:0x0 "), 0);
    ASSERT_EQ(hs_setenv("ver", "V71.x"), 0);
    CaptureStdout();
    ASSERT_EQ(get_env_mtd_table(&t), 0);
    EXPECT_EQ(GetCapturedStdout(), "uboot version format invalid, eg: xx.xx.xx.xx");
    EXPECT_EQ(t.rec[PTB_UBOOT].version, 0u);
    // Four dot-separated parts give one byte each. Three parts give 0 with the same complaint,
    // which is captured here only to silence it.
    EXPECT_EQ(uboot_version_parse("7.1.2.27"), 0x0701021Bu);
    CaptureStdout();
    EXPECT_EQ(uboot_version_parse("7.1.2"), 0u);
    GetCapturedStdout();
}

TEST_F(Ptb, SetEnvBootSelectsTheCopyInOneSave) {
    // As the expected pairs show, slot 0 swaps to the other kernel and file system, while slots 1
    // and 2 select that copy outright. bootcmd and bootargs always change together.
    struct Case {
        const char *cmd;
        const char *args;
        int slot;
        const char *want_cmd, *want_args;
    } cases[] = {
        {"ker1", "ubi.mtd=fs1", 0, "ker2", "ubi.mtd=fs2"}, {"ker1", "ubi.mtd=fs1", 1, "ker1", "ubi.mtd=fs1"},
        {"ker1", "ubi.mtd=fs1", 2, "ker2", "ubi.mtd=fs2"}, {"ker2", "ubi.mtd=fs2", 0, "ker1", "ubi.mtd=fs1"},
        {"ker2", "ubi.mtd=fs2", 1, "ker1", "ubi.mtd=fs1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmd << " " << c.args << " slot " << c.slot);
        // Each case reloads both copies, so the save counter and the variables start fresh.
        load({std::string("bootcmd=nand read 0x42000000 ") + c.cmd, std::string("bootargs=mem=1024M ") + c.args});
        uint8_t before = flag();
        CaptureStdout();
        ASSERT_EQ(set_env_boot(c.slot), 0);
        // want_args[10] is the character after "ubi.mtd=fs" (indices 0 to 9), so the printed
        // message names the chosen copy's digit.
        EXPECT_EQ(GetCapturedStdout(), std::string("\tFilesys will switch to fs") + c.want_args[10] + " after reboot!\n");
        EXPECT_EQ(uint8_t(flag() - before), 2) << "one save writes each copy once";
        // Re-parse so that the values checked are the saved ones.
        ASSERT_EQ(env_init(), 0);
        EXPECT_EQ(var("bootcmd"), std::string("nand read 0x42000000 ") + c.want_cmd);
        EXPECT_EQ(var("bootargs"), std::string("mem=1024M ") + c.want_args);
    }
}

TEST_F(Ptb, SetEnvBootOnNetworkBootTakesTheModelsLine) {
    // A network-boot line has no fs digit to switch. set_env_boot(2) instead writes a fixed line
    // chosen by the model and sets bootcmd to ker2. The model with the 9464 prefix gets 2048M of
    // memory and a vmalloc option.
    for (const char *model : {"KXN9464-X", "KXN9416"}) {
        SCOPED_TRACE(model);
        r.set_model(model);
        load({std::string("bootcmd=") + kCmd, "bootargs=root=/dev/nfs nfsroot=1.2.3.4:/x"});
        CaptureStdout();
        ASSERT_EQ(set_env_boot(2), 0);
        GetCapturedStdout();
        std::string want = std::string(model).starts_with("KXN9464")
            ? "mem=2048M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs vmalloc=1024M"
            : "mem=1024M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs";
        EXPECT_EQ(var("bootargs"), want);
        EXPECT_EQ(var("bootcmd"), "nand read 0x42000000 ker2; bootm 0x42000000");
    }
}

TEST_F(Ptb, SetEnvBootRefusesUnknownDigits) {
    struct Case {
        // Each case breaks one of the two lines: no kernel name at all, an unknown or missing
        // kernel digit, or an unknown or missing fs digit. Both a swap (slot 0) and an explicit
        // choice (slot 2) must fail with the same stderr text.
        const char *cmd, *args, *err;
    } cases[] = {
        {"bootm", "ubi.mtd=fs1", "Can't find kernel partition!\n"},
        {"nand read ker3", "ubi.mtd=fs1", "Unknown kernel partition in bootcmd!\n"},
        {"nand read ker", "ubi.mtd=fs1", "Unknown kernel partition in bootcmd!\n"},
        {"nand read ker1", "ubi.mtd=fs0", "Unknown filesys partition in bootargs!\n"},
        {"nand read ker1", "ubi.mtd=fs", "Unknown filesys partition in bootargs!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        load({std::string("bootcmd=") + c.cmd, std::string("bootargs=") + c.args});
        std::string before = r.copy(0) + r.copy(1);
        for (int slot : {0, 2}) {
            CaptureStderr();
            EXPECT_EQ(set_env_boot(slot), -1);
            EXPECT_EQ(GetCapturedStderr(), c.err);
        }
        // Raw copies are compared to show that a refused switch saves nothing.
        EXPECT_EQ(r.copy(0) + r.copy(1), before) << "nothing written";
    }
    // Slot 3 is refused as well.
    EXPECT_EQ(set_env_boot(3), -1);
}

TEST_F(Ptb, SwitchRebootsOnlyAfterASuccessfulSelection) {
    ::setenv("NVR_TIME_SCALE", "0.001", 1);
    // Reloads the process settings so that the time scale set just above takes effect.
    nvr_env_reload();
    // A fake reboot program inside the root appends one line per run to tmp/reboots, so each
    // reboot can be counted.
    r.root.fake_program("reboot", "#!/bin/sh\necho rebooted >> \"$NVR_ROOT/tmp/reboots\"\n");
    load({std::string("bootcmd=") + kCmd, std::string("bootargs=") + kArgs});
    CaptureStdout();
    // Slot 0 swaps ker1 to ker2, saves, then runs reboot once.
    EXPECT_EQ(set_switch_filesys(0), 0);
    GetCapturedStdout();
    EXPECT_EQ(r.root.read("/tmp/reboots"), "rebooted\n");
    EXPECT_EQ(var("bootcmd"), "nand read 0x42000000 ker2; bootm 0x42000000");

    CaptureStdout();
    // Index 3 is refused with a stdout message. Next, a bootcmd with no kernel partition makes the
    // selection itself fail.
    EXPECT_EQ(set_switch_filesys(3), -1);
    EXPECT_EQ(GetCapturedStdout(), "Unknown fs index, please choose 1 or 2\n");
    ASSERT_EQ(hs_setenv("bootcmd", "bootm"), 0);
    CaptureStderr();
    EXPECT_EQ(set_switch_filesys(1), -1);
    GetCapturedStderr();
    EXPECT_EQ(r.root.read("/tmp/reboots"), "rebooted\n") << "a failed switch never reboots";
    ::unlink(r.root.path("/bin/reboot").c_str());
    // A valid bootcmd is restored, so the only cause left for the failure below is the removed
    // reboot program.
    ASSERT_EQ(hs_setenv("bootcmd", kCmd), 0);
    CaptureStdout();
    EXPECT_EQ(set_switch_filesys(2), -1) << "no reboot program inside the root: never the host's";
    GetCapturedStdout();
    ::unsetenv("NVR_TIME_SCALE");
    // Reload after unsetting so that later tests see the default scale.
    nvr_env_reload();
}

TEST_F(Ptb, BootStateAndMemory) {
    // State 1 turns None into Done and state 0 turns Done into None. Any other stored text, or no
    // variable at all, is left as it is.
    struct Case {
        const char *stored;
        int state;
        const char *after;
    } cases[] = {{"None", 1, "Done"}, {"Done", 1, "Done"}, {"Done", 0, "None"},
                 {"None", 0, "None"}, {"Other", 1, "Other"}, {nullptr, 1, "(null)"}};
    for (const Case &c : cases) {
        load(c.stored ? std::vector<std::string>{std::string("bootState=") + c.stored} : std::vector<std::string>{});
        std::string before = r.copy(0);
        EXPECT_EQ(set_boot_state(c.state), 0);
        EXPECT_EQ(var("bootState"), c.after);
        // When the value did not change, the raw first copy must be byte-identical, so no save
        // happened.
        if (!c.stored || std::string(c.stored) == c.after) {
            EXPECT_EQ(r.copy(0), before) << "nothing written";
        }
    }
    load({std::string("bootargs=") + kArgs});
    for (auto [mb, want] : {std::pair{148, "mem=1484M"}, std::pair{256, "mem=2564M"}, std::pair{512, "mem=1284M"}}) {
        ASSERT_EQ(set_cmdline_memory(mb), 0);
        EXPECT_TRUE(var("bootargs").starts_with(want)) << var("bootargs");
    }
    // A boot line without mem= cannot be patched; the call fails and reports on stderr.
    load({"bootargs=console=ttyAMA0"});
    CaptureStderr();
    EXPECT_EQ(set_cmdline_memory(256), -1);
    EXPECT_EQ(GetCapturedStderr(), "unknow memory of env!\n");
}

TEST_F(Ptb, MtdInfoMatchesTheQuotedNameExactly) {
    // The fake table mixes exact lines with near misses: a name with an extra prefix, a trailing
    // space inside the quotes, and a device field that is a path instead of mtdN.
    r.root.write("/proc/mtd", "dev:    size   erasesize  name\n"
                              "mtd0: 00100000 00010000 \"uboot\"\n"
                              "mtd1: 00040000 00010000 \"env\"\n"
                              "mtd2: 00800000 00020000 \"xker1\"\n"
                              "../sda: 00800000 00020000 \"ker2\"\n"
                              "mtd3: 00800000 00020000 \"ker1\"\n"
                              "mtd4: 00800000 00020000 \"fs1 \"\n"
                              "mtd5: 00800000 00020000 \"fs1\"\n");
    mtd_item items[PTB_PARTS];
    ASSERT_EQ(get_mtd_info(items), 0);
    // Entries with an exactly matching line get /dev/ plus that line's mtdN field; every other
    // entry keeps the bare "/dev/" prefix.
    const char *want[PTB_PARTS] = {"/dev/mtd0", "/dev/mtd1", "/dev/", "/dev/mtd3", "/dev/",
                                   "/dev/mtd5", "/dev/",     "/dev/", "/dev/",     "/dev/"};
    for (int i = 0; i < PTB_PARTS; ++i) {
        EXPECT_STREQ(items[i].dev, want[i]) << g_part_str[i];
        // Names are filled from g_part_str in table order, whether or not a device matched.
        EXPECT_STREQ(items[i].name, g_part_str[i]);
    }
    ::unlink(r.root.path("/proc/mtd").c_str());
    CaptureStderr();
    // Without /proc/mtd inside the root, the call fails.
    EXPECT_EQ(get_mtd_info(items), -1);
    GetCapturedStderr();
}

TEST_F(Ptb, ShowListing) {
    load({"fs1=name:fs1\tver:0x47090013\tsize:4096\tdate:0x07e80716 ",
          "fs2=name:fs2\tver:0x47090012\tsize:2048\tdate:0x07e80715 ", "logo=name:logo\tver:0x0\tsize:0\tdate:0x0 ",
          "uboot=name:uboot\tver:0x0701021b\tsize:1024\tdate:0x07e80716 ", std::string("bootargs=") + kArgs});
    CaptureStdout();
    ASSERT_EQ(display_info(), 0);
    std::string out = GetCapturedStdout();
    // Versions print as one decimal per byte, so 0x47090013 prints as 71.9.0.19. Sizes print in
    // hex and whole K, so 0x400 prints as 1 K. The logo record with its zero fields does not
    // appear. fs1 is marked current because bootargs names fs1, and the raw mtd table follows the
    // records.
    std::string head = "Kexmoor update version: 1.0.1 \n"
                       "uboot:\n\tversion = 7.1.2.27\n\tsize    = 0x00000400 (1 K)\n\tdate    = 2024/7/22\n"
                       "fs1:(current)\n\tversion = 71.9.0.19\n\tsize    = 0x00001000 (4 K)\n\tdate    = 2024/7/22\n"
                       "fs2:\n\tversion = 71.9.0.18\n\tsize    = 0x00000800 (2 K)\n\tdate    = 2024/7/21\n"
                       "\nMore details:\n\nMtd information: \n"
                       "dev:    size   erasesize  name\nmtd1: 00040000 00010000 \"env\"\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The full bootargs appears later in the listing on its own line.
    EXPECT_NE(out.find(std::string("\nbootargs=") + kArgs + "\n"), std::string::npos);

    load({"fs1=name:fs1\tver:0x47090013\tsize:4096\tdate:0x07e80716 ", "bootargs=root=/dev/nfs"});
    CaptureStdout();
    ASSERT_EQ(display_info(), 0);
    // With an NFS root, the running file system is marked "(nfs)" instead of "(current)".
    EXPECT_NE(GetCapturedStdout().find("fs1:(nfs)\n"), std::string::npos);
}

TEST_F(Ptb, ModelProbes) {
    load({"hard_version=N9464-0-V10-M2"});
    struct Case {
        const char *model;
        int is9464, is32, is94;
    } cases[] = {{"KXN9464S-8P", 1, 0, 1}, {"KXN9432", 0, 1, 1}, {"KXN6432-16", 0, 1, 0},
                 {"KXN3432", 0, 1, 0},     {"KXN6416", 0, 0, 0}, {"", 0, 0, 0}};
    // r.set_model changes the model that the probes read. The table lists the expected answers of
    // the three probes, and an empty model answers 0 to all of them.
    for (const Case &c : cases) {
        r.set_model(c.model);
        EXPECT_EQ(check_is_9464(), c.is9464) << c.model;
        EXPECT_EQ(check_is_32ch_model(), c.is32) << c.model;
        EXPECT_EQ(check_is_94_series(), c.is94) << c.model;
    }
    ::unlink(r.root.path("/bin/kxchip_update").c_str());
    // model_name comes from the /bin/kxchip_update program inside the root, so removing that
    // program leaves an empty name.
    EXPECT_EQ(model_name(), "");
    EXPECT_EQ(check_is_94_series(), 0) << "no program: false";

    r.set_model("KXN9416" + std::string(80, 'Z'));
    // An 87-character model name is cut to 63 characters.
    EXPECT_EQ(model_name().size(), 63u);
    struct Usart {
        const char *hv;
        int want;
    } usart[] = {{"N9464-0-V10-M2", 0}, {"N9464-1-V10-", 1}, {"N9464-0-V20-", 1}, {"N9464-0-V19-", 0},
                 {"N9464-0-M-V30-", 0}, {"garbage", 0},      {nullptr, 0}};
    // check_usart_power answers 1 only for the two hard_version texts marked so in the table.
    // Other layouts, unparseable text and an absent variable all answer 0.
    for (const Usart &u : usart) {
        if (u.hv) {
            ASSERT_EQ(hs_setenv("hard_version", u.hv), 0);
        } else {
            // fw_setenv with a name and no value removes the variable, which gives the absent
            // case.
            char *argv[] = {const_cast<char *>("fw_setenv"), const_cast<char *>("hard_version")};
            ASSERT_EQ(fw_setenv(2, argv), 0);
        }
        EXPECT_EQ(check_usart_power(), u.want) << (u.hv ? u.hv : "(absent)");
    }
    r.set_model("KXN6416");
    ASSERT_EQ(hs_setenv("hard_version", "N9464-1-V30-"), 0);
    EXPECT_EQ(check_usart_power(), 0) << "only the 94 series";
}

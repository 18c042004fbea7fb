// The dual-slot installer: which parts go where, what it refuses before
// writing anything, and what a failure leaves on flash.
#include "fw_env.h"
#include "install_fixture.h"
#include "installer.h"
#include "ptb.h"

#include <gtest/gtest.h>

namespace {
// Each test gets a fresh InstallRoot, so every test starts with copy 1 running and the default
// environment.
class Installer : public ::testing::Test {
protected:
    // Resetting the flash simulator's counters first makes a fault such as fail_write = N count
    // from this run's writes only, not from earlier setup or an earlier install.
    int install(const ImageSpec &s) {
        r.root.write("/dev/shm/updateFM.bin", make_image(s));
        flashsim_reset_counters();
        return UPFW_run_update("/dev/shm/updateFM.bin");
    }
    // Only a kernel and a root file system, with no boot loader or logo. The fixed seeds give the
    // same bytes on each call. 10000 bytes fill 5 pages of 2048 (10240) and 20000 bytes fill 10.
    static ImageSpec basic() {
        ImageSpec s;
        s.ker = noise(10000, 21);
        s.fs = noise(20000, 22);
        return s;
    }
    // Loads the table afresh from the environment, so it shows what was saved to flash, not a
    // cached copy.
    uint32_t version_of(int idx) {
        ptb_table t;
        get_env_mtd_table(&t);
        return t.rec[idx].version;
    }
    // Starts again from the default environment on each call, so edits never add up. It drops
    // every text that begins with "name=", which is a prefix test because rfind starts at 0. It
    // then appends the new text, unless the value is "(absent)".
    void with_env_edit(const char *name, const std::string &value) {
        auto env = InstallRoot::default_env();
        std::erase_if(env, [&](const std::string &t) { return t.rfind(std::string(name) + "=", 0) == 0; });
        if (value != "(absent)")
            env.push_back(std::string(name) + "=" + value);
        r.set_env(env);
    }
    InstallRoot r;
};

// Copy 1 is running, so the install writes ker2 (mtd4) and fs2 (mtd6) and switches both boot
// texts. No boot loader or logo part means mtd0 and mtd2 stay unchanged.
TEST_F(Installer, WritesTheOtherCopyAndSwitchesBothTexts) {
    ImageSpec s = basic();
    auto before = r.snapshot();
    ASSERT_EQ(install(s), 0);
    EXPECT_EQ(r.changed(before), (std::vector<std::string>{"mtd1", "mtd4", "mtd6"}))
        << "env, ker2 and fs2 only: same boot loader, no logo";
    // 10000 bytes padded with 0xFF to 5 whole pages.
    EXPECT_EQ(r.dev_bytes("/dev/mtd4").substr(0, 5 * kPage), padded(s.ker));
    EXPECT_EQ(r.dev_bytes("/dev/mtd6").substr(0, 10 * kPage), padded(s.fs));
    EXPECT_EQ(r.boot_copy(), 2);
    EXPECT_EQ(r.env("bootargs"), "mem=1024M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs");
    EXPECT_EQ(r.env("bootcmd"), "nand read 0x42000000 ker2 0x400000; bootm 0x42000000");
    EXPECT_EQ(version_of(PTB_KER2), s.ker_ver);
    EXPECT_EQ(version_of(PTB_FS2), s.fs_ver);
    EXPECT_FALSE(r.root.exists("/rebooted")) << "no reboot after an install";

    // The second install goes back to copy 1.
    s.fs = noise(7000, 23);
    // Copy 2 is now running, so this install targets copy 1. The 7000-byte root file system takes
    // 4 pages on mtd5.
    ASSERT_EQ(install(s), 0);
    EXPECT_EQ(r.boot_copy(), 1);
    EXPECT_EQ(r.dev_bytes("/dev/mtd5").substr(0, 4 * kPage), padded(s.fs));
}

// Each case changes one environment variable or one image detail, then checks the return code and
// that no device changed. Inconsistent or unusable boot texts give -4. "bootdelay=1" is a harmless
// edit, used for the image-only cases.
TEST_F(Installer, RefusalsWriteNothing) {
    struct Case {
        const char *what;
        const char *var;
        const char *value;
        bool no_kernel, no_fs, bad_crc;
        int code;
    } cases[] = {
        {"bootargs and bootcmd name different copies", "bootcmd", "nand read 0x42000000 ker2; bootm", false, false,
         false, -4},
        {"network boot", "bootargs", "root=/dev/nfs nfsroot=1.2.3.4:/x", false, false, false, -4},
        {"an fs digit other than 1 or 2", "bootargs", "ubi.mtd=fs3 root=ubi0:rootfs", false, false, false, -4},
        {"no kernel in bootcmd", "bootcmd", "bootm", false, false, false, -4},
        {"a kernel digit other than 1 or 2", "bootcmd", "nand read ker9", false, false, false, -4},
        {"no kernel part", "bootdelay", "1", true, false, false, -8},
        {"no root file system part", "bootdelay", "1", false, true, false, -9},
        {"a bad part CRC", "bootdelay", "1", false, false, true, -2},
    };
    for (const Case &k : cases) {
        with_env_edit(k.var, k.value);
        auto before = r.snapshot();
        ImageSpec s = basic();
        if (k.no_kernel)
            s.ker.clear();
        if (k.no_fs)
            s.fs.clear();
        std::string img = make_image(s);
        // Flipping the image's last byte makes one part's bytes disagree with its recorded CRC.
        if (k.bad_crc)
            img[img.size() - 1] ^= 1;
        r.root.write("/dev/shm/updateFM.bin", img);
        flashsim_reset_counters();
        EXPECT_EQ(UPFW_run_update("/dev/shm/updateFM.bin"), k.code) << k.what;
        EXPECT_TRUE(r.changed(before).empty()) << k.what;
    }
    // 2047 zero bytes are too short to hold a header, so the run fails with -1.
    r.root.write("/dev/shm/updateFM.bin", std::string(2047, '\0'));
    EXPECT_EQ(UPFW_run_update("/dev/shm/updateFM.bin"), -1) << "no header";
}

// The boot loader is written only for a newer build of the same minor: 0x4701021B against the
// installed 0x4701021A, but not 0x4701031B. The logo follows the same rule: 0x47010003 against
// 0x47010002, but not 0x47010103. Models 32 and 64 change mem= and get " vmalloc=1024M" appended.
TEST_F(Installer, BootLoaderAndLogoOnlyWhenNewer) {
    struct Case {
        const char *what;
        const char *model;
        uint32_t bld, bld2, jpg;
        std::vector<std::string> changed;
        const char *bootargs_mem;
    } cases[] = {
        {"same boot loader and logo", "KXN9416H", 0x4701021A, 0, 0x47010002, {"mtd1", "mtd4", "mtd6"}, "mem=1024M"},
        {"newer build on a 32-channel model", "KXN9432H", 0x4701021B, 0, 0x47010002,
         {"mtd0", "mtd1", "mtd4", "mtd6"}, "mem=1224M"},
        {"newer build of another minor", "KXN9416H", 0x4701031B, 0, 0x47010002, {"mtd1", "mtd4", "mtd6"}, "mem=1024M"},
        {"logo of another build", "KXN9416H", 0, 0, 0x47010003, {"mtd1", "mtd2", "mtd4", "mtd6"}, "mem=1024M"},
        {"logo of another minor", "KXN9416H", 0, 0, 0x47010103, {"mtd1", "mtd4", "mtd6"}, "mem=1024M"},
        {"64-channel model takes bld2 only", "KXN9464H", 0x4701021B, 0x4701031B, 0x47010002,
         {"mtd0", "mtd1", "mtd4", "mtd6"}, "mem=2048M"},
    };
    // Restoring the first snapshot, then the default environment and the model, keeps one case's
    // writes from leaking into the next.
    const auto initial = r.snapshot();
    for (const Case &k : cases) {
        r.restore(initial);
        r.set_env(InstallRoot::default_env());
        r.set_model(k.model);
        auto before = r.snapshot();
        ImageSpec s = basic();
        // A version of 0 goes with an empty part, so the image carries no boot loader of that
        // kind.
        s.bld = k.bld ? noise(5000, 31) : "";
        s.bld_ver = k.bld;
        s.bld2 = k.bld2 ? noise(6000, 32) : "";
        s.bld2_ver = k.bld2;
        s.jpg = noise(3000, 33);
        s.jpg_ver = k.jpg;
        ASSERT_EQ(install(s), 0) << k.what;
        EXPECT_EQ(r.changed(before), k.changed) << k.what;
        EXPECT_NE(r.env("bootargs").find(k.bootargs_mem), std::string::npos) << k.what << ": " << r.env("bootargs");
        bool patched = std::string(k.bootargs_mem) != "mem=1024M";
        EXPECT_EQ(r.env("bootargs").find(" vmalloc=1024M") != std::string::npos, patched) << k.what;
        // The 64-channel model takes bld2, so mtd0 must hold bld2's 6000 bytes, not bld's.
        if (k.model == std::string("KXN9464H")) {
            EXPECT_EQ(r.dev_bytes("/dev/mtd0").substr(0, 6000), s.bld2) << k.what;
        }
    }
}

// The boot-text edit is 22 characters plus 483, which is 505. Adding the 14 characters of "
// vmalloc=1024M" makes 519, past 511. The install must return -4 and write nothing, not even the
// newer boot loader.
TEST_F(Installer, MemoryPatchThatDoesNotFitIsRefused) {
    r.set_model("KXN9432H");
    // 505 characters: the appended " vmalloc=1024M" would pass the 511 of the field.
    with_env_edit("bootargs", "mem=1024M ubi.mtd=fs1 " + std::string(483, 'x'));
    auto before = r.snapshot();
    ImageSpec s = basic();
    s.bld = noise(5000, 31);
    s.bld_ver = 0x4701021B;
    testing::internal::CaptureStderr();
    int rc = install(s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -4);
    EXPECT_NE(err.find("bootargs too long"), std::string::npos) << err;
    EXPECT_TRUE(r.changed(before).empty());
}

TEST_F(Installer, WriteFailuresGiveTheirCodesAndKeepTheOldCopy) {
    struct Case {
        const char *what;
        const char *dev;
        int code;
    } cases[] = {
        {"boot loader", "/dev/mtd0", -5},
        {"kernel", "/dev/mtd4", -8},
        {"root file system", "/dev/mtd6", -9},
        {"logo", "/dev/mtd2", -1},
    };
    const auto initial = r.snapshot();
    for (const Case &k : cases) {
        r.restore(initial);
        r.set_env(InstallRoot::default_env());
        // fail_write = 1 makes the first write call on that device fail.
        r.set_fault(k.dev, [](FlashSimConfig &c) { c.fail_write = 1; });
        ImageSpec s = basic();
        s.bld = noise(5000, 31);
        s.bld_ver = 0x4701021B;
        s.jpg = noise(3000, 33);
        EXPECT_EQ(install(s), k.code) << k.what;
        // Whichever part fails, the environment still names copy 1 and ker1 on mtd3 stays intact.
        EXPECT_EQ(r.boot_copy(), 1) << k.what;
        EXPECT_EQ(r.dev_bytes("/dev/mtd3").substr(0, r.old_ker.size()), r.old_ker) << k.what;
    }
}

// The current copy's write of the switch fails after the other copy already
// holds the new texts: the old texts are put back.
TEST_F(Installer, AFailedSwitchLeavesTheOldCopyNamed) {
    // Saves before the switch: ker2 and fs2 records; each save writes mtd1
    // twice, so the switch's second write is the sixth.
    r.set_fault("/dev/mtd1", [](FlashSimConfig &c) { c.fail_write = 6; });
    testing::internal::CaptureStderr();
    int rc = install(basic());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -4);
    EXPECT_NE(err.find("set_env_cmdline faild!\n"), std::string::npos) << err;
    // Faults are cleared before boot_copy reloads the environment from mtd1.
    r.clear_faults();
    EXPECT_EQ(r.boot_copy(), 1);
    // The ker2 record, saved before the switch failed, keeps the new version.
    EXPECT_EQ(version_of(PTB_KER2), basic().ker_ver) << "the written parts keep their records";
}
} // namespace

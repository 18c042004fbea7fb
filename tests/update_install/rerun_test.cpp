// A rerun after a broken install: the first run writes the new boot loader
// (its record then names the new build) and breaks before the switch; the
// rerun does not write the boot loader again, yet must switch with the
// memory setting the new boot loader needs, as an install that never broke.
#include "fw_env.h"
#include "install_fixture.h"
#include "ptb.h"

#include <gtest/gtest.h>

namespace {
struct Broken {
    const char *what;
    const char *model;
    bool bld2;            // the 64-channel model's boot loader (else "bld")
    const char *dev;      // where the first run breaks
    bool cut;             // a power cut (else a write failure)
    uint64_t stop_bytes;  // of a cut: bytes written on dev before it
    const char *bootargs; // of every complete install
};

TEST(Rerun, BootArgsAsAnUnbrokenInstall) {
    const Broken cases[] = {
        {"a write failure on ker2", "KXN9432H", false, "/dev/mtd4", false, 0,
         "mem=1224M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs vmalloc=1024M"},
        {"a cut inside fs2", "KXN9432H", false, "/dev/mtd6", true, 2 * kPage + kPage / 2,
         "mem=1224M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs vmalloc=1024M"},
        // the ker2, fs2 and bld2 record saves write the environment twice
        // each; the cut falls in the switch's first write
        {"a cut right after the bld2 record save", "KXN9464H", true, "/dev/mtd1", true, 6 * 0x10000 + 0x8000,
         "mem=2048M console=ttyAMA0,115200 ubi.mtd=fs2 root=ubi0:rootfs rw rootfstype=ubifs vmalloc=1024M"},
    };
    InstallRoot r;
    const auto initial = r.snapshot();
    for (const Broken &k : cases) {
        SCOPED_TRACE(k.what);
        ImageSpec s;
        s.ker = noise(10000, 51);
        s.fs = noise(12000, 52);
        if (k.bld2) {
            s.bld2 = noise(6000, 53);
            s.bld2_ver = 0x4701021B;
        } else {
            s.bld = noise(5000, 54);
            s.bld_ver = 0x4701021B;
        }
        const uint32_t new_bld = k.bld2 ? s.bld2_ver : s.bld_ver;

        // the install that never broke
        r.restore(initial);
        r.set_model(k.model);
        r.root.write("/dev/shm/updateFM.bin", make_image(s));
        ASSERT_EQ(run_install_child(), Outcome::completed);
        ASSERT_EQ(r.boot_copy(), 2);
        const std::string unbroken = r.env("bootargs");
        EXPECT_EQ(unbroken, k.bootargs);

        // broken, then run again
        r.restore(initial);
        r.set_model(k.model);
        r.root.write("/dev/shm/updateFM.bin", make_image(s));
        static uint64_t stop_bytes;
        stop_bytes = k.stop_bytes;
        if (k.cut)
            r.set_fault(k.dev, [](FlashSimConfig &c) { c.stop_after_bytes = stop_bytes; });
        else
            r.set_fault(k.dev, [](FlashSimConfig &c) { c.fail_write = 1; });
        ASSERT_EQ(run_install_child(), k.cut ? Outcome::cut : Outcome::failed);
        r.clear_faults();
        ASSERT_EQ(r.boot_copy(), 1) << "the broken run did not switch";
        ptb_table t;
        get_env_mtd_table(&t);
        ASSERT_EQ(t.rec[PTB_UBOOT].version, new_bld) << "the new boot loader is on flash";
        EXPECT_EQ(r.dev_bytes("/dev/mtd0").substr(0, k.bld2 ? s.bld2.size() : s.bld.size()), k.bld2 ? s.bld2 : s.bld);

        const std::string uboot = r.dev_bytes("/dev/mtd0");
        ASSERT_EQ(run_install_child(), Outcome::completed);
        EXPECT_EQ(r.boot_copy(), 2);
        EXPECT_EQ(r.env("bootargs"), unbroken);
        EXPECT_EQ(r.dev_bytes("/dev/mtd0"), uboot) << "the boot loader is not written again";
    }
}
} // namespace

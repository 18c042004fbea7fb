// Power cuts during an install: the run is stopped at every erase, page
// write and environment save it makes (the fault injection of file-backed
// flash kills the process there), and a fresh load of the environment must
// show a device that boots a complete copy: the old one unchanged, or the
// new one once every part was written and proven.
#include "fw_env.h"
#include "install_fixture.h"
#include "installer.h"
#include "ptb.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {
TEST(PowerCut, EveryCutLeavesABootableCompleteCopy) {
    InstallRoot r;
    ImageSpec s;
    s.ker = noise(10000, 41); // 5 pages
    s.fs = noise(12000, 42);  // 6 pages
    s.jpg = noise(3000, 43);  // 2 pages, a logo of another build
    r.root.write("/dev/shm/updateFM.bin", make_image(s));
    const auto initial = r.snapshot();
    const std::string old_uboot = r.dev_bytes("/dev/mtd0");

    struct Target {
        const char *dev;
        uint32_t unit; // bytes of one write call
    } targets[] = {{"/dev/mtd4", kPage}, {"/dev/mtd6", kPage}, {"/dev/mtd2", kPage}, {"/dev/mtd1", 0x10000}};
    int cuts = 0, new_copy_after_cut = 0;
    for (const Target &t : targets) {
        for (bool erase : {true, false}) {
            for (uint32_t n = 1;; ++n) {
                SCOPED_TRACE(std::string(t.dev) + (erase ? " erase " : " write ") + std::to_string(n));
                r.restore(initial);
                static uint32_t stop_erase;
                static uint64_t stop_bytes;
                stop_erase = erase ? n : 0;
                stop_bytes = erase ? 0 : uint64_t(n - 1) * t.unit + t.unit / 2;
                r.set_fault(t.dev, [](FlashSimConfig &c) {
                    c.stop_erase = stop_erase;
                    c.stop_after_bytes = stop_bytes;
                });
                Outcome o = run_install_child();
                r.clear_faults();
                ASSERT_NE(o, Outcome::failed);
                int copy = r.boot_copy();
                ASSERT_TRUE(copy == 1 || copy == 2) << "no bootable copy named";
                if (copy == 1) {
                    EXPECT_EQ(r.dev_bytes("/dev/mtd3").substr(0, r.old_ker.size()), r.old_ker);
                    EXPECT_EQ(r.dev_bytes("/dev/mtd5").substr(0, r.old_fs.size()), r.old_fs);
                    ptb_table tb;
                    get_env_mtd_table(&tb);
                    EXPECT_EQ(tb.rec[PTB_KER1].version, 0x47090010u);
                    EXPECT_EQ(tb.rec[PTB_FS1].version, 0x47090010u);
                } else {
                    EXPECT_EQ(r.dev_bytes("/dev/mtd4").substr(0, s.ker.size()), s.ker);
                    EXPECT_EQ(r.dev_bytes("/dev/mtd6").substr(0, s.fs.size()), s.fs);
                    EXPECT_EQ(r.dev_bytes("/dev/mtd2").substr(0, s.jpg.size()), s.jpg);
                }
                EXPECT_EQ(r.dev_bytes("/dev/mtd0"), old_uboot);
                if (o == Outcome::completed) {
                    EXPECT_EQ(copy, 2) << "a complete install boots the new copy";
                    break;
                }
                ++cuts;
                if (copy == 2) {
                    ++new_copy_after_cut;
                    EXPECT_STREQ(t.dev, "/dev/mtd1") << "the new copy only once the switch is on flash";
                }
                ASSERT_LT(n, 100u);
            }
        }
    }
    std::cout << "power cuts tried: " << cuts << " (" << new_copy_after_cut
              << " of them in the switch, booting the new copy)\n";
    RecordProperty("power_cuts", cuts);
    EXPECT_GE(cuts, 40);
}
} // namespace

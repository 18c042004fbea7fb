// Whether this recorder may take an image: its platform, then a table of
// rules on the image's and the running system's versions, the OEM state and
// a few hardware facts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Version words as the image format and the partition records keep them:
// byte 3 platform, 2 major, 1 minor, 0 build.
struct compat_versions {
    uint32_t image_fs = 0;   // image entry 2 ("fs")
    uint32_t image_bld = 0;  // image entry 0 ("bld"), 0 when absent
    uint32_t image_bld2 = 0; // image entry 5 ("bld2"), 0 when absent
    uint32_t running_fs = 0; // record of the running copy (see current_fs_record)
    uint32_t uboot = 0;      // "uboot" record
};

// The model probes, asked only when a rule reaches them. 1 / 0; an unset
// probe answers 0.
struct compat_probes {
    std::function<int()> is_9464;
    std::function<int()> usart_power;
    std::function<int()> is_6400_ir808ar;
};

struct compat_facts {
    uint8_t n2 = 0, n1 = 0, n0 = 0; // image fs: major, minor, build
    uint8_t r2 = 0, r0 = 0;         // running fs: major, build
    bool oem = false;
    bool special_oem = false;
    int64_t phy = -1; // PHY identifier word, -1 when it could not be read
    int b = -1;       // register 0x43 of I2C device 0x42, -1 when it could not be read
    compat_probes probes;
};

struct compat_decision {
    int rule = 0; // 1..11, the rule that decided
    bool accept = false;
    bool marker = false;  // create "/mnt/nand/updb.cfg" before accepting
    std::string message;  // printed when refused
};

// The first rule whose condition holds decides.
compat_decision compat_decide(const compat_facts &facts);
// Decides, prints a refusal's message or creates the marker. 0 / -1.
int compat_apply(const compat_facts &facts);

int is_oem_device();
int is_special_oem();
// Record index of the running root file system: 6 ("fs2") when `bootargs`
// contains "fs2", else 5 ("fs1").
int current_fs_record(const char *bootargs);

// Everything of the check after the image header and the partition records
// are read: prints the image version, checks the platform, reads the PHY and
// I2C facts and the OEM files, applies the rules. 0 / -1.
int compat_check(const compat_versions &versions, const compat_probes &probes);

// Kernel command line patches, in place in a buffer of `size` bytes:
// "mem=1024M" becomes 2048M / 1224M, and " vmalloc=1024M" is appended when
// the text has no "vmalloc". 0, or -1 with the text unchanged when the result
// would not fit.
int cmdline_mem_2048m(char *text, size_t size);
int cmdline_mem_1224m(char *text, size_t size);

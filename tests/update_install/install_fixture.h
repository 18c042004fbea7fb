// A file-backed recorder for the installer: the environment on /dev/mtd1,
// the boot loader on NOR, logo, both kernels and both root file systems on
// NAND (2 KiB pages, 16 KiB blocks), the fakes of flash_erase, sync, reboot
// and kxchip_update, and system copy 1 installed and running.
#pragma once
#include "flash_file.h"
#include "gen.h"
#include "process.h"

#include <map>
#include <string>
#include <vector>

constexpr uint32_t kPage = 2048;
constexpr uint32_t kBlock = 0x4000;

struct Dev {
    const char *dev;
    const char *name;
    bool nand;
    uint32_t size;
};
// mtd0 uboot, mtd2 logo, mtd3 ker1, mtd4 ker2, mtd5 fs1, mtd6 fs2 (mtd1 env).
extern const Dev kDevs[6];

// Partition record text as the environment keeps it.
std::string record_text(const char *name, uint32_t version, uint32_t size, uint32_t date = 0x07E80101);

class InstallRoot : public UpdateRoot {
public:
    // The default environment: copy 1 (fs1, ker1) running, boot loader
    // 7.1.2.26 of platform 71, logo 7.1.0.2, records of ker1 and fs1.
    InstallRoot();
    static std::vector<std::string> default_env();
    void set_env(const std::vector<std::string> &texts);

    // Host file of a recorder device.
    std::string dev_bytes(const char *dev) const;
    void set_fault(const char *dev, void (*edit)(FlashSimConfig &)) const;
    void clear_faults() const;

    // Everything under /dev (devices and their side files).
    std::map<std::string, std::string> snapshot() const;
    void restore(const std::map<std::string, std::string> &snap) const;
    // Names of the recorder devices whose bytes differ from the snapshot.
    std::vector<std::string> changed(const std::map<std::string, std::string> &snap) const;

    // Loads the environment afresh from flash. The copy bootargs and bootcmd
    // both name (1 or 2), 0 when they disagree or name none.
    int boot_copy();
    std::string env(const char *name);

    std::string old_ker, old_fs; // the contents of copy 1
};

// Image entries in the image's order, for gen_image.
struct ImageSpec {
    std::string bld, ker, fs, jpg, bld2;
    uint32_t bld_ver = 0x4701021A, ker_ver = 0x47090013, fs_ver = 0x47090013, jpg_ver = 0x47010003,
             bld2_ver = 0x4701031A;
};
std::string make_image(const ImageSpec &s);
// Part bytes padded with 0xFF to whole pages, as the NAND writer stores them.
std::string padded(const std::string &part, uint32_t page = kPage);

// Outcome of an install run in a child process, as a power cut (the fault
// injection's kill) stops it.
enum class Outcome { cut, completed, failed };
Outcome run_install_child();

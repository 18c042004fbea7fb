// Timing of an install onto file-backed NAND (kernel and root file system,
// 8, 32 and 80 MiB together) against the floor of writing the same bytes to
// the same device files and reading them back with a plain copy and compare;
// the cost of the program starts an install makes; and CRC-32 and MD5
// throughput against zlib and OpenSSL on the same buffer. Every figure is
// the best of several runs, so that one run disturbed by the shared machine
// decides nothing.
#include "crc32.h"
#include "flash_file.h"
#include "fsutil.h"
#include "fw_env.h"
#include "gen.h"
#include "installer.h"
#include "md5.h"
#include "nvr_path.h"
#include "runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t MiB = 1 << 20;

double best_of(int runs, const std::function<void()> &f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Copies the part to the device file, reads it back and compares.
void plain_copy(const std::string &img_path, const std::string &dev, uint64_t off, uint64_t len) {
    int in = ::open(img_path.c_str(), O_RDONLY), out = ::open(dev.c_str(), O_RDWR);
    std::vector<char> a(1 << 20), b(1 << 20);
    for (uint64_t done = 0; done < len;) {
        size_t n = size_t(std::min<uint64_t>(a.size(), len - done));
        if (::pread(in, a.data(), n, off_t(off + done)) != ssize_t(n) || ::pwrite(out, a.data(), n, off_t(done)) != ssize_t(n))
            std::abort();
        done += n;
    }
    for (uint64_t done = 0; done < len;) {
        size_t n = size_t(std::min<uint64_t>(a.size(), len - done));
        if (::pread(in, a.data(), n, off_t(off + done)) != ssize_t(n) || ::pread(out, b.data(), n, off_t(done)) != ssize_t(n) ||
            std::memcmp(a.data(), b.data(), n) != 0)
            std::abort();
        done += n;
    }
    ::close(in);
    ::close(out);
}

void write_file(const std::string &path, const std::string &data) {
    if (nvr_write_file_atomic(path, data) != 0)
        std::abort();
}

// One install from the same starting environment (copy 1 running), its
// output silenced.
void install(const std::string &env_dev) {
    write_file(nvr_path("/dev/mtd1"), env_dev);
    flashsim_reset_counters();
    env_deinit();
    env_init();
    std::fflush(stdout);
    int saved = ::dup(1), null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    int rc = UPFW_run_update("/dev/shm/updateFM.bin");
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    if (rc != 0) {
        std::fprintf(stderr, "install failed: %d\n", rc);
        std::exit(1);
    }
}
} // namespace

int main() {
    char tmpl[] = "/tmp/nvr-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    ::setenv("NVR_ROOT", root.c_str(), 1);
    nvr_env_reload();

    FlashInfo env_geo{FLASH_NOR, 0x40000, 0x10000, 1, 0};
    flashsim_create("/dev/mtd1", env_geo, "env");
    FlashInfo ker_geo{FLASH_NAND, 20 * MiB, 0x20000, 2048, 64}, fs_geo{FLASH_NAND, 72 * MiB, 0x20000, 2048, 64};
    flashsim_create("/dev/mtd4", ker_geo, "ker2");
    flashsim_create("/dev/mtd6", fs_geo, "fs2");
    FlashInfo one_block{FLASH_NAND, 0x20000, 0x20000, 2048, 64};
    flashsim_create("/dev/mtd9", one_block, "spare");
    std::vector<std::string> texts = {
        "bootargs=mem=1024M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs",
        "bootcmd=nand read 0x42000000 ker1 0x400000; bootm 0x42000000",
    };
    const std::string env_dev = gen_env_copy(texts, 1) + gen_env_copy(texts, 0) + std::string(0x20000, '\xFF');
    nvr_mkdirs(nvr_path("/usr/sbin"));
    nvr_mkdirs(nvr_path("/bin"));
    ::symlink(BENCH_FLASH_ERASE, nvr_path("/usr/sbin/flash_erase").c_str());
    ::symlink("/bin/true", nvr_path("/bin/sync").c_str());
    nvr_mkdirs(nvr_path("/proc/sys/vm"));
    write_file(nvr_path("/proc/sys/vm/drop_caches"), "");
    nvr_mkdirs(nvr_path("/dev/shm"));
    const std::string img_path = nvr_path("/dev/shm/updateFM.bin");

    // An install of two parts starts `sync` six times (around each part and
    // after each record) and flash_erase twice.
    double starts = best_of(5, [] {
        for (int i = 0; i < 6; ++i)
            nvr_run({"sync"});
        for (int i = 0; i < 2; ++i)
            nvr_run_ok({"/usr/sbin/flash_erase", "/dev/mtd9", "0", "0"});
    });
    std::printf("program starts of one install (6 sync, 2 flash_erase of one block): %.1f ms\n", starts * 1e3);

    struct Size {
        uint32_t mib;
        double install = 0;
    } sizes[] = {{8}, {32}, {80}};
    std::string ker, fs;
    for (Size &s : sizes) {
        ker = noise(s.mib * MiB / 5, 1);
        fs = noise(s.mib * MiB - ker.size(), 2);
        write_file(img_path, gen_image({{}, {.name = "ker", .data = ker, .version = 0x47090013},
                                        {.name = "fs", .data = fs, .version = 0x47090013}}));
        s.install = best_of(5, [&] { install(env_dev); });
        std::printf("install of %2u MiB (kernel %.1f + root fs %.1f MiB): %.3f s\n", s.mib, double(ker.size()) / MiB,
                    double(fs.size()) / MiB, s.install);
    }
    // The last image is the 80 MiB one.
    double floor = best_of(5, [&] {
        plain_copy(img_path, nvr_path("/dev/mtd4"), 2048, ker.size());
        plain_copy(img_path, nvr_path("/dev/mtd6"), 2048 + ker.size(), fs.size());
    });
    const Size &small = sizes[0], &large = sizes[2];
    double slope = (large.install - small.install) / (large.mib - small.mib);
    std::printf("growth %.2f ms per MiB, fixed part %.0f ms\n", slope * 1e3, (small.install - small.mib * slope) * 1e3);
    std::printf("install of 80 MiB / plain write, read back and compare of the same bytes (%.3f s): %.2f (target <= 5)\n",
                floor, large.install / floor);

    // Ours and the reference take turns, so both see the same load; the
    // best of each counts.
    const std::string &buf = fs;
    const double mb = double(buf.size()) / MiB;
    auto race = [](int runs, const std::function<void()> &ours, const std::function<void()> &ref) {
        std::pair<double, double> best{1e30, 1e30};
        for (int i = 0; i < runs; ++i) {
            best.first = std::min(best.first, best_of(1, ours));
            best.second = std::min(best.second, best_of(1, ref));
        }
        return best;
    };
    uint32_t c1 = 0, c2 = 0;
    auto [ours, z] = race(
        9, [&] { c1 = crc32(0, buf.data(), buf.size()); },
        [&] { c2 = uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(buf.data()), uInt(buf.size()))); });
    std::printf("CRC-32 over %.0f MiB: %.0f MiB/s, zlib %.0f MiB/s, ratio (zlib time / ours) %.2f (target >= 1.0)%s\n", mb,
                mb / ours, mb / z, z / ours, c1 == c2 ? "" : " MISMATCH");

    unsigned char d1[16], d2[16];
    auto [md, o] = race(
        9, [&] { md5(reinterpret_cast<const unsigned char *>(buf.data()), buf.size(), d1); },
        [&] {
            unsigned int n = 0;
            EVP_Digest(buf.data(), buf.size(), d2, &n, EVP_md5(), nullptr);
        });
    std::printf("MD5 over %.0f MiB: %.0f MiB/s, OpenSSL %.0f MiB/s, ratio (OpenSSL time / ours) %.2f (target >= 0.9)%s\n",
                mb, mb / md, mb / o, o / md, std::memcmp(d1, d2, 16) == 0 ? "" : " MISMATCH");

    env_deinit();
    nvr_remove_tree(root);
    return c1 == c2 && std::memcmp(d1, d2, 16) == 0 ? 0 : 1;
}

// Timing of an install onto file-backed NAND (16 MiB kernel, 64 MiB root
// file system) against the floor of writing the same bytes to the same
// device files and reading them back with a plain copy and compare; and
// CRC-32 and MD5 throughput against zlib and OpenSSL on the same buffer.
#include "crc32.h"
#include "flash_file.h"
#include "fsutil.h"
#include "fw_env.h"
#include "gen.h"
#include "installer.h"
#include "md5.h"
#include "nvr_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {
using Clock = std::chrono::steady_clock;
double secs(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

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

} // namespace

int main() {
    char tmpl[] = "/tmp/nvr-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    ::setenv("NVR_ROOT", root.c_str(), 1);
    nvr_env_reload();

    const uint32_t MiB = 1 << 20;
    FlashInfo env_geo{FLASH_NOR, 0x40000, 0x10000, 1, 0};
    flashsim_create("/dev/mtd1", env_geo, "env");
    FlashInfo ker_geo{FLASH_NAND, 20 * MiB, 0x20000, 2048, 64}, fs_geo{FLASH_NAND, 72 * MiB, 0x20000, 2048, 64};
    flashsim_create("/dev/mtd4", ker_geo, "ker2");
    flashsim_create("/dev/mtd6", fs_geo, "fs2");
    std::vector<std::string> texts = {
        "bootargs=mem=1024M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs",
        "bootcmd=nand read 0x42000000 ker1 0x400000; bootm 0x42000000",
    };
    std::string dev = gen_env_copy(texts, 1) + gen_env_copy(texts, 0) + std::string(0x20000, '\xFF');
    write_file(nvr_path("/dev/mtd1"), dev);
    nvr_mkdirs(nvr_path("/usr/sbin"));
    nvr_mkdirs(nvr_path("/bin"));
    ::symlink(BENCH_FLASH_ERASE, nvr_path("/usr/sbin/flash_erase").c_str());
    ::symlink("/bin/true", nvr_path("/bin/sync").c_str());
    nvr_mkdirs(nvr_path("/proc/sys/vm"));
    write_file(nvr_path("/proc/sys/vm/drop_caches"), "");
    nvr_mkdirs(nvr_path("/dev/shm"));

    std::string ker = noise(16 * MiB, 1), fs = noise(64 * MiB, 2);
    std::string img = gen_image({{}, {.name = "ker", .data = ker, .version = 0x47090013},
                                  {.name = "fs", .data = fs, .version = 0x47090013}});
    std::string img_path = nvr_path("/dev/shm/updateFM.bin");
    write_file(img_path, img);

    env_init();
    std::fflush(stdout);
    int saved = ::dup(1), null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    auto t0 = Clock::now();
    int rc = UPFW_run_update("/dev/shm/updateFM.bin");
    double install = secs(t0);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    if (rc != 0) {
        std::fprintf(stderr, "install failed: %d\n", rc);
        return 1;
    }
    t0 = Clock::now();
    plain_copy(img_path, nvr_path("/dev/mtd4"), 2048, ker.size());
    plain_copy(img_path, nvr_path("/dev/mtd6"), 2048 + ker.size(), fs.size());
    double floor = secs(t0);
    std::fprintf(stderr, "install 16 MiB + 64 MiB onto file-backed NAND: %.3f s; plain copy and compare: %.3f s; ratio %.2f\n",
                 install, floor, install / floor);

    const std::string &buf = fs;
    const double mb = double(buf.size()) / MiB;
    t0 = Clock::now();
    uint32_t c1 = crc32(0, buf.data(), buf.size());
    double ours = secs(t0);
    t0 = Clock::now();
    uint32_t c2 = uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(buf.data()), uInt(buf.size())));
    double z = secs(t0);
    std::fprintf(stderr, "CRC-32: %.0f MiB/s, zlib %.0f MiB/s, ratio (zlib time / ours) %.2f%s\n", mb / ours, mb / z,
                 z / ours, c1 == c2 ? "" : " MISMATCH");

    unsigned char d1[16], d2[16];
    t0 = Clock::now();
    md5(reinterpret_cast<const unsigned char *>(buf.data()), buf.size(), d1);
    ours = secs(t0);
    unsigned int n = 0;
    t0 = Clock::now();
    EVP_Digest(buf.data(), buf.size(), d2, &n, EVP_md5(), nullptr);
    double o = secs(t0);
    std::fprintf(stderr, "MD5: %.0f MiB/s, OpenSSL %.0f MiB/s, ratio (OpenSSL time / ours) %.2f%s\n", mb / ours,
                 mb / o, o / ours, std::memcmp(d1, d2, 16) == 0 ? "" : " MISMATCH");

    env_deinit();
    nvr_remove_tree(root);
    return 0;
}

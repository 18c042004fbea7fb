// An install of kernel and root file system (a fifth and four fifths of the
// image) onto file-backed NAND at 8 to 256 MiB, against a floor doing the
// same work in one process on the same device files: the image check's one
// CRC pass over the parts, then per part every good block erased as
// flash_erase does, whole pages written, each block read back and its CRC
// taken. Install and floor take turns in every round and are measured in CPU
// time (the machine is shared); the medians of the rounds are printed, and
// the growth of both from 8 to 256 MiB. Then the
// program starts an install makes, and CRC-32 and MD5 throughput against
// zlib and OpenSSL on the same buffer.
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
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t MiB = 1 << 20;
constexpr uint32_t kEraseBlock = 0x20000, kPage = 2048;

double seconds(const std::function<void()> &f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time (user and system) of this process and of the programs it waited
// for: what the work costs, whatever else the machine runs meanwhile.
double cpu_now() {
    double t = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage ru {};
        ::getrusage(who, &ru);
        t += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    }
    return t;
}

double cpu_seconds(const std::function<void()> &f) {
    double t0 = cpu_now();
    f();
    return cpu_now() - t0;
}

double best_of(int runs, const std::function<void()> &f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, seconds(f));
    return best;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "update_install_bench: %s\n", what);
    std::exit(1);
}

void write_file(const std::string &path, const std::string &data) {
    if (nvr_write_file_atomic(path, data) != 0)
        die("cannot write a file");
}

struct Part {
    const char *dev;
    uint64_t offset; // in the image
    uint32_t size, crc;
};

// The floor's image check: one CRC pass over each part, read as the
// installer's verify reads it.
void floor_check(int img, const std::vector<Part> &parts) {
    std::vector<unsigned char> buf(256 * 1024);
    for (const Part &p : parts) {
        uint32_t crc = 0;
        for (uint64_t done = 0; done < p.size;) {
            size_t n = size_t(std::min<uint64_t>(buf.size(), p.size - done));
            if (::pread(img, buf.data(), n, off_t(p.offset + done)) != ssize_t(n))
                die("floor: image read");
            crc = crc32(crc, static_cast<const void *>(buf.data()), n);
            done += n;
        }
        if (crc != p.crc)
            die("floor: image CRC");
    }
}

// The floor's write of one part: every good block erased, the part written
// in whole pages block by block, each block read back and its CRC taken.
void floor_write(int img, const Part &p) {
    auto f = flash_open(p.dev, true);
    FlashInfo fi;
    if (!f || f->info(fi) != 0)
        die("floor: open flash");
    for (uint64_t off = 0; off < fi.size; off += fi.erasesize)
        if (f->is_bad(off) == 0 && f->erase(off, fi.erasesize) != 0)
            die("floor: erase");
    std::vector<unsigned char> in(fi.erasesize), back(fi.erasesize);
    uint32_t crc = 0;
    for (uint64_t done = 0, blk = 0; done < p.size; blk += fi.erasesize) {
        size_t n = size_t(std::min<uint64_t>(fi.erasesize, p.size - done));
        size_t len = (n + fi.writesize - 1) / fi.writesize * fi.writesize;
        if (::pread(img, in.data(), n, off_t(p.offset + done)) != ssize_t(n))
            die("floor: image read");
        std::memset(in.data() + n, 0xFF, len - n);
        for (size_t at = 0; at < len; at += fi.writesize)
            if (f->write(blk + at, in.data() + at, fi.writesize) != ssize_t(fi.writesize))
                die("floor: write");
        if (f->read(blk, back.data(), len) != ssize_t(len))
            die("floor: read back");
        crc = crc32(crc, static_cast<const void *>(back.data()), n);
        done += n;
    }
    if (f->close() != 0 || crc != p.crc)
        die("floor: part CRC");
}

void floor_install(const std::string &img_path, const std::vector<Part> &parts) {
    int img = ::open(img_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (img < 0)
        die("floor: open image");
    floor_check(img, parts);
    for (const Part &p : parts)
        floor_write(img, p);
    ::close(img);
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

// A NAND device with room for `bytes` and one spare block.
void make_nand(const char *dev, uint64_t bytes, const char *name) {
    uint32_t size = uint32_t((bytes + kEraseBlock - 1) / kEraseBlock * kEraseBlock + kEraseBlock);
    if (flashsim_create(dev, FlashInfo{FLASH_NAND, size, kEraseBlock, kPage, 64}, name) != 0)
        die("cannot create flash");
}
} // namespace

int main(int argc, char *argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    char tmpl[] = "/tmp/nvr-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    ::setenv("NVR_ROOT", root.c_str(), 1);
    nvr_env_reload();

    FlashInfo env_geo{FLASH_NOR, 0x40000, 0x10000, 1, 0};
    flashsim_create("/dev/mtd1", env_geo, "env");
    FlashInfo one_block{FLASH_NAND, kEraseBlock, kEraseBlock, kPage, 64};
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

    std::printf("install / same-work floor (kernel + root fs on file-backed NAND, 128 KiB blocks, 2 KiB pages; "
                "CPU time of this process and the programs it runs, medians of %d rounds taking turns)\n",
                rounds);
    struct Size {
        uint32_t mib;
        double install = 0, floor = 0;
    } sizes[] = {{8}, {16}, {32}, {64}, {128}, {256}};
    std::string ker, fs;
    for (Size &s : sizes) {
        ker = noise(s.mib * MiB / 5, 1);
        fs = noise(s.mib * MiB - ker.size(), 2);
        make_nand("/dev/mtd4", ker.size(), "ker2");
        make_nand("/dev/mtd6", fs.size(), "fs2");
        write_file(img_path, gen_image({{}, {.name = "ker", .data = ker, .version = 0x47090013},
                                        {.name = "fs", .data = fs, .version = 0x47090013}}));
        const std::vector<Part> parts = {{"/dev/mtd4", 2048, uint32_t(ker.size()), zcrc(ker)},
                                         {"/dev/mtd6", 2048 + ker.size(), uint32_t(fs.size()), zcrc(fs)}};
        std::vector<double> inst, flo, ratio;
        for (int r = 0; r < rounds; ++r) {
            double a, b;
            if (r % 2) {
                b = cpu_seconds([&] { floor_install(img_path, parts); });
                a = cpu_seconds([&] { install(env_dev); });
            } else {
                a = cpu_seconds([&] { install(env_dev); });
                b = cpu_seconds([&] { floor_install(img_path, parts); });
            }
            inst.push_back(a);
            flo.push_back(b);
            ratio.push_back(a / b);
        }
        s.install = median(inst);
        s.floor = median(flo);
        std::printf("%4u MiB: install %.3f s, floor %.3f s, install / floor %.2f%s\n", s.mib, s.install, s.floor,
                    median(ratio), s.mib == 256 ? " (target <= 1.2)" : "");
        std::fflush(stdout);
    }
    const Size &small = sizes[0], &large = sizes[std::size(sizes) - 1];
    double di = (large.install - small.install) / (large.mib - small.mib),
           df = (large.floor - small.floor) / (large.mib - small.mib);
    std::printf("growth 8 -> 256 MiB: install %.3f ms per MiB, floor %.3f ms per MiB, install / floor %.2f; "
                "fixed part of the install %.0f ms (target: the same growth)\n",
                di * 1e3, df * 1e3, di / df, (small.install - small.mib * di) * 1e3);

    // An install of two parts starts `sync` six times (around each part and
    // after each record) and flash_erase twice.
    double starts = best_of(5, [] {
        for (int i = 0; i < 6; ++i)
            nvr_run({"sync"});
        for (int i = 0; i < 2; ++i)
            nvr_run_ok({"/usr/sbin/flash_erase", "/dev/mtd9", "0", "0"});
    });
    std::printf("program starts of one install (6 sync, 2 flash_erase of one block): %.1f ms\n", starts * 1e3);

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

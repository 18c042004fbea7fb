/*
 * Reads, checks, unpacks and builds firmware images laid out as upfw_image.h describes. Readers go
 * through open_image, which opens a recorder path, requires a regular file of at least 2048 bytes
 * and parses its header. Listing prints that header, verifying recomputes the CRC-32 of each named
 * present part, and analysing copies chosen parts out through image_extract_part. Each part read
 * by verifying or analysing is first bounds-checked against the file size. The builder pads each
 * part file to a multiple of 2048 bytes, fills the header from the padded sizes, the CRCs and the
 * fixed tables, then writes the header and appends the parts in index order.
 */
#include "upfw_image.h"

#include "crc32.h"
#include "fd_owner.h"
#include "nvr_path.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Per-part tables indexed by UpfwIndex: the builder copies name, version, flag and address into
// each entry, and out_upfw_name gives the extraction targets of analysis mode 1.
const char *const img_name[UPFW_PARTS] = {"bld", "ker", "fs", "cmd", "jpg", "bld2", "tool"};
const char *const out_upfw_name[UPFW_PARTS] = {"/dev/shm/bld.bin",  "/dev/shm/ker.bin",  "/dev/shm/ubifs.bin",
                                               "/dev/shm/update",   "/dev/shm/boot.jpg", "/dev/shm/bld2.bin",
                                               "/dev/shm/tool.bin"};
const uint32_t ver_hex[UPFW_PARTS] = {0x0701021B, 0x0701000D, 0x47090013, 0x00010001,
                                      0x07010002, 0x0701031B, 0x00000100};
const uint32_t load_flag[UPFW_PARTS] = {0, 0, 1, 1, 1, 0, 1};
const uint32_t load_addr[UPFW_PARTS] = {0, 0, 0, 0, 0, 0, 0};
// An empty path means no such part, so UPFW_creat_img leaves the tool entry all zero.
const char *const img_file[UPFW_PARTS] = {"/tmp/upfw/uboot_2048M", "/tmp/upfw/uImage", "/tmp/upfw/ubifs",
                                          "/tmp/upfw/update",      "/tmp/upfw/boot.jpg", "/tmp/upfw/uboot_4096M",
                                          ""};
const char *const upfw_build_output = "/tmp/upfw/upfw.bin";

namespace {
constexpr uint32_t kBuildDate = 0x07E80716; // 2024/7/22
constexpr char kBuildVersion[] = "9.0.19-r3";
// Buffer size for extraction and whole-file CRC; verification uses kVerifyChunk instead.
constexpr size_t kChunk = 1024;

void print_version(uint32_t v, FILE *out) {
    std::fprintf(out, "version = %d.%d.%d.%d\n", int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
}

// Year from the upper 16 bits, then the month and day bytes.
void print_date(uint32_t d, FILE *out) {
    std::fprintf(out, "date    = %d/%d/%d\n", int(d >> 16), int(d >> 8 & 0xFF), int(d & 0xFF));
}

// Compares the name bounded by its 52 bytes, so an unterminated name still compares without
// overrun.
bool name_is(const upfw_part &p, std::string_view n) { return upfw_part_name(p) == n; }

// Opens the image and reads its header; the file's size goes to *size.
int open_image(const char *path, Fd &fd, upfw_header &h, uint64_t &size) {
    // The path is a recorder path mapped to the host by nvr_path; on each failure the descriptor,
    // if opened, stays in `fd` for the caller.
    std::string host = nvr_path(path);
    fd.fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) {
        std::perror("open output imager");
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        std::perror("fstat output imager");
        return -1;
    }
    // A header needs 2048 bytes; the size kept here bounds every later part read.
    if (!S_ISREG(st.st_mode) || st.st_size < off_t(UPFW_HEADER_SIZE)) {
        std::fprintf(stderr, "Bad size: \"%s\" is no valid image\n", path);
        return -1;
    }
    size = uint64_t(st.st_size);
    unsigned char buf[UPFW_HEADER_SIZE];
    if (::pread(fd.fd, buf, sizeof buf, 0) != ssize_t(sizeof buf)) {
        std::perror("read output imager");
        return -1;
    }
    return upfw_header_parse(buf, sizeof buf, h);
}

// The whole image passes through here on every verify: large reads.
constexpr size_t kVerifyChunk = 256 * 1024;

int part_crc(int fd, const upfw_part &p, uint32_t &crc) {
    // The buffer is at most 256 KiB and never zero-sized; a part of size 0 reads nothing and
    // yields CRC 0.
    std::vector<unsigned char> buf(std::min<uint64_t>(kVerifyChunk, std::max<uint32_t>(p.size, 1)));
    crc = 0;
    // pread at the part's offset leaves the file position unused; a short read, as from a file
    // that shrank, fails the part.
    for (uint64_t done = 0; done < p.size;) {
        size_t n = size_t(std::min<uint64_t>(buf.size(), p.size - done));
        if (::pread(fd, buf.data(), n, off_t(uint64_t(p.offset) + done)) != ssize_t(n)) {
            std::perror("read output imager");
            return -1;
        }
        crc = crc32(crc, buf.data(), n);
        done += n;
    }
    return 0;
}
} // namespace

std::string_view upfw_part_name(const upfw_part &p) { return {p.name, ::strnlen(p.name, UPFW_NAME_SIZE)}; }

int upfw_header_parse(const void *bytes, size_t len, upfw_header &out) {
    if (!bytes || len < UPFW_HEADER_SIZE)
        return -1;
    // The name, time and version arrays are bytes and need no swapping; only the seven 32-bit
    // fields of each entry are swapped on a big-endian host.
    std::memcpy(&out, bytes, UPFW_HEADER_SIZE);
    if constexpr (std::endian::native == std::endian::big) {
        for (upfw_part &p : out.part)
            for (uint32_t *w : {&p.offset, &p.size, &p.version, &p.addr, &p.flag, &p.date, &p.crc})
                *w = __builtin_bswap32(*w);
    }
    return 0;
}

void upfw_header_print(const upfw_header &h, FILE *out) {
    std::fputs("Image info: \n", out);
    for (const upfw_part &p : h.part) {
        std::string_view n = upfw_part_name(p);
        // Unnamed entries are not listed; named ones without offset or size show only their
        // version.
        if (n.empty())
            continue;
        std::fprintf(out, "%.*s: \n", int(n.size()), n.data());
        if (upfw_part_present(p)) {
            std::fprintf(out, "offset  = 0x%08X\n", p.offset);
            // Whole KiB rounded down: a 5000-byte part shows as 4 K.
            std::fprintf(out, "size    = %d K\n", int(p.size >> 10));
            std::fprintf(out, "addr    = 0x%08X\n", p.addr);
            std::fprintf(out, "flag    = 0x%08X\n", p.flag);
            print_date(p.date, out);
            std::fprintf(out, "crc32   = 0x%08X\n", p.crc);
        }
        print_version(p.version, out);
    }
}

int image_get_header_info(const char *path, upfw_header *header) {
    if (!path) {
        std::fprintf(stderr, "Please input datafile\n");
        return -1;
    }
    if (!header)
        return -1;
    Fd fd;
    uint64_t size = 0;
    // Reads and parses the header only; no part is bounds-checked or CRC-checked.
    return open_image(path, fd, *header, size);
}

int UPFW_list_intfo(const char *path) {
    upfw_header h;
    if (image_get_header_info(path, &h) != 0)
        return -1;
    upfw_header_print(h, stdout);
    return 0;
}

int UPFW_verify(const char *path, int) {
    if (!path) {
        std::fprintf(stderr, "Please input datafile\n");
        return -1;
    }
    Fd fd;
    upfw_header h;
    uint64_t size = 0;
    if (open_image(path, fd, h, size) != 0)
        return -1;
    // Stops at the first part that is out of bounds, unreadable or has a wrong CRC; unnamed
    // entries are skipped even when they hold data, and an image with no present part passes.
    for (const upfw_part &p : h.part) {
        std::string_view n = upfw_part_name(p);
        if (n.empty() || !upfw_part_present(p))
            continue;
        std::printf("%.*s: \n", int(n.size()), n.data());
        std::printf("offset  = 0x%08X\n", p.offset);
        std::printf("size    = 0x%08X (%d K)\n", p.size, int(p.size >> 10));
        std::printf("addr    = 0x%08X\n", p.addr);
        std::printf("flag    = 0x%08X\n", p.flag);
        print_date(p.date, stdout);
        std::printf("crc32   = 0x%08X\n", p.crc);
        print_version(p.version, stdout);
        // Checked in 64-bit so that offset plus size cannot wrap before part_crc reads.
        if (!upfw_part_in_file(p, size)) {
            std::fprintf(stderr, "read output imager: part %.*s beyond the end of the image\n", int(n.size()),
                         n.data());
            return -1;
        }
        uint32_t crc = 0;
        if (part_crc(fd.fd, p, crc) != 0)
            return -1;
        if (check_img_crc(p.crc, crc) != 0) {
            std::fprintf(stderr, "check_img_crc %.*s failed\n", int(n.size()), n.data());
            return -1;
        }
    }
    return 0;
}

// 0 when equal, -1 otherwise; callers treat any non-zero result as failure.
int check_img_crc(uint32_t stored, uint32_t computed) { return stored == computed ? 0 : -1; }

int image_extract_part(int image_fd, const char *out_path, uint32_t offset, uint32_t size, uint32_t expect_crc,
                       unsigned mode) {
    std::string target = nvr_path(out_path);
    // The temporary file sits beside the target, so the final rename stays within one filesystem
    // and replaces the target in one step.
    std::string tmp = target + ".XXXXXX";
    int out = ::mkostemp(tmp.data(), O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        std::perror("open output imager");
        return -1;
    }
    // Each failure before the rename closes and removes the temporary file, leaving any old target
    // untouched.
    auto fail = [&] {
        ::close(out);
        ::unlink(tmp.c_str());
        return -1;
    };
    unsigned char buf[kChunk];
    uint32_t crc = 0;
    // The CRC covers the bytes as written, so the target appears only when the copied content
    // matches the header.
    for (uint64_t done = 0; done < size;) {
        size_t n = size_t(std::min<uint64_t>(kChunk, size - done));
        ssize_t r = ::pread(image_fd, buf, n, off_t(uint64_t(offset) + done));
        if (r != ssize_t(n)) {
            std::perror("read input imager");
            return fail();
        }
        if (::write(out, buf, n) != ssize_t(n)) {
            std::perror("write output imager");
            return fail();
        }
        crc = crc32(crc, buf, n);
        done += n;
    }
    if (check_img_crc(expect_crc, crc) != 0) {
        std::fprintf(stderr, "check_img_crc %s failed\n", out_path);
        return fail();
    }
    // Mode and fsync come before the rename, so the renamed file is complete and carries its final
    // permissions.
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        std::perror("write output imager");
        return fail();
    }
    if (::close(out) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0) {
        std::perror("write output imager");
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int UPFW_analysis_img(const char *path, int mode) {
    if (!path) {
        std::fprintf(stderr, "Please input datafile\n");
        return -1;
    }
    std::printf("==============name %s=\n", path);
    Fd fd;
    upfw_header h;
    uint64_t size = 0;
    if (open_image(path, fd, h, size) != 0)
        return -1;
    for (int i = 0; i < UPFW_PARTS; ++i) {
        const upfw_part &p = h.part[i];
        if (!upfw_part_present(p))
            continue;
        const char *out = nullptr;
        unsigned perm = 0644;
        // Mode 1 takes each present part up to cmd (bld, ker, fs, cmd) to its fixed target with
        // 0644; mode 0 takes only the entry named "cmd", at whatever index, with 0755; other modes
        // extract nothing and return 0.
        if (mode == 1 && i <= UPFW_CMD) {
            out = out_upfw_name[i];
        } else if (mode == 0 && name_is(p, "cmd")) {
            out = "/dev/shm/update";
            perm = 0755;
        }
        if (!out)
            continue;
        std::printf("Create file: %s \n", out);
        // Bounds check before any copy; extraction stops at the first failure, and parts already
        // written stay in place.
        if (!upfw_part_in_file(p, size)) {
            std::fprintf(stderr, "read input imager: part beyond the end of the image\n");
            std::fprintf(stderr, "write %s faild\n", out);
            return -1;
        }
        if (image_extract_part(fd.fd, out, p.offset, p.size, p.crc, perm) != 0) {
            std::fprintf(stderr, "write %s faild\n", out);
            return -1;
        }
    }
    return 0;
}

long long image_file_size(const char *path) {
    struct stat st {};
    // stat follows symbolic links; -1 for a null path or a failed stat.
    if (!path || ::stat(nvr_path(path).c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

int image_pad_part(const char *path) {
    Fd fd;
    fd.fd = ::open(nvr_path(path).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd.fd < 0) {
        std::perror("open pc_file_name");
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::perror("fstat pc_file_name");
        return -1;
    }
    // Appends 0xFF up to the next multiple of 2048: a 5000-byte file has rest 904 and gains 1144
    // bytes to reach 6144; an empty file or an exact multiple is left as is. The part file itself
    // is changed.
    size_t rest = size_t(st.st_size % off_t(UPFW_HEADER_SIZE));
    if (rest == 0)
        return 0;
    std::vector<unsigned char> ff(UPFW_HEADER_SIZE - rest, 0xFF);
    if (::pwrite(fd.fd, ff.data(), ff.size(), st.st_size) != ssize_t(ff.size())) {
        std::perror("write pc_file_name");
        return -1;
    }
    return 0;
}

int image_file_crc(const char *path, uint32_t *crc) {
    if (!crc)
        return -1;
    Fd fd;
    fd.fd = ::open(nvr_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) {
        std::perror("open");
        return -1;
    }
    unsigned char buf[kChunk];
    uint32_t c = 0;
    // Reads to end of file; on a read error the CRC so far is still stored, but -1 is returned.
    for (;;) {
        ssize_t r = ::read(fd.fd, buf, sizeof buf);
        if (r < 0) {
            std::perror("read datafile failed");
            *crc = c;
            return -1;
        }
        if (r == 0)
            break;
        c = crc32(c, buf, size_t(r));
    }
    *crc = c;
    return 0;
}

int image_copy_data(int image_fd, const char *part_path) {
    Fd fd;
    fd.fd = ::open(nvr_path(part_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) {
        std::perror("open datafile");
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        std::perror("fstat datafile");
        return -1;
    }
    // An empty part writes nothing; mmap with zero length would fail.
    if (st.st_size == 0)
        return 0;
    void *m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (m == MAP_FAILED) {
        std::perror("mmap datafile");
        return -1;
    }
    const char *p = static_cast<const char *>(m);
    size_t left = size_t(st.st_size);
    int rc = 0;
    // write may take fewer bytes than asked, so it resumes where it stopped; an interrupted write
    // is retried, and a zero or failed write ends with -1.
    while (left) {
        ssize_t w = ::write(image_fd, p, left);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            std::perror("write output imager");
            rc = -1;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    ::munmap(m, size_t(st.st_size));
    return rc;
}

int UPFW_creat_img_from(const std::string files[UPFW_PARTS], const std::string &output) {
    upfw_header h;
    std::memset(&h, 0, sizeof h);
    // Parts follow the header in index order, and padding keeps every offset a multiple of 2048:
    // parts of 4096 and 6144 bytes get offsets 2048 and 6144, and the next would start at 12288.
    uint64_t offset = UPFW_HEADER_SIZE;
    for (int i = 0; i < UPFW_PARTS; ++i) {
        if (files[i].empty())
            continue;
        const char *f = files[i].c_str();
        // Padding comes first, so the size and CRC read next cover the padded file that will be
        // copied.
        if (image_pad_part(f) != 0)
            return -1;
        long long size = image_file_size(f);
        uint32_t crc = 0;
        // Offsets and sizes are 32-bit fields, so an image whose parts would end past UINT32_MAX
        // is refused before anything is written.
        if (size < 0 || offset + uint64_t(size) > UINT32_MAX || image_file_crc(f, &crc) != 0)
            return -1;
        upfw_part &p = h.part[i];
        p.offset = uint32_t(offset);
        p.size = uint32_t(size);
        offset += uint64_t(size);
        p.flag = load_flag[i];
        p.addr = load_addr[i];
        p.date = kBuildDate;
        p.crc = crc;
        p.version = ver_hex[i];
        std::snprintf(p.name, sizeof p.name, "%s", img_name[i]);
    }
    // The creation time is local time; the builder's version goes into the header's version text.
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    std::strftime(h.time, sizeof h.time, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(h.version, sizeof h.version, "%s", kBuildVersion);

    upfw_header le = h;
    if constexpr (std::endian::native == std::endian::big)
        upfw_header_parse(&h, sizeof h, le); // the swap is its own inverse
    Fd out;
    out.fd = ::open(nvr_path(output).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out.fd < 0) {
        std::perror(output.c_str());
        return -1;
    }
    if (::write(out.fd, &le, sizeof le) != ssize_t(sizeof le)) {
        std::perror("write output imager");
        return -1;
    }
    std::puts("Copy data to image!!!");
    // Same order and same skips as the header loop, so each part lands at the offset recorded for
    // it.
    for (int i = 0; i < UPFW_PARTS; ++i) {
        if (files[i].empty())
            continue;
        if (image_copy_data(out.fd, files[i].c_str()) != 0 || ::fsync(out.fd) != 0) {
            std::printf("   Copy %s: %s failed!\n", img_name[i], files[i].c_str());
            std::printf("image_copy_data faild.\n");
            return -1;
        }
    }
    // The descriptor is taken out of `out` so that its close result can be checked here.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) {
        std::printf("close output imager\n");
        return -1;
    }
    return 0;
}

int UPFW_creat_img() {
    // Builds from the fixed img_file paths into upfw_build_output.
    std::string files[UPFW_PARTS];
    for (int i = 0; i < UPFW_PARTS; ++i)
        files[i] = img_file[i];
    return UPFW_creat_img_from(files, upfw_build_output);
}

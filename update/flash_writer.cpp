/*
 * Writes one image part into its MTD partition. Only after the bytes read back from flash match
 * the image, and their CRC-32 equals the header's, is the partition's record updated through
 * record_part. The SPI NOR writer erases the erase blocks that cover the part, writes it in
 * SPI_CHUNK pieces, then makes a second pass comparing image and flash chunk by chunk. The NAND
 * writer erases the partition, then walks erase blocks: it skips bad ones, writes page by page and
 * reads back. A block that differs is marked bad, and its bytes are written again into the next
 * good block.
 */
#include "flash_writer.h"

#include "crc32.h"
#include "fd_owner.h"
#include "flash.h"
#include "nvr_path.h"
#include "ptb.h"
#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
struct Geometry {
    uint32_t oob, page;
};
// Accepted (OOB size, page size) pairs; a NAND whose oobsize and writesize match none of them is
// refused.
constexpr Geometry kNandGeometries[] = {{16, 512}, {8, 256}, {64, 2048}, {128, 2048}};
// With 1, the NAND writer's unit is exactly one erase block.
constexpr uint32_t kBlockAlign = 1;

int open_image(const char *image) {
    return ::open(nvr_path(image).c_str(), O_RDONLY | O_CLOEXEC);
}

// pread until `len` bytes or the end of the file.
ssize_t read_full(int fd, void *buf, size_t len, uint64_t off) {
    // Returns the bytes gathered before an error when there are any, and -1 only when nothing was
    // read. A count below len therefore means end of file or a later error. EINTR is retried.
    size_t done = 0;
    while (done < len) {
        ssize_t r = ::pread(fd, static_cast<char *>(buf) + done, len - done, off_t(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return done ? ssize_t(done) : -1;
        if (r == 0)
            break;
        done += size_t(r);
    }
    return ssize_t(done);
}

// Records size, version and date of the written part in its partition's
// record.
int record_part(const install_item *item, const char *get_failed, const char *set_failed) {
    // The loop never breaks, so if two names in g_part_str match, the last index wins; names
    // compare over at most 32 bytes.
    int idx = -1;
    for (int i = 0; i < PTB_PARTS; ++i)
        if (std::strncmp(item->name, g_part_str[i], sizeof item->name) == 0)
            idx = i;
    if (idx < 0) {
        std::fprintf(stderr, "Not valid image, exit without update ptb!\n");
        return -1;
    }
    ptb_table t;
    if (get_env_mtd_table(&t) != 0) {
        std::fputs(get_failed, stderr);
        return -1;
    }
    // A copy of the stored record is changed, so fields not set here keep their values from the
    // table.
    ptb_record rec = t.rec[idx];
    rec.size = item->size;
    rec.version = item->version;
    rec.date = item->date;
    if (set_env_partition(&rec) != 0) {
        std::fputs(set_failed, stderr);
        return -1;
    }
    // After the record is stored, sync flushes it before success is reported.
    nvr_run({"sync"});
    return 0;
}

int crc_mismatch(const install_item *item, uint32_t crc) {
    if (crc == item->crc)
        return 0;
    std::fprintf(stderr, "%.32s: written data CRC 0x%08x, image header CRC 0x%08x\n", item->name, crc, item->crc);
    return -1;
}

} // namespace

// A size of 0 is raised to 1, so calloc is never asked for zero bytes and null only means no
// memory.
void *xzalloc(size_t size) { return std::calloc(1, size ? size : 1); }

uint32_t nand_page_crc(const void *buf, size_t len) {
    // Table-driven reflected CRC: the register starts at all ones, each byte indexes crc32_tab
    // with the low 8 bits of crc XOR byte, and the result is inverted.
    uint32_t crc = 0xFFFFFFFFu;
    const auto *p = static_cast<const unsigned char *>(buf);
    for (size_t i = 0; i < len; ++i)
        crc = crc32_tab[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int clean_memory_and_sync() {
    Fd fd;
    fd.fd = ::open(nvr_path("/proc/sys/vm/drop_caches").c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // Writing "3" to drop_caches asks the Linux kernel to drop the page cache plus dentries and
    // inodes; a short write counts as failure.
    if (fd.fd < 0 || ::write(fd.fd, "3\n", 2) != 2) {
        std::fprintf(stderr, "clean memory error!\n");
        return -1;
    }
    nvr_run({"sync"});
    return 0;
}

int spi_flash_write_file(const char *image, const install_item *item) {
    if (!image || !item)
        return -1;
    auto f = flash_open(item->dev, true);
    FlashInfo fi;
    if (!f || f->info(fi) != 0 || fi.erasesize == 0) {
        std::fprintf(stderr, "This doesn't seem to be a valid MTD flash device! \n");
        return -1;
    }
    Fd img;
    img.fd = open_image(image);
    if (img.fd < 0) {
        std::fprintf(stderr, "Open image failed ! \n");
        return -1;
    }
    if (item->size > fi.size) {
        std::fprintf(stderr, "The image length > mtd size ! ");
        return -1;
    }
    // The erase covers whole erase blocks: size 0x12345 with erasesize 0x10000 gives 0x20000. A
    // size of 0 erases nothing.
    uint64_t erase_len = (uint64_t(item->size) + fi.erasesize - 1) / fi.erasesize * fi.erasesize;
    if (erase_len && f->erase(0, erase_len) != 0) {
        std::fprintf(stderr, "Fail erasing blocks from 0x%.8x-0x%.8x on %s \n", 0u, unsigned(erase_len), item->dev);
        return -1;
    }
    // During verification, a holds image bytes and b the flash bytes read at the same offset.
    std::vector<unsigned char> a(SPI_CHUNK), b(SPI_CHUNK);
    uint64_t written = 0, checked = 0;
    while (written < item->size) {
        size_t n = size_t(std::min<uint64_t>(SPI_CHUNK, item->size - written));
        // The part is a slice of the image file that starts at item->offset; flash offset
        // `written` maps to image offset item->offset + written.
        ssize_t r = read_full(img.fd, a.data(), n, uint64_t(item->offset) + written);
        if (r != ssize_t(n)) {
            std::fprintf(stderr, "Read image count error, result = [0x%x] ! \n", unsigned(r));
            break;
        }
        ssize_t w = f->write(written, a.data(), n);
        if (w != ssize_t(n)) {
            std::fprintf(stderr, "Write image count error, reault = [0x%x] ! \n", unsigned(w));
            break;
        }
        written += n;
    }
    uint32_t crc = 0;
    // Verification runs only after a complete write pass. The CRC, seeded with 0, is taken over
    // the bytes read back from flash, not over the image.
    if (written == item->size) {
        while (checked < item->size) {
            size_t n = size_t(std::min<uint64_t>(SPI_CHUNK, item->size - checked));
            ssize_t r = read_full(img.fd, a.data(), n, uint64_t(item->offset) + checked);
            if (r != ssize_t(n)) {
                std::fprintf(stderr, " Verify that flash, read image count error, result = [0x%x] ! \n", unsigned(r));
                break;
            }
            r = f->read(checked, b.data(), n);
            if (r != ssize_t(n)) {
                std::fprintf(stderr, " Verify that flash, write image count error, result = [0x%x] ! \n",
                             unsigned(r));
                break;
            }
            if (std::memcmp(a.data(), b.data(), n) != 0) {
                std::fprintf(stderr, "File does not seem to match flash data. ");
                break;
            }
            crc = crc32(crc, b.data(), n);
            checked += n;
        }
    }
    // A close that fails may have lost what was still on its way to the flash.
    const int closed = f->close();
    // An incomplete write or verification is reported before a failed close, and either one stops
    // the record from being updated.
    if (written != item->size || checked != item->size) {
        std::fprintf(stderr, "Data was only partially written due to error\n");
        return -1;
    }
    if (closed != 0) {
        std::perror("close flash");
        return -1;
    }
    // The read-back CRC must equal the header's item->crc before the partition table is touched.
    if (crc_mismatch(item, crc) != 0)
        return -1;
    return record_part(item, "flprog_get_part_table faild!\n", "flprog_set_part_table faild!\n");
}

// Each erase block is written page by page straight from the image bytes it
// takes, then read back once: the read-back is compared with those bytes
// (a difference marks the block bad, and its bytes go again into the next
// good block) and adds to the part's CRC, which must equal the header's.
int nand_flash_write_file(const char *image, const install_item *item) {
    if (!image || !item)
        return -1;
    auto f = flash_open(item->dev, true);
    if (!f) {
        std::perror("open flash");
        return -1;
    }
    FlashInfo fi;
    if (f->info(fi) != 0) {
        std::perror("MEMGETINFO");
        return -1;
    }
    // Requires a NAND type, a nonzero erase size that is a whole number of pages, and a geometry
    // from kNandGeometries.
    bool known = fi.type == FLASH_NAND && fi.erasesize && fi.erasesize % fi.writesize == 0 &&
        std::any_of(std::begin(kNandGeometries), std::end(kNandGeometries),
                    [&](const Geometry &g) { return g.oob == fi.oobsize && g.page == fi.writesize; });
    if (!known) {
        std::fprintf(stderr, "Unknown flash (not normal NAND)\n");
        return -1;
    }
    const uint32_t page = fi.writesize;
    const uint64_t eb = uint64_t(fi.erasesize) * kBlockAlign;
    std::vector<unsigned char> in, back;
    try {
        // Both buffers hold one erase block. in keeps the image bytes until they are stored, and
        // back receives the read-back.
        in.resize(size_t(eb));
        back.resize(size_t(eb));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "Not enough memory for the NAND writer\n");
        return -1;
    }

    Fd img;
    img.fd = open_image(image);
    if (img.fd < 0) {
        std::perror("open input file");
        return -1;
    }
    // Unless pad is set, the part must be a whole number of pages.
    if (!item->pad && item->size % page) {
        std::fprintf(stderr, "Input file is not page aligned\n");
        return -1;
    }
    // Space needed is rounded up to pages: size 1000 with page 512 needs 1024.
    uint64_t need = (uint64_t(item->size) + page - 1) / page * page;
    if (fi.size < need) {
        std::fprintf(stderr, "Image %d bytes, NAND page %d bytes, OOB area %u bytes, device size %u bytes\n",
                     int(item->size), int(page), fi.oobsize, fi.size);
        std::perror("Input file does not fit into device");
        return -1;
    }
    // The partition is erased by the external flash_erase tool before any block is written; a
    // nonzero result stops the update.
    if (nvr_run_ok({"/usr/sbin/flash_erase", item->dev, "0", "0"}) != 0) {
        std::fprintf(stderr, "Fail on erase mtd device!\n");
        return -1;
    }

    // loaded is the part offset whose bytes are in `in`, UINT64_MAX meaning none. After a block is
    // marked bad, the same bytes are retried in the next block without reading the image again.
    // pos is the flash offset of the next block to try.
    uint64_t in_off = 0, loaded = UINT64_MAX, pos = 0;
    uint32_t crc = 0;
    while (in_off < item->size && pos < fi.size) {
        const uint64_t blk = pos;
        // pos moves on before any check, so every continue (bad block, failed compare) goes to the
        // next erase block.
        pos += eb;
        int bad = f->is_bad(blk);
        if (bad < 0) {
            std::perror("ioctl(MEMGETBADBLOCK)");
            return -1;
        }
        if (bad) {
            std::printf("Bad block at %x, %u block(s) from %x will be skipped\n", unsigned(blk), kBlockAlign,
                        unsigned(blk));
            continue;
        }
        // n is the part's bytes for this block, and len rounds it up to pages: a last 700 bytes on
        // 512-byte pages give len 1024.
        const size_t n = size_t(std::min<uint64_t>(eb, item->size - in_off));
        const size_t len = (n + page - 1) / page * page;
        if (loaded != in_off) {
            ssize_t r = read_full(img.fd, in.data(), n, uint64_t(item->offset) + in_off);
            if (r == 0) {
                std::fprintf(stderr, "read file return 0 size!\n");
                return -1;
            }
            if (r != ssize_t(n)) {
                std::perror("File I/O error on input file");
                return -1;
            }
            // Bytes n..len-1 become 0xFF, the padding of a short last page (700..1023 in that
            // example).
            std::memset(in.data() + n, 0xFF, len - n);
            loaded = in_off;
        }
        for (size_t at = 0; at < len; at += page)
            if (f->write(blk + at, in.data() + at, page) != ssize_t(page)) {
                std::perror("pwrite");
                return -1;
            }
        if (f->read(blk, back.data(), len) != ssize_t(len)) {
            std::perror("pread");
            return -1;
        }
        // On a difference the block is marked bad and in_off stays put, so the same bytes go to
        // the next good block.
        if (std::memcmp(in.data(), back.data(), len) != 0) {
            if (f->mark_bad(blk) != 0) {
                std::perror("ioctl(MEMSETBADBLOCK)");
                return -1;
            }
            std::printf("set Bad block at %x !\n", unsigned(blk));
            continue;
        }
        // The CRC takes only the n part bytes, not the 0xFF padding.
        crc = crc32(crc, back.data(), n);
        in_off += n;
    }
    // The loop also stops at the device end, so running out of good blocks leaves in_off short and
    // ends here.
    if (in_off < item->size) {
        std::fprintf(stderr, "Data was only partially written due to error\n");
        return -1;
    }
    if (f->close() != 0) {
        std::perror("close flash");
        return -1;
    }
    std::printf("image_length = 0x%08x\n", item->size);
    std::printf("image_crc = 0x%08x\n", crc);
    if (crc_mismatch(item, crc) != 0)
        return -1;
    return record_part(item, "get_env_mtd_table faild!\n", "set_env_partition faild!\n");
}

/*
 * Keeps the boot environment in two redundant copies on flash and serves reads and changes from
 * one copy held in memory. env_init reads both copies and picks one: a copy with a good CRC, the
 * newer flag when both are good, or defaults when neither is. Changes are made on a duplicate of
 * the loaded image and then saved. The other copy is written first with the flag raised by one,
 * then the current copy with it raised again, so the current copy carries the newest flag. The hs_
 * and kx_ calls need a successful env_init; fw_ calls run env_init themselves.
 * env_keep_changes_in_memory stops every later save.
 */
#include "fw_env.h"

#include "env_image.h"
#include "flash.h"
#include "nvr_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {
struct EnvCopy {
    const char *dev;
    uint64_t offset;
    uint32_t size;
    uint32_t sector_size;
    uint32_t sectors;
};
// Both copies sit on one device, one 64 KiB erase block each: copy 0 at 0, copy 1 at 0x10000.
constexpr EnvCopy kCopies[2] = {
    {"/dev/mtd1", 0, 0x10000, 0x10000, 1},
    {"/dev/mtd1", 0x10000, 0x10000, 0x10000, 1},
};

struct EnvState {
    std::unique_ptr<EnvImage> img;
    // Index in kCopies of the copy loaded into img; -1 before env_init succeeds.
    int current = -1;
    // Flash type per copy. When one copy could not be typed, env_init takes the other copy's type.
    uint8_t type[2] = {0, 0};
};
EnvState g_fw_env;
bool g_changes_in_memory = false; // see env_keep_changes_in_memory

int flash_type(Flash &f, const char *dev, uint8_t &type) {
    FlashInfo fi;
    if (f.info(fi) != 0) {
        std::fprintf(stderr, "Cannot get MTD information for %s\n", dev);
        return -1;
    }
    if (fi.type != FLASH_NOR && fi.type != FLASH_NAND) {
        std::fprintf(stderr, "Unsupported flash type %u\n", unsigned(fi.type));
        return -1;
    }
    type = fi.type;
    return 0;
}

// 1 when the block at `blockstart` is bad (blockstart then names the next
// one), 0 when it is good; -1, said on stderr, when its mark cannot be read.
int skip_bad_block(Flash &f, uint64_t &blockstart, uint64_t blocklen) {
    const int bad = f.is_bad(blockstart);
    if (bad < 0) {
        std::fprintf(stderr, "Cannot read bad block mark: %s\n", std::strerror(errno));
        return -1;
    }
    if (bad)
        blockstart += blocklen;
    return bad ? 1 : 0;
}

int read_copy(const EnvCopy &c, uint8_t &type, unsigned char *buf) {
    auto f = flash_open(c.dev, false);
    if (!f) {
        std::fprintf(stderr, "Can't open %s: %s\n", c.dev, std::strerror(errno));
        return -1;
    }
    if (flash_type(*f, c.dev, type) != 0)
        return -1;
    // NOR is read in one call. NAND walks the copy's block range and skips bad blocks, so the data
    // may sit further along.
    if (type == FLASH_NOR) {
        if (f->read(c.offset, buf, c.size) != ssize_t(c.size)) {
            std::fprintf(stderr, "Read error on %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
        return 0;
    }
    const uint64_t blocklen = c.sector_size;
    // blockstart rounds the offset down to a block, seek is the offset inside it, and top ends the
    // range of `sectors` blocks. For copy 1: blockstart 0x10000, seek 0, top 0x20000.
    uint64_t blockstart = c.offset / blocklen * blocklen;
    const uint64_t top = blockstart + uint64_t(c.sectors) * blocklen;
    uint64_t seek = c.offset - blockstart;
    size_t done = 0;
    while (done < c.size) {
        // Fails as soon as the next block would pass top, for example when bad blocks have used up
        // the range.
        if (blockstart + blocklen > top) {
            std::fprintf(stderr, "Too few good blocks within range\n");
            return -1;
        }
        const int bad = skip_bad_block(*f, blockstart, blocklen);
        if (bad < 0)
            return -1;
        if (bad)
            continue;
        size_t n = size_t(std::min<uint64_t>(blocklen - seek, c.size - done));
        if (f->read(blockstart + seek, buf + done, n) != ssize_t(n)) {
            std::fprintf(stderr, "Read error on %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
        done += n;
        // Only the first block starts at seek; later blocks are read from their start.
        seek = 0;
        blockstart += blocklen;
    }
    return 0;
}

int write_copy(Flash &f, const EnvCopy &c, uint8_t type, const unsigned char *data) {
    const uint64_t blocklen = c.sector_size;
    uint64_t blockstart = c.offset / blocklen * blocklen;
    const uint64_t top = blockstart + uint64_t(c.sectors) * blocklen;
    const uint64_t seek = c.offset - blockstart;
    // total covers seek..seek+size in whole blocks. With kCopies it equals size, so data is
    // written directly and nothing is merged.
    const uint64_t total = (seek + c.size + blocklen - 1) / blocklen * blocklen;

    // Data that does not cover whole blocks keeps the rest of those blocks.
    std::vector<unsigned char> merged;
    const unsigned char *src = data;
    if (total != c.size) {
        try {
            merged.resize(size_t(total));
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "Cannot malloc %u bytes: %s\n", unsigned(total), std::strerror(ENOMEM));
            return -1;
        }
        if (f.read(blockstart, merged.data(), size_t(total)) != ssize_t(total)) {
            std::fprintf(stderr, "Read error on %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
        std::memcpy(merged.data() + seek, data, c.size);
        src = merged.data();
    }
    for (uint64_t done = 0; done < total;) {
        if (blockstart + blocklen > top) {
            std::fprintf(stderr, "End of range reached, aborting\n");
            return -1;
        }
        // Only NAND is checked for bad blocks; NOR blocks are erased and written in order.
        if (type == FLASH_NAND) {
            const int bad = skip_bad_block(f, blockstart, blocklen);
            if (bad < 0)
                return -1;
            if (bad)
                continue;
        }
        // The result of unlock is not checked. Each block is erased, written whole, then locked
        // again.
        f.unlock(blockstart, blocklen);
        if (f.erase(blockstart, blocklen) != 0) {
            std::fprintf(stderr, "MTD erase error on %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
        if (f.write(blockstart, src + done, size_t(blocklen)) != ssize_t(blocklen)) {
            std::fprintf(stderr, "Write error on %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
        f.lock(blockstart, blocklen);
        done += blocklen;
        blockstart += blocklen;
    }
    return 0;
}

int save() {
    EnvImage &img = *g_fw_env.img;
    // Needs a loaded environment: cur is 0 or 1, and other is the copy not loaded.
    const int cur = g_fw_env.current, other = 1 - cur;
    auto fc = flash_open(kCopies[cur].dev, true);
    if (!fc) {
        std::fprintf(stderr, "Can't open %s: %s\n", kCopies[cur].dev, std::strerror(errno));
        return -1;
    }
    auto fo = flash_open(kCopies[other].dev, true);
    if (fo) {
        // Starting from flag 7, the other copy is written with 8 and the current one with 9. If
        // the other device cannot be opened, the flag still rises twice. The result of the other
        // copy's write does not change rc.
        img.set_flag(uint8_t(img.flag() + 1));
        img.seal();
        write_copy(*fo, kCopies[other], g_fw_env.type[other], img.raw());
    } else {
        std::fprintf(stderr, "Can't open %s: %s\n", kCopies[other].dev, std::strerror(errno));
        img.set_flag(uint8_t(img.flag() + 1));
    }
    img.set_flag(uint8_t(img.flag() + 1));
    img.seal();
    int rc = write_copy(*fc, kCopies[cur], g_fw_env.type[cur], img.raw());
    // Both handles are closed, and a close error makes the whole save fail even when the writes
    // succeeded.
    for (Flash *f : {fo.get(), fc.get()})
        if (f && f->close() != 0) {
            std::fprintf(stderr, "I/O error on %s: %s\n", f->path().c_str(), std::strerror(errno));
            rc = -1;
        }
    return rc;
}

int write_or_report() {
    // In in-memory mode, changes stay in memory only and 0 is returned without touching flash.
    if (g_changes_in_memory)
        return 0;
    if (save() != 0) {
        std::fprintf(stderr, "Error: can't write fw_env to flash\n");
        return -1;
    }
    return 0;
}

bool loaded() { return g_fw_env.img != nullptr; }
} // namespace

int env_init() {
    // State is cleared first, so an init that fails leaves nothing loaded and the hs_ calls refuse
    // to work.
    g_fw_env = {};
    for (const EnvCopy &c : kCopies) {
        struct stat st {};
        std::string host = nvr_path(c.dev);
        // Both device paths must exist under the root before either copy is read.
        if (::stat(host.c_str(), &st) != 0) {
            std::fprintf(stderr, "Cannot access MTD device %s: %s\n", c.dev, std::strerror(errno));
            return -1;
        }
    }
    std::unique_ptr<EnvImage> img[2];
    bool readable[2] = {false, false}, good[2] = {false, false};
    uint8_t type[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        try {
            img[i] = std::make_unique<EnvImage>();
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "Not enough memory for environment (%ld bytes)\n", long(EnvImage::kSize));
            return -1;
        }
        // Each copy is read straight into its image's raw buffer. A copy counts as good only when
        // it can be read and its CRC matches.
        readable[i] = read_copy(kCopies[i], type[i], img[i]->raw()) == 0;
        good[i] = readable[i] && img[i]->crc_ok();
    }
    // A type of 0 means the copy could not be typed; that case is not a conflict.
    if (type[0] && type[1] && type[0] != type[1]) {
        std::fprintf(stderr, "Incompatible flash types!\n");
        return -1;
    }
    // One unreadable copy is survived: the other one serves when it can be read.
    if (!readable[0] && !readable[1])
        return -1;

    int cur;
    if (good[0] && good[1]) {
        uint8_t f0 = img[0]->flag(), f1 = img[1]->flag();
        // Copy 1 wins when its flag is higher or the counter wrapped from 255 to 0: flags 3 and 4
        // pick 1, 255 and 0 pick 1, 4 and 3 pick 0.
        cur = (f0 == 255 && f1 == 0) || f0 < f1 ? 1 : 0;
    } else if (good[0] || good[1]) {
        cur = good[0] ? 0 : 1;
    } else {
        std::fprintf(stderr, "Warning: Bad CRC, using default environment\n");
        // With no good CRC, a readable copy's buffer is reused and reset to the default
        // environment.
        cur = readable[0] ? 0 : 1;
        img[cur]->load_default();
    }
    g_fw_env.img = std::move(img[cur]);
    g_fw_env.current = cur;
    g_fw_env.type[0] = type[0] ? type[0] : type[1];
    g_fw_env.type[1] = type[1] ? type[1] : type[0];
    return 0;
}

int env_deinit() {
    g_fw_env = {};
    return 0;
}

void env_keep_changes_in_memory() { g_changes_in_memory = true; }

int env_current_copy() { return g_fw_env.current; }

const char *hs_getenv(const char *name) {
    if (!loaded() || !name)
        return nullptr;
    // end() below 0 means the environment has no terminator, so no lookup is tried.
    if (g_fw_env.img->end() < 0) {
        std::fprintf(stderr, "## Error: environment not terminated\n");
        return nullptr;
    }
    return g_fw_env.img->get(name);
}

int hs_setenv_batch(const std::vector<EnvChange> &changes) {
    if (!loaded())
        return -1;
    // Changes go to a duplicate, so one failing change leaves the loaded environment untouched. On
    // success the duplicate replaces it before the save, so a failed save still keeps the changes
    // in memory.
    auto next = std::make_unique<EnvImage>(*g_fw_env.img);
    for (const auto &[name, value] : changes) {
        bool overflow = false;
        if (next->set(name, value, &overflow) != 0) {
            if (overflow)
                std::fprintf(stderr, "Error: environment overflow, \"%.*s\" deleted\n", int(name.size()),
                             name.data());
            else if (next->end() < 0)
                std::fprintf(stderr, "## Error: environment not terminated\n");
            return -1;
        }
    }
    g_fw_env.img = std::move(next);
    return write_or_report();
}

int hs_setenv(const char *name, const char *value) {
    if (!name || !value)
        return -1;
    return hs_setenv_batch({{name, value}});
}

int hs_printenv() {
    if (!loaded())
        return -1;
    std::vector<std::string_view> texts;
    // texts fails when the environment is not terminated; nothing is printed then.
    if (!g_fw_env.img->texts(texts)) {
        std::fprintf(stderr, "## Error: environment not terminated\n");
        return -1;
    }
    for (std::string_view t : texts)
        std::printf("%.*s\n", int(t.size()), t.data());
    return 0;
}

const char *fw_getenv(const char *name) {
    // Each fw_ entry reloads both copies from flash, so changes held in memory by earlier calls
    // are dropped.
    if (env_init() != 0)
        return nullptr;
    return hs_getenv(name);
}

int fw_printenv(int argc, char *argv[]) {
    if (env_init() != 0)
        return -1;
    if (argc < 2)
        return hs_printenv();
    int first = 1;
    bool value_only = false;
    // "-n" takes exactly one name and prints only its value; without it each name prints as
    // name=value.
    if (std::strcmp(argv[1], "-n") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "## Error: `-n' option requires exactly one argument\n");
            return -1;
        }
        value_only = true;
        first = 2;
    }
    int rc = 0;
    // A missing name is reported and sets rc to -1, but the other names are still printed.
    for (int i = first; i < argc; ++i) {
        const char *v = hs_getenv(argv[i]);
        if (!v) {
            std::fprintf(stderr, "## Error: \"%s\" not defined\n", argv[i]);
            rc = -1;
        } else if (value_only) {
            std::printf("%s\n", v);
        } else {
            std::printf("%s=%s\n", argv[i], v);
        }
    }
    return rc;
}

int fw_setenv(int argc, char *argv[]) {
    if (argc < 2) {
        errno = EINVAL;
        return -1;
    }
    if (env_init() != 0)
        return -1;
    const char *name = argv[1];
    // "serial#" is refused only when it is already set, so it can be written once.
    if (hs_getenv(name) && std::strcmp(name, "serial#") == 0) {
        std::fprintf(stderr, "Can't overwrite \"%s\"\n", name);
        errno = EROFS;
        return -1;
    }
    if (argc == 2) {
        // Removal changes the loaded image in place, not a duplicate, and a failed removal returns
        // without saving.
        if (g_fw_env.img->remove(name) != 0)
            return -1;
        return write_or_report();
    }
    std::string value;
    // The remaining arguments are joined with single spaces: "a", "b" become "a b".
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            value += ' ';
        value += argv[i];
    }
    return hs_setenv_batch({{name, value}});
}

int kx_env_init() { return env_init(); }
int kx_env_deinit() { return env_deinit(); }
const char *kx_getenv(const char *name) { return hs_getenv(name); }
// Any nonzero result becomes -1.
int kx_setenv(const char *name, const char *value) { return hs_setenv(name, value) == 0 ? 0 : -1; }

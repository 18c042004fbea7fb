/*
 * Builds test inputs apart from the code under test: firmware images with an 80-byte entry per
 * part in a 2048-byte header, and 64 KiB environment copies with a little-endian CRC at byte 0
 * over bytes 4 to the end and the flag in the last byte. UpdateRoot sets up a temporary root with
 * a 256 KiB /dev/mtd1 holding the two copies at 0 and 0x10000, and resets the flash counters and
 * the loaded environment on construction and destruction so tests share no state.
 */
#include "gen.h"

#include "flash_file.h"
#include "fsutil.h"
#include "fw_env.h"
#include "nvr_path.h"

#include <stdexcept>
#include <zlib.h>

uint32_t zcrc(const std::string &s) {
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef *>(s.data()), uInt(s.size())));
}

uint32_t zlib_crc(uint32_t crc, const void *p, size_t n) {
    return uint32_t(::crc32(crc, static_cast<const Bytef *>(p), uInt(n)));
}

void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
}

uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // The multiply and the +1 spread nearby seeds apart and move seed 0 off the zero state, where
    // the xorshift steps would yield only zeros; each byte is the low 8 bits of the state.
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return s;
}

std::string gen_image(const std::vector<GenPart> &parts, const std::string &version_text) {
    std::string img(2048, '\0');
    img.replace(560, 19, "2024-07-22 10:00:00");
    img.replace(592, version_text.size(), version_text);
    for (size_t i = 0; i < parts.size(); ++i) {
        const GenPart &p = parts[i];
        size_t e = 80 * i;
        // An entry without data gets offset 0 instead of the current end; data is appended before
        // the fields are written, so offsets count from the image start.
        uint32_t off = p.data.empty() ? 0 : uint32_t(img.size());
        img += p.data;
        // A negative override means the value is computed: offset, size and CRC follow the data
        // unless a test forces one.
        put32(img, e + 0, p.offset >= 0 ? uint32_t(p.offset) : off);
        put32(img, e + 4, p.size >= 0 ? uint32_t(p.size) : uint32_t(p.data.size()));
        put32(img, e + 8, p.version);
        put32(img, e + 12, p.addr);
        put32(img, e + 16, p.flag);
        put32(img, e + 20, p.date);
        // The name fills at most 52 bytes from offset 24, so a 52-byte name has no NUL before the
        // CRC at 76.
        img.replace(e + 24, std::min<size_t>(p.name.size(), 52), p.name.substr(0, 52));
        put32(img, e + 76, p.crc >= 0 ? uint32_t(p.crc) : zcrc(p.data));
    }
    return img;
}

std::string gen_env_copy(const std::vector<std::string> &texts, uint8_t flag, bool good_crc) {
    std::string c(0x10000, '\0');
    size_t at = 4;
    for (const std::string &t : texts) {
        c.replace(at, t.size(), t);
        at += t.size() + 1;
    }
    c[0xFFFF] = char(flag);
    // The CRC covers the flag byte too; a bad copy flips bit 0 of the stored CRC.
    uint32_t crc = zcrc(c.substr(4));
    put32(c, 0, good_crc ? crc : crc ^ 1);
    return c;
}

std::vector<std::string> env_copy_texts(const std::string &copy) {
    std::vector<std::string> out;
    // Stops at the first empty text, which ends the list, or at the end of the copy.
    for (size_t at = 4; at < copy.size() && copy[at];) {
        std::string t(copy.c_str() + at);
        out.push_back(t);
        at += t.size() + 1;
    }
    return out;
}

UpdateRoot::UpdateRoot(bool nand) {
    env_ = std::make_unique<ScopedRootEnv>(root.dir());
    flashsim_reset_counters();
    // Drops any environment a previous test left loaded.
    env_deinit();
    // Each 64 KiB copy is exactly one erase block of the 256 KiB device.
    FlashInfo geo{nand ? FLASH_NAND : FLASH_NOR, 0x40000, 0x10000, nand ? 2048u : 1u, nand ? 64u : 0u};
    if (flashsim_create("/dev/mtd1", geo, "env") != 0)
        throw std::runtime_error("cannot create /dev/mtd1");
}

UpdateRoot::~UpdateRoot() {
    env_deinit();
    flashsim_reset_counters();
}

void UpdateRoot::write_copies(const std::string &c0, const std::string &c1) {
    std::string dev;
    // Only the first two blocks are replaced; the rest of the device file is kept, and the side
    // file with geometry and faults is not written.
    nvr_read_file(mtd1(), dev);
    dev.replace(0, 0x10000, c0);
    dev.replace(0x10000, 0x10000, c1);
    nvr_write_file_atomic(mtd1(), dev);
}

std::string UpdateRoot::copy(int i) const {
    std::string dev;
    nvr_read_file(mtd1(), dev);
    return dev.substr(size_t(i) * 0x10000, 0x10000);
}

void UpdateRoot::set_model(const std::string &model) const {
    root.fake_program("kxchip_update", "#!/bin/sh\necho '" + model + "'\necho second line\n");
}

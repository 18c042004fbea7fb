#include "crc32.h"

#include <array>
#include <cstring>

namespace {
constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = make_table();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// Slicing by eight: table k advances a byte through k further zero bytes,
// so eight bytes are folded in with eight lookups and no serial chain.
constexpr std::array<std::array<uint32_t, 256>, 8> make_slices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = kTable;
    for (int k = 1; k < 8; ++k)
        for (int n = 0; n < 256; ++n)
            t[k][n] = (t[k - 1][n] >> 8) ^ kTable[t[k - 1][n] & 0xFF];
    return t;
}
constexpr auto kSlices = make_slices();

inline uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

const uint32_t crc32_tab[256] = {
#define R(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};

uint32_t crc32_no_comp(uint32_t crc, const void *buf, size_t len) {
    const auto *p = static_cast<const unsigned char *>(buf);
    while (len && (reinterpret_cast<uintptr_t>(p) & 3)) {
        crc = crc32_tab[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --len;
    }
    while (len >= 8) {
        uint32_t lo = crc ^ le32(p), hi = le32(p + 4);
        crc = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
              kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
              kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--)
        crc = crc32_tab[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32(uint32_t crc, const void *buf, size_t len) { return ~crc32_no_comp(~crc, buf, len); }

uint32_t crc32_wd(uint32_t crc, const void *buf, size_t len) { return crc32(crc, buf, len); }

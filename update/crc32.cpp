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

// Braiding: the data is taken as blocks of kLanes 8-byte words, and lane j
// folds in word j of every block with its own running CRC, so the lanes
// carry no dependency on one another and run side by side. A lane's CRC
// stands at the position of its word in the next block, which is why byte k
// of a word goes through a table that moves it over the rest of its word
// and the other lanes' words of the block: kBraid[k][n] is the register
// after byte n and kLanes * 8 - 1 - k zero bytes, starting from 0. The last
// block folds the lanes into one CRC word by word.
constexpr int kLanes = 5;
constexpr int kWord = 8;

constexpr uint32_t zero_bytes(uint32_t c, int n) {
    while (n-- > 0)
        c = (c >> 8) ^ kTable[c & 0xFF];
    return c;
}

constexpr std::array<std::array<uint32_t, 256>, kWord> make_braid() {
    std::array<std::array<uint32_t, 256>, kWord> t{};
    for (int k = 0; k < kWord; ++k)
        for (int n = 0; n < 256; ++n)
            t[k][n] = zero_bytes(kTable[n], kLanes * kWord - 1 - k);
    return t;
}
constexpr auto kBraid = make_braid();

// A little-endian word whatever the host's byte order and alignment.
inline uint64_t le64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        v = __builtin_bswap64(v);
    return v;
}

inline uint32_t lane(uint64_t w) {
    return kBraid[0][w & 0xFF] ^ kBraid[1][(w >> 8) & 0xFF] ^ kBraid[2][(w >> 16) & 0xFF] ^
           kBraid[3][(w >> 24) & 0xFF] ^ kBraid[4][(w >> 32) & 0xFF] ^ kBraid[5][(w >> 40) & 0xFF] ^
           kBraid[6][(w >> 48) & 0xFF] ^ kBraid[7][w >> 56];
}

// The register after the eight bytes of `w`, `c` xored into its low half.
inline uint32_t word_step(uint32_t c, uint64_t w) {
    w ^= c;
    for (int k = 0; k < kWord; ++k)
        w = (w >> 8) ^ kTable[w & 0xFF];
    return uint32_t(w);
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
    constexpr size_t kBlock = kLanes * kWord;
    if (len >= kBlock + kWord - 1) {
        // Word-aligned loads for the lanes.
        while (reinterpret_cast<uintptr_t>(p) & (kWord - 1)) {
            crc = crc32_tab[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
            --len;
        }
        size_t blocks = len / kBlock;
        len -= blocks * kBlock;
        uint32_t c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        while (--blocks) {
            uint64_t w0 = c0 ^ le64(p), w1 = c1 ^ le64(p + 8), w2 = c2 ^ le64(p + 16), w3 = c3 ^ le64(p + 24),
                     w4 = c4 ^ le64(p + 32);
            p += kBlock;
            c0 = lane(w0);
            c1 = lane(w1);
            c2 = lane(w2);
            c3 = lane(w3);
            c4 = lane(w4);
        }
        crc = word_step(c0, le64(p));
        crc = word_step(c1 ^ crc, le64(p + 8));
        crc = word_step(c2 ^ crc, le64(p + 16));
        crc = word_step(c3 ^ crc, le64(p + 24));
        crc = word_step(c4 ^ crc, le64(p + 32));
        p += kBlock;
    }
    while (len--)
        crc = crc32_tab[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32(uint32_t crc, const void *buf, size_t len) { return ~crc32_no_comp(~crc, buf, len); }

uint32_t crc32_wd(uint32_t crc, const void *buf, size_t len) { return crc32(crc, buf, len); }

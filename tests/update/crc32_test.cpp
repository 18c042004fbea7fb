#include "crc32.h"
#include "gen.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

TEST(Crc32, MatchesZlibOverLengthsAndAlignments) {
    std::vector<unsigned char> buf(5000);
    std::mt19937 rng(7);
    for (auto &b : buf)
        b = uint8_t(rng());
    // Every start alignment with lengths around the edges of the word loop
    // and of the five-word blocks (40 bytes; 47 the least that uses them).
    for (size_t start = 0; start < 8; ++start)
        for (size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 39u, 40u, 46u, 47u, 48u, 63u, 79u, 80u, 81u, 87u, 88u, 119u,
                           120u, 1024u, 1025u, 4093u})
            EXPECT_EQ(::crc32(0, buf.data() + start, len), zlib_crc(0, buf.data() + start, len))
                << "start " << start << " len " << len;
    EXPECT_EQ(::crc32(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32, RunningCrcContinuesAndVariantsAgree) {
    std::vector<unsigned char> buf(3000, 0xA5);
    uint32_t c = 0;
    for (size_t at = 0; at < buf.size(); at += 1024)
        c = ::crc32(c, buf.data() + at, std::min<size_t>(1024, buf.size() - at));
    EXPECT_EQ(c, zlib_crc(0, buf.data(), buf.size()));
    // Random data continued at random cuts, so every lane sees other bytes.
    std::vector<unsigned char> big(1 << 20);
    std::mt19937 rng(11);
    for (auto &b : big)
        b = uint8_t(rng());
    c = 0;
    for (size_t at = 0; at < big.size();) {
        size_t n = std::min<size_t>(rng() % 9000, big.size() - at);
        c = ::crc32(c, big.data() + at, n);
        at += n;
    }
    EXPECT_EQ(c, zlib_crc(0, big.data(), big.size()));
    EXPECT_EQ(crc32_wd(0, buf.data(), 77), ::crc32(0, buf.data(), 77));
    EXPECT_EQ(crc32_no_comp(0xFFFFFFFFu, buf.data(), 77), ~::crc32(0, buf.data(), 77));
    EXPECT_EQ(crc32_tab[1], 0x77073096u);
    EXPECT_EQ(crc32_tab[128], 0xEDB88320u);
}

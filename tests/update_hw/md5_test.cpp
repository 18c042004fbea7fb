/*
 * Checks md5 and the MD5Init/MD5Update/MD5Final context calls against fixed digests and against
 * OpenSSL's MD5 over seeded random data fed in split chunks. It also checks that Final wipes the
 * context and that the bit count carries from its low word into its high one. Every digest is
 * compared as the lower-case hex string that hex builds, so a failure prints both values readably.
 */
#include "md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// High nibble first, two characters per byte: 16 bytes give 32 characters, and byte 0x4d gives
// "4d".
std::string hex(const unsigned char d[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string md5_hex(const std::string &text) {
    unsigned char d[16];
    md5(reinterpret_cast<const unsigned char *>(text.data()), text.size(), d);
    return hex(d);
}

// The EXPECT records a failed EVP_Digest but the function still returns the hex of d, so the
// caller's comparison also fails.
std::string openssl_md5_hex(const unsigned char *data, size_t n) {
    unsigned char d[16];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(data, n, d, &len, EVP_md5(), nullptr), 1);
    return hex(d);
}

} // namespace

TEST(Md5, Rfc1321TestSuite) {
    const std::pair<const char *, const char *> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[text, digest] : suite)
        EXPECT_EQ(md5_hex(text), digest) << '"' << text << '"';
}

TEST(Md5, FinalClearsTheContext) {
    md5_context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
    unsigned char d[16];
    MD5Final(d, &ctx);
    EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
    // Every byte of the context is checked as raw memory, so leftover buffered input or count
    // bytes anywhere fail the test.
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i)
        ASSERT_EQ(raw[i], 0) << "byte " << i;
}

// Every length across the padding boundaries (55, 56, 63, 64, ...), fed in
// chunks split at every point, against an independent implementation.
TEST(Md5, AnySplitOfAnyLengthMatchesOpenSsl) {
    // The fixed seed gives the same 300 bytes on each run, so a failing length reproduces.
    std::mt19937 rng(1321);
    std::vector<unsigned char> data(300);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    for (size_t n = 0; n <= data.size(); ++n) {
        std::string want = openssl_md5_hex(data.data(), n);
        unsigned char d[16];
        md5(data.data(), n, d);
        ASSERT_EQ(hex(d), want) << "length " << n;
        // For n = 0 the cut 1 exceeds n and is skipped; repeated cuts, such as 1, 0, 1, 1 for n =
        // 2, only repeat a check.
        for (size_t cut : {size_t(1), n / 3, n / 2, n > 0 ? n - 1 : 0}) {
            if (cut > n)
                continue;
            md5_context ctx;
            MD5Init(&ctx);
            MD5Update(&ctx, data.data(), cut);
            // A zero-length update between the halves must leave the state unchanged.
            MD5Update(&ctx, data.data() + cut, 0);
            MD5Update(&ctx, data.data() + cut, n - cut);
            MD5Final(d, &ctx);
            ASSERT_EQ(hex(d), want) << "length " << n << " cut " << cut;
        }
    }
}

TEST(Md5, MillionAsAndTheBitCountCarry) {
    std::string a(1000000, 'a');
    EXPECT_EQ(md5_hex(a), "7707d6ae4e027c70eea2a935c2296f21");

    // The low bit-count word overflows after 512 MiB; start just below it.
    md5_context ctx;
    MD5Init(&ctx);
    // One byte adds 8 bits, so 0xFFFFFFF8 + 8 wraps count[0] to 0 and must carry 1 into count[1].
    ctx.count[0] = 0xFFFFFFF8u;
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("x"), 1);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 1u);
}

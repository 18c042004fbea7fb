/*
 * Computes MD5 digests incrementally. A context holds the four-word chaining state, a 64-bit bit
 * count split into two words and a partial block. MD5Init sets the starting state. MD5Update sends
 * each full 64-byte block through transform, directly from the input where it can, and buffers the
 * remainder. MD5Final pads, appends the bit count, writes the state out as the little-endian
 * digest and wipes the context, so calls go Init, any number of Updates, then Final, and the
 * context needs a new Init before reuse. md5 does all three for one buffer.
 */
#include "md5.h"

#include <cstring>

namespace {

// Every shift count used below lies between 4 and 23, so neither shift reaches 32 and both stay
// defined.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Byte-by-byte assembly gives little-endian words on any host byte order.
inline uint32_t load_le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Computes a = b + rotl(a + f(b, c, d) + x + t, s); the callers rotate the argument order so that
// each of a, b, c and d is updated in turn.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    do {                                                                                                               \
        (a) += f((b), (c), (d)) + (x) + uint32_t(t);                                                                   \
        (a) = rotl((a), (s)) + (b);                                                                                    \
    } while (0)

// G(b, c, d) = (b & d) | (c & ~d): the two terms share no bit, so they add,
// and the one without b (the value just computed) is taken first, off the
// chain of dependent steps.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                                                \
    do {                                                                                                               \
        (a) += ((c) & ~(d)) + (x) + uint32_t(t);                                                                       \
        (a) += (b) & (d);                                                                                              \
        (a) = rotl((a), (s)) + (b);                                                                                    \
    } while (0)

// F picks y's bit where x is 1 and z's where it is 0; for x = 1, z ^ (y ^ z) = y, and for x = 0
// the AND gives 0, leaving z.
#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))

void transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load_le32(block + 4 * i);
    // Working copies. The state changes only by the additions at the end, so a block is always
    // applied whole.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adds the block's result to the previous state modulo 2^32, which chains each block to all
    // earlier ones.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP
#undef F
#undef MD5_STEP_G
#undef H
#undef I

} // namespace

void MD5Init(md5_context *context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(md5_context *context, const unsigned char *data, size_t length) {
    if (length == 0)
        return;
    // Bytes already in the buffer, taken before the count changes: 200 bits gives 25 bytes.
    size_t used = (context->count[0] >> 3) & 0x3F;
    // The sum is done in 64 bits so the carry reaches count[1] and a large length loses no bits
    // when shifted.
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);

    // A partial buffer is filled first; when the new data still does not complete it, the bytes
    // are kept and nothing is transformed.
    if (used) {
        size_t take = 64 - used;
        if (length < take) {
            std::memcpy(context->buffer + used, data, length);
            return;
        }
        std::memcpy(context->buffer + used, data, take);
        transform(context->state, context->buffer);
        data += take;
        length -= take;
    }
    // Full blocks are transformed straight from the input without copying.
    for (; length >= 64; data += 64, length -= 64)
        transform(context->state, data);
    if (length)
        std::memcpy(context->buffer, data, length);
}

void MD5Final(unsigned char digest[16], md5_context *context) {
    unsigned char length_bytes[8];
    // The length is saved before padding because the padding updates pass through MD5Update and
    // raise the count.
    store_le32(length_bytes, context->count[0]);
    store_le32(length_bytes + 4, context->count[1]);

    static const unsigned char padding[64] = {0x80};
    size_t used = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, with 0x80 first and zeros after. With 10 bytes used, 46 are
    // added to reach 56; with 60 used, 60 are added, ending at byte 56 of the next block.
    MD5Update(context, padding, used < 56 ? 56 - used : 120 - used);
    // These 8 bytes complete the last block, so the buffer is empty and the state is final.
    MD5Update(context, length_bytes, 8);

    for (int i = 0; i < 4; ++i)
        store_le32(digest + 4 * i, context->state[i]);
    // Wiping sets the state to zero as well, so a context must pass through MD5Init again before
    // reuse.
    std::memset(context, 0, sizeof *context);
}

void md5(const unsigned char *data, size_t length, unsigned char digest[16]) {
    md5_context context;
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(digest, &context);
}

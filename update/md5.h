// MD5 message digest (RFC 1321), the tool's own so that it needs no crypto
// library.
#pragma once
#include <cstddef>
#include <cstdint>

struct md5_context {
    uint32_t state[4];    // A, B, C, D
    uint32_t count[2];    // message length in bits, low word first
    unsigned char buffer[64];
};
static_assert(sizeof(md5_context) == 88);
static_assert(offsetof(md5_context, count) == 16);
static_assert(offsetof(md5_context, buffer) == 24);

void MD5Init(md5_context *context);
void MD5Update(md5_context *context, const unsigned char *data, size_t length);
// Writes the 16-byte digest and clears the context.
void MD5Final(unsigned char digest[16], md5_context *context);

void md5(const unsigned char *data, size_t length, unsigned char digest[16]);

/*
 * Base64 codecs and an AES-256-CBC decryptor built on OpenSSL. Both decoders work the same way:
 * each character's 6-bit value from value_of is shifted into an accumulator, a byte is written
 * whenever 8 bits are ready, and leftover bits short of a byte are dropped.
 */
#include "text_codec.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(const char *alphabet, char c) {
    // NUL is refused here because strchr would otherwise find the alphabet's own terminator and
    // return 64.
    if (c == '\0')
        return -1;
    const char *p = std::strchr(alphabet, c);
    return p ? int(p - alphabet) : -1;
}
} // namespace

int base64EncodeUrl(char *out, int size, const void *in, int length) {
    if (!out || size < 1 || (!in && length > 0) || length < 0)
        return -1;
    // Characters needed without padding, ceil(4n/3): 5 bytes give (20 + 2) / 3 = 7, that is 4 for
    // the full group and 3 for the last 2 bytes.
    const long need = (long(length) * 4 + 2) / 3;
    if (need + 1 > size)
        return -1;
    const auto *b = static_cast<const unsigned char *>(in);
    int n = 0;
    for (int i = 0; i < length; i += 3) {
        unsigned v = unsigned(b[i]) << 16;
        if (i + 1 < length)
            v |= unsigned(b[i + 1]) << 8;
        if (i + 2 < length)
            v |= b[i + 2];
        out[n++] = kUrlAlphabet[(v >> 18) & 63];
        out[n++] = kUrlAlphabet[(v >> 12) & 63];
        // A final group of 1 byte writes 2 characters and one of 2 bytes writes 3, so no '=' is
        // ever written.
        if (i + 1 < length)
            out[n++] = kUrlAlphabet[(v >> 6) & 63];
        if (i + 2 < length)
            out[n++] = kUrlAlphabet[v & 63];
    }
    out[n] = '\0';
    return n;
}

int base64DecodeUrl(void *out, int size, const char *in, int length) {
    // A length of 4k+1 leaves 6 bits, too few for a byte, so no encoding has that length.
    if (!out || !in || length < 1 || length % 4 == 1)
        return -1;
    // Bytes the text decodes to, rounded down: 7 characters give 5 bytes, and size must also hold
    // the NUL after them.
    const long need = long(length) * 3 / 4;
    if (need + 1 > size)
        return -1;
    auto *o = static_cast<unsigned char *>(out);
    unsigned acc = 0;
    int bits = 0, n = 0;
    for (int i = 0; i < length; ++i) {
        int v = value_of(kUrlAlphabet, in[i]);
        if (v < 0)
            return -1;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            o[n++] = (unsigned char)((acc >> bits) & 0xff);
        }
    }
    o[n] = '\0';
    return n;
}

int kx_base64_decode(const char *text, unsigned char *out, int length) {
    if (!text || !out || length < 0)
        return -1;
    unsigned acc = 0;
    int bits = 0, n = 0;
    // Nothing checks room: out must hold length bytes, which is enough because every 4 characters
    // give at most 3 bytes.
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '=')
            break;
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        int v = value_of(kStdAlphabet, c);
        if (v < 0)
            return -1;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = (unsigned char)((acc >> bits) & 0xff);
        }
    }
    return n;
}

int aesDecryWeb(const unsigned char *in, const char *key, unsigned char *out, int length) {
    // Needs at least an IV block and one cipher block, with the cipher text a multiple of 16
    // bytes.
    if (!in || !key || !out || length < 32 || (length - 16) % 16 != 0)
        return 0;
    const size_t key_len = std::strlen(key);
    if (key_len > 32)
        return 0;
    // A key text shorter than 32 bytes is padded with zero bytes.
    unsigned char k[32] = {};
    std::memcpy(k, key, key_len);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, tail = 0;
    // DecryptFinal checks the PKCS#7 padding and fails on a wrong key or a damaged text, and that
    // failure returns 0.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, in + 16, length - 16) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1)
        return 0;
    return n + tail;
}

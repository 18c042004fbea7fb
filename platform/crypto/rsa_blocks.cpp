/*
 * Wraps OpenSSL's EVP interface to make and load RSA-2048 keys and to run RSA-OAEP over data of
 * any length in fixed blocks. Keys arrive as PEM text and are parsed on each call into owning
 * unique_ptrs, so every early return frees them. Encryption cuts the input into chunks of up to
 * 214 bytes and writes one 256-byte block per chunk; decryption takes whole 256-byte blocks and
 * appends the plain bytes of each.
 */
#include "crypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

namespace {
// Deleters that let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Copies everything written to a memory BIO; an empty BIO gives an empty string.
std::string bio_text(BIO *b) {
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    return n > 0 && data ? std::string(data, size_t(n)) : std::string();
}

Pkey load_private(const std::string &pem) {
    Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return Pkey(b ? PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr) : nullptr);
}

Pkey load_public(const std::string &pem) {
    Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Pkey k(b ? PEM_read_bio_PUBKEY(b.get(), nullptr, nullptr, nullptr) : nullptr);
    // A key that is not RSA or not 2048 bits is dropped, so callers treat it as no key and the
    // fixed block sizes below hold.
    if (k && (EVP_PKEY_get_base_id(k.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(k.get()) != RSA_KEY_BITS))
        k.reset();
    return k;
}

Ctx oaep_ctx(EVP_PKEY *key, bool encrypt) {
    Ctx c(EVP_PKEY_CTX_new(key, nullptr));
    // OAEP padding with OpenSSL's default digest, SHA-1, which limits each block to 214 plain
    // bytes.
    if (!c || (encrypt ? EVP_PKEY_encrypt_init(c.get()) : EVP_PKEY_decrypt_init(c.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
        return nullptr;
    return c;
}
} // namespace

// Rounds up to whole blocks: 214 bytes take 256, 215 take 512 and 500 take 768; zero or less gives
// 0.
int rsa_cal_ensize(int n) { return n <= 0 ? 0 : (n + RSA_PLAIN_BLOCK - 1) / RSA_PLAIN_BLOCK * RSA_BLOCK_SIZE; }

std::string rsa_new_private_pem() {
    Pkey k(EVP_RSA_gen(RSA_KEY_BITS));
    Bio b(BIO_new(BIO_s_mem()));
    if (!k || !b || PEM_write_bio_PrivateKey(b.get(), k.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return "";
    return bio_text(b.get());
}

std::string rsa_public_pem(const std::string &private_pem) {
    Pkey k = load_private(private_pem);
    Bio b(BIO_new(BIO_s_mem()));
    if (!k || !b || PEM_write_bio_PUBKEY(b.get(), k.get()) != 1)
        return "";
    return bio_text(b.get());
}

bool rsa_public_pem_valid(const std::string &public_pem) { return load_public(public_pem) != nullptr; }

int rsa_oaep_encrypt(const std::string &public_pem, const void *in, int n, unsigned char *out, int room) {
    // The room check comes first, so nothing is written unless every block fits; n = 0 passes and
    // returns 0 without touching out.
    if (!in || !out || n < 0 || rsa_cal_ensize(n) > room)
        return -1;
    Pkey k = load_public(public_pem);
    Ctx c = k ? oaep_ctx(k.get(), true) : nullptr;
    if (!c)
        return -1;
    const auto *p = static_cast<const unsigned char *>(in);
    int done = 0;
    for (int off = 0; off < n; off += RSA_PLAIN_BLOCK) {
        size_t len = size_t(n - off < RSA_PLAIN_BLOCK ? n - off : RSA_PLAIN_BLOCK);
        size_t outlen = RSA_BLOCK_SIZE;
        // A block that fails, or that is not exactly 256 bytes, ends the call with -1, and the
        // blocks before it stay written in out.
        if (EVP_PKEY_encrypt(c.get(), out + done, &outlen, p + off, len) <= 0 || outlen != RSA_BLOCK_SIZE)
            return -1;
        done += RSA_BLOCK_SIZE;
    }
    return done;
}

int rsa_oaep_decrypt(const std::string &private_pem, const void *in, int n, unsigned char *out, int room) {
    // Only whole blocks are accepted: 512 bytes are two blocks, and 500 bytes are refused.
    if (!in || !out || n <= 0 || n % RSA_BLOCK_SIZE != 0 || room < 0)
        return -1;
    Pkey k = load_private(private_pem);
    Ctx c = k ? oaep_ctx(k.get(), false) : nullptr;
    if (!c)
        return -1;
    const auto *p = static_cast<const unsigned char *>(in);
    int done = 0;
    // Each block is decrypted into this local buffer first, since its plain size is known only
    // afterwards and out may have fewer than 256 bytes left.
    unsigned char block[RSA_BLOCK_SIZE];
    for (int off = 0; off < n; off += RSA_BLOCK_SIZE) {
        size_t outlen = sizeof block;
        if (EVP_PKEY_decrypt(c.get(), block, &outlen, p + off, RSA_BLOCK_SIZE) <= 0)
            return -1;
        if (outlen > size_t(room - done))
            return -1;
        std::copy(block, block + outlen, out + done);
        done += int(outlen);
    }
    return done;
}

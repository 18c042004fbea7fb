// The platform's crypto library: RSA-2048 keys and RSA-OAEP encryption in
// blocks, as the P2P client speaks it. Keys travel as PEM texts.
#pragma once
#include <string>

#define RSA_KEY_BITS 2048
#define RSA_BLOCK_SIZE 256  // one encrypted block
#define RSA_PLAIN_BLOCK 214 // the plain bytes one OAEP (SHA-1) block carries

// The size of n plain bytes once encrypted: ceil(n / 214) blocks of 256.
int rsa_cal_ensize(int n);

// A new RSA-2048 private key (PKCS#8 PEM), or "" on failure.
std::string rsa_new_private_pem();
// The public key (SubjectPublicKeyInfo PEM) of a private key, or "".
std::string rsa_public_pem(const std::string &private_pem);
// True when the text is a usable RSA-2048 public key.
bool rsa_public_pem_valid(const std::string &public_pem);

// Encrypts n bytes block by block with the public key into out (room
// bytes): the encrypted size, or -1 (bad key, no room).
int rsa_oaep_encrypt(const std::string &public_pem, const void *in, int n, unsigned char *out, int room);
// Decrypts whole blocks with the private key: the plain size, or -1.
int rsa_oaep_decrypt(const std::string &private_pem, const void *in, int n, unsigned char *out, int room);

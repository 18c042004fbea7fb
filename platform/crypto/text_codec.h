// The crypto library's text codecs and the web package cipher.
#pragma once
#include <cstddef>

// URL-safe Base64 (RFC 4648 section 5) without '=' padding. The encoder
// writes a NUL-terminated text into out (size bytes) and returns its length;
// -1 when it does not fit (the text and its NUL) or on a bad argument. The
// decoder returns the number of bytes written (at most size - 1, a NUL is
// written after them), or -1 for a text outside the alphabet, a length that
// no encoding has, or no room.
int base64EncodeUrl(char *out, int size, const void *in, int length);
int base64DecodeUrl(void *out, int size, const char *in, int length);

// Standard Base64 (RFC 4648 section 4): line breaks and other white space
// are skipped, '=' ends the text. The decoded length (out holds length
// bytes, enough for any decoding of the text), or -1 on a character outside
// the alphabet.
int kx_base64_decode(const char *text, unsigned char *out, int length);

// AES-256-CBC with PKCS#7 padding: the key is the key text's bytes padded
// with zeros to 32 (a longer text is refused), the IV the first 16 bytes of
// the input, the cipher text the rest. The plain length (out needs length
// bytes), or 0 when the input, key or padding is wrong.
int aesDecryWeb(const unsigned char *in, const char *key, unsigned char *out, int length);

/*
 * Percent-encodes and decodes URL text. The encoder copies unreserved bytes and writes every other
 * byte as '%' and two uppercase hex digits, stopping at the first byte whose output would not fit.
 * The decoder rewrites a NUL-terminated string in place and turns only well-formed escapes back
 * into bytes.
 */
#include "kxstd.h"

#include <cstring>

namespace {
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

int get_url_encode(const char *text, int length, char *out, int out_size) {
    if (!text || !out || length < 0 || out_size < 1)
        return -1;
    static const char digits[] = "0123456789ABCDEF";
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (unreserved(c)) {
            // One byte of out_size is kept for the NUL. With out_size 4, "ab " writes "ab",
            // because the space's three characters would need n = 5.
            if (n + 1 > out_size - 1)
                break;
            out[n++] = char(c);
        } else {
            if (n + 3 > out_size - 1)
                break;
            out[n++] = '%';
            out[n++] = digits[c >> 4];
            out[n++] = digits[c & 15];
        }
    }
    out[n] = '\0';
    return n;
}

int get_url_decode(char *text) {
    if (!text)
        return -1;
    char *w = text;
    for (const char *r = text; *r;) {
        // A '%' without two hex digits after it is copied as it stands. In "%4" at the end, r[2]
        // is the NUL, which hex_value rejects, so no read goes past the terminator.
        int hi = r[0] == '%' ? hex_value(r[1]) : -1;
        int lo = hi >= 0 ? hex_value(r[2]) : -1;
        if (lo >= 0) {
            *w++ = char(hi << 4 | lo);
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    // The bytes the escapes freed are cleared, so nothing of the encoded
    // text stays behind the decoded one.
    const size_t used = size_t(w - text);
    memset(w, 0, strlen(w) + 1);
    return int(used);
}

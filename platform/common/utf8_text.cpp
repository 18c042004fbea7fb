/*
 * Checks, cuts and repairs UTF-8 text byte by byte. utf8_char_len holds the decoding rules, and
 * utf8_valid_len and utf8_append_valid build on it. utf8_cut looks only at lead and continuation
 * bits, so a change to what counts as well-formed belongs in utf8_char_len.
 */
#include "utf8_text.h"

#include <cstring>

size_t utf8_char_len(std::string_view text) {
    if (text.empty())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    unsigned c = p[0];
    if (c < 0x80)
        return 1;
    size_t more;
    unsigned lo = 0x80, hi = 0xBF;
    // Leads 0x80–0xC1 (continuation bytes and overlong two-byte leads) and 0xF5–0xFF reach the
    // else branch and give 0.
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        if (c == 0xE0)
            lo = 0xA0; // overlong below U+0800
        if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        if (c == 0xF0)
            lo = 0x90; // overlong below U+10000
        if (c == 0xF4)
            hi = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    // A character cut short by the text's end is not well-formed: "\xE2\x82" gives 0,
    // "\xE2\x82\xAC" gives 3.
    if (text.size() <= more)
        return 0;
    for (size_t i = 1; i <= more; ++i) {
        if (p[i] < lo || p[i] > hi)
            return 0;
        // Only the second byte has a narrowed range; every later byte may be any continuation
        // byte.
        lo = 0x80, hi = 0xBF;
    }
    return more + 1;
}

size_t utf8_valid_len(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        // ASCII runs are most of every text.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        size_t n = utf8_char_len(text.substr(at));
        if (n == 0)
            break;
        at += n;
    }
    return at;
}

size_t utf8_cut(std::string_view text, size_t max) {
    if (text.size() <= max)
        return text.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Back over the continuation bytes before the cut to the character's
    // first byte; the cut goes before it when the character does not fit.
    size_t n = max;
    // At most three steps back, since no character is longer than four bytes. For 61 E2 82 AC 62
    // and max 3, n goes 3, 2, 1 and stops on the lead E2, which needs 3 bytes; 1 + 3 > 3, so the
    // cut is 1.
    while (n > 0 && max - n < 3 && (at(n) & 0xC0) == 0x80)
        --n;
    const unsigned c = at(n);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    return c >= 0xC0 && n + need > max ? n : max;
}

void nvr_copy_text(char *field, size_t size, const char *text) {
    if (!field || size == 0)
        return;
    std::string_view t(text ? text : "");
    // size - 1 keeps room for the NUL; a null text is copied as empty.
    size_t n = utf8_cut(t, size - 1);
    std::memcpy(field, t.data(), n);
    field[n] = '\0';
}

void utf8_append_valid(std::string &out, std::string_view text) {
    while (!text.empty()) {
        size_t good = utf8_valid_len(text);
        out.append(text.substr(0, good));
        text.remove_prefix(good);
        // Each bad byte costs one U+FFFD and the scan restarts just after it, so a truncated E2 82
        // becomes two replacement characters.
        if (!text.empty()) {
            out.append("\xEF\xBF\xBD");
            text.remove_prefix(1);
        }
    }
}

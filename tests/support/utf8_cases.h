// Byte sequences that are not UTF-8, and what a reply writer makes of them
// (U+FFFD for each byte that does not start a well-formed character), placed
// in a record's text field at every offset of an 8-byte word, across the
// boundary of two, and cut at the field's end.
#pragma once
#include <cstring>
#include <string>
#include <vector>

inline const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD

struct Utf8Form {
    const char *what;
    std::string bytes, mended;
};

inline const std::vector<Utf8Form> &utf8_invalid_forms() {
    static const std::string R = kReplacement, RR = R + R, RRR = RR + R, RRRR = RRR + R;
    static const std::vector<Utf8Form> forms = {
        {"lone 0xff", "\xff", R},
        {"lone continuation byte", "\x80", R},
        {"C0 overlong", "\xc0\xaf", RR},
        {"C1 overlong", "\xc1\xbf", RR},
        {"E0 overlong", "\xe0\x80\xaf", RRR},
        {"E0 overlong, highest", "\xe0\x9f\xbf", RRR},
        {"first surrogate", "\xed\xa0\x80", RRR},
        {"last surrogate", "\xed\xbf\xbf", RRR},
        {"F0 overlong", "\xf0\x80\x80\xaf", RRRR},
        {"F0 overlong, highest", "\xf0\x8f\xbf\xbf", RRRR},
        {"past U+10FFFF", "\xf4\x90\x80\x80", RRRR},
        {"F5 lead", "\xf5\x80\x80\x80", RRRR},
        {"three-byte character cut short", "\xe2\x82", RR},
        {"four-byte character cut short", "\xf0\x9f\x98", RRR},
    };
    return forms;
}

// One text for a field of `size` bytes: `bytes` as the field holds them (a
// NUL after them when they are shorter than the field) and `want`, the text
// a strict reader must get from the reply.
struct Utf8FieldCase {
    std::string what, bytes, want;
};

// Every invalid form after 0..9 ASCII bytes and before one, and every form
// filling the field to its last byte (no NUL).
inline std::vector<Utf8FieldCase> utf8_field_cases(size_t size) {
    std::vector<Utf8FieldCase> out;
    for (const Utf8Form &f : utf8_invalid_forms()) {
        for (size_t at = 0; at <= 9 && at + f.bytes.size() + 2 <= size; ++at)
            out.push_back({std::string(f.what) + " at " + std::to_string(at), std::string(at, 'a') + f.bytes + "z",
                           std::string(at, 'a') + f.mended + "z"});
        const size_t at = size - f.bytes.size();
        out.push_back({std::string(f.what) + " at the field's end", std::string(at, 'a') + f.bytes,
                       std::string(at, 'a') + f.mended});
    }
    return out;
}

// Fills a field with a case's bytes, the rest NUL.
template <size_t N> void put_field(char (&field)[N], const std::string &bytes) {
    std::memset(field, 0, N);
    std::memcpy(field, bytes.data(), bytes.size() < N ? bytes.size() : N);
}

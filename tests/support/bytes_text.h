// A file's whole content and bytes as lowercase hex, as tests compare them.
#pragma once
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

// Binary mode avoids line-ending translation; a file that cannot be opened gives an empty string.
inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string hex(const void *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<const unsigned char *>(data)[i];
        // High half first, so a byte 0xA5 becomes "a5"; each byte gives exactly two characters.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string hex(const std::string &bytes) { return hex(bytes.data(), bytes.size()); }

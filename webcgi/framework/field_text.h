// The one reader of a record's text field: the text up to its first NUL, or
// the whole field when the stored bytes carry none (an imported row, a
// core-service reply). Every text taken from a record goes through it, so no
// reader runs past the field into the next one.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// A field of `size` bytes at `field`, for readers that walk a record by a
// table of offsets and sizes.
inline std::string_view field_text(const char *field, size_t size) {
    const void *nul = std::memchr(field, 0, size);
    return std::string_view(field, nul ? size_t(static_cast<const char *>(nul) - field) : size);
}

template <size_t N> inline std::string_view field_text(const char (&field)[N]) { return field_text(field, N); }

// The same text as an owned, NUL-terminated copy, for calls that take a C text.
template <size_t N> inline std::string field_string(const char (&field)[N]) { return std::string(field_text(field)); }

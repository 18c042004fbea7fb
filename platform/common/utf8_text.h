// UTF-8 as RFC 3629 has it (no overlong forms, no surrogates, nothing past
// U+10FFFF): the one set of rules behind the body check, the truncating copy
// of texts into fixed fields and the replies' text writer.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The length (1..4) of the well-formed character at the start of text, or 0
// when its first bytes are not one (an empty text is 0 too).
size_t utf8_char_len(std::string_view text);

// The length of the longest well-formed start of text.
size_t utf8_valid_len(std::string_view text);

// The longest start of text no longer than max bytes that does not end
// inside a multi-byte character.
size_t utf8_cut(std::string_view text, size_t max);

// The truncating copy: text cut at a character boundary to at most size - 1
// bytes, NUL-terminated. Nothing is written when size is 0.
void nvr_copy_text(char *field, size_t size, const char *text);

// Appends text to out with every byte that does not start a well-formed
// character replaced by U+FFFD, so that any reader of UTF-8 accepts it.
void utf8_append_valid(std::string &out, std::string_view text);

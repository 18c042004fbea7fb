// The translation library: texts of log types and similar numbers in the
// language a request names, from "/opt/app/trans/<code>.json" (an object of
// decimal key -> text).
#pragma once
#include <cstddef>

#define TRANS_DIR "/opt/app/trans"

// Loads the language's texts, replacing any loaded before. A code holding
// '/' or starting with '.' loads nothing. 0 when a file was loaded, else -1
// (every key then gives the empty text).
int trans_init(const char *code);
// The text of the decimal key, cut to size - 1 and NUL-terminated; "" for a
// key without text. 0 when found, else -1.
int trans_get_value(long long key, char *text, size_t size);
void trans_deinit();

// The record kinds of the settings store with the size of their rows. The
// configuration tool refuses an import holding a row of another size or of
// a kind not listed, and one whose text fields do not end (hold a NUL)
// inside their field; the program that defines the records gives the table.
#pragma once
#include <cstddef>

// A NUL-terminated text field of a row: its offset and its size.
struct text_field {
    size_t offset;
    size_t size;
};

struct record_kind {
    const char *kind;
    size_t size;
    const text_field *texts; // null when the kind's texts are not checked
    size_t text_count;
};

extern const record_kind store_record_kinds[];
extern const size_t store_record_kind_count;

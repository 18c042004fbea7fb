// The record kinds of the settings store with the size of their rows. The
// configuration tool refuses an import holding a row of another size or of
// a kind not listed; the program that defines the records gives the table.
#pragma once
#include <cstddef>

struct record_kind {
    const char *kind;
    size_t size;
};

extern const record_kind store_record_kinds[];
extern const size_t store_record_kind_count;

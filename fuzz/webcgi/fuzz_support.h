// Shared by the webcgi fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A private recorder root for the whole run (temporary files go there).
void fuzz_use_private_root();
// The bytes as a read stream (never null, also for no bytes).
FILE *fuzz_stream(const uint8_t *data, size_t size);

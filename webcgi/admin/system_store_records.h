// The system module's own settings-store record. Included by
// store_records.h, which defines its family from store_families.def.
#pragma once
#include <cstddef>
#include <cstdint>

// How long the recorder keeps logs and pictures (one record, no key).
struct disk_maintain_info {
    int32_t logRetention;
    int32_t photoRetention;
};
static_assert(sizeof(disk_maintain_info) == 8);
static_assert(offsetof(disk_maintain_info, photoRetention) == 4);

// The storage module's own settings-store record; disk_store.h defines its
// family from disk_store_families.def.
#pragma once
#include "shared_records.h"

#include <cstddef>
#include <cstdint>

// Settings of the automatic backup to the eSATA disk (one record).
struct esata_auto_backup {
    int32_t enable;
    int32_t reserved0;  // always 0
    char backupTime[32];
    int32_t streamType;
    int32_t fileType;
    int32_t recycle;
    char channel[CHN_MASK_TEXT];
    char reserved1[3];
    int32_t device;
    int32_t port;
};
static_assert(sizeof(esata_auto_backup) == 128);
static_assert(offsetof(esata_auto_backup, backupTime) == 8);
static_assert(offsetof(esata_auto_backup, streamType) == 40);
static_assert(offsetof(esata_auto_backup, fileType) == 44);
static_assert(offsetof(esata_auto_backup, recycle) == 48);
static_assert(offsetof(esata_auto_backup, channel) == 52);
static_assert(offsetof(esata_auto_backup, device) == 120);
static_assert(offsetof(esata_auto_backup, port) == 124);

// The recording file-system library as webcgi uses it.
#pragma once
#include "log_record.h"

#define LOG_DETAIL_CAMERA 111      // camera record, 176 bytes
#define LOG_DETAIL_NETDISK 101     // network-disk record, 208 bytes (add, delete)
#define LOG_DETAIL_NETDISK_EDIT 110 // network-disk record, 208 bytes (edit)
#define LOG_DETAIL_DISK 102        // disk record, 72 bytes (format)
#define LOG_DETAIL_IMAGE 107       // image record, 20 bytes (live image settings)

// The packed detail block: a 32-bit detail type, a 32-bit record size, then
// the record; `size` of the entry is 8 + the record size.
#define KXFS_DETAIL_HEAD 8

// Packs `detail` (detail_size bytes of the record that detail_type names)
// into entry->size and entry->detail. 0, or -1 for a null argument, an
// unknown type or a size other than the type's record size (the entry is
// then unchanged).
int kxfs_log_pack_detail(log_info *entry, int detail_type, const void *detail, int detail_size);

// The record size of a detail type, 0 for an unknown type.
int kxfs_log_detail_size(int detail_type);

// 1 when the channel number of an entry of this main and sub type is a
// disk's port (the disk format, property, network-disk and disk-deletion
// entries), else 0.
int log_channo_is_disk(int main_type, int64_t sub_type);

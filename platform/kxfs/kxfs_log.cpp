/*
 * Packs a typed record into a log entry's detail block behind an 8-byte type-and-size header, and
 * tells which operation entries carry a disk number in chanNo. kxfs_log_pack_detail looks the
 * record size up in the same table that kxfs_log_detail_size reads, so only known types at their
 * exact size are packed.
 */
#include "kxfs.h"

#include <cstring>

namespace {
struct DetailType {
    int type, size;
};
constexpr DetailType detail_types[] = {
    {LOG_DETAIL_CAMERA, 176}, {LOG_DETAIL_NETDISK, 208}, {LOG_DETAIL_NETDISK_EDIT, 208},
    {LOG_DETAIL_DISK, 72},    {LOG_DETAIL_IMAGE, 20},
};
// The largest record plus its header must fit the 512-byte detail array.
static_assert(KXFS_DETAIL_HEAD + 208 <= LOG_DETAIL_SIZE);

// Writes the value in host byte order.
void put32(unsigned char *p, int32_t v) { memcpy(p, &v, sizeof v); }
} // namespace

int kxfs_log_detail_size(int detail_type) {
    for (const auto &d : detail_types)
        if (d.type == detail_type)
            return d.size;
    return 0;
}

int kxfs_log_pack_detail(log_info *entry, int detail_type, const void *detail, int detail_size) {
    if (!entry || !detail)
        return -1;
    int want = kxfs_log_detail_size(detail_type);
    if (want == 0 || detail_size != want)
        return -1;
    // The whole detail is cleared first so no bytes of an earlier detail remain after a shorter
    // record; a camera record sets size to 8 + 176 = 184.
    memset(entry->detail, 0, sizeof entry->detail);
    put32(entry->detail, detail_type);
    put32(entry->detail + 4, detail_size);
    memcpy(entry->detail + KXFS_DETAIL_HEAD, detail, size_t(detail_size));
    entry->size = KXFS_DETAIL_HEAD + detail_size;
    return 0;
}

int log_channo_is_disk(int main_type, int64_t sub_type) {
    // Only these sub types under the operation main type, 4, count; the same numbers under another
    // main type do not.
    static constexpr int64_t disk_entries[] = {204, 207, 219, 220, 221, 224};
    if (main_type != LOG_MAIN_TYPE_OPERATION)
        return 0;
    for (int64_t s : disk_entries)
        if (s == sub_type)
            return 1;
    return 0;
}

// The record schedule in the settings store. It carries no key field, so it
// is kept through the store's generic rows (row id = channel) rather than a
// typed family.
#include "record_module.h"

#include "vodaved.h"

#include <cstring>
#include <vector>

namespace {
constexpr const char *schedule_kind = "record_schedule";
}

int read_record_schedule(const char *db, record_schedule *rs, int channel) {
    if (!rs)
        return -1;
    std::memset(static_cast<void *>(rs), 0, sizeof(*rs));
    if (channel < 0 || channel >= RECORD_ROWS)
        return -1;
    if (vdb_read(db, schedule_kind, "", channel, rs, sizeof(*rs)) < 0) {
        std::memset(static_cast<void *>(rs), 0, sizeof(*rs));
        return -1;
    }
    return 0;
}

int copy_record_schedules(const char *db, const record_schedule *rs, uint64_t chn_mask) {
    if (!rs)
        return -1;
    std::vector<vdb_row> rows;
    for (int c = 0; c < RECORD_ROWS; ++c)
        if (chn_mask >> c & 1)
            rows.push_back({c, rs});
    if (rows.empty())
        return 0;
    return vdb_write(db, schedule_kind, "", rows.data(), rows.size(), sizeof(*rs));
}

// Store calls of the video module's own records: snapshot settings and
// schedules, the exception settings and their HTTP-notification table, and
// the one-entry edits of an event source's PTZ action table.
#pragma once
#include "event_settings_records.h"
#include "event_store.h"

NVR_STORE_DEFINE_ONE(trigger_alarms, trigger_alarms, "trigger_alarms")
NVR_STORE_DEFINE_KEYLESS(snapshot, snapshot, "snapshot", MAX_CHANNELS)
NVR_STORE_DEFINE_KEYLESS(snapshot_schedule, snapshot_schedule, "snapshot_schedule", MAX_CHANNELS)

// Every channel of the mask takes the settings of `rec`.
[[nodiscard]] int copy_snapshots(const char *db, const snapshot *rec, uint64_t mask);
// The slots of `table` (64 schedules, slot n for channel n) that `list`
// names are stored; a channel listed twice is stored once.
[[nodiscard]] int write_snapshot_schedules(const char *db, const snapshot_schedule *table,
                                           const snapshot_chn_list *list);

// The `n` HTTP-notification entries of a table indexed by kind (entry i is
// row i): a missing entry reads as not configured (chnId -1, texts empty).
int read_http_notification_params_init(const char *db, const char *table_name, http_notification_params *table,
                                       int n);
[[nodiscard]] int write_http_notification_params_batch(const char *db, const http_notification_params *table,
                                                       const char *table_name, int n);

// One entry of the PTZ action table of source `entry->id` (type `type`, or
// the people-counting table). A table holds one entry per PTZ channel: an
// add replaces the entry of the same PTZ channel, else takes a free slot
// (-1 when all 64 are in use); an update replaces the entry of PTZ channel
// `previous` (-1 when there is none); a delete zeroes the entry of
// {key->id, key->acto_ptz_channel} (0 also when there is none).
[[nodiscard]] int write_ptz_params(const char *db, const ptz_params *entry, int type);
[[nodiscard]] int update_ptz_params(const char *db, const ptz_params *entry, int type, int previous);
[[nodiscard]] int delete_ptz_params(const char *db, const ptz_params *key, int type);
[[nodiscard]] int write_peoplecnt_ptz_params(const char *db, const ptz_params *entry);
[[nodiscard]] int update_peoplecnt_ptz_params(const char *db, const ptz_params *entry, int previous);
[[nodiscard]] int delete_peoplecnt_ptz_params(const char *db, const ptz_params *key);

// The edit of the `n` entries of a kind-indexed HTTP-notification table in
// one transaction: change(http_notification_params *entries) sees them as
// read_http_notification_params_init gives them.
template <class F>
[[nodiscard]] int edit_http_notification_params_batch(const char *db, const char *table_name, int n, F &&change) {
    if (!table_name || n <= 0 || n > MAX_CHANNELS)
        return -1;
    auto rows = store::defaults<http_notification_params>(n, [](http_notification_params &e, int) { e.chnId = -1; });
    if (!rows)
        return -1;
    auto body = [&](http_notification_params *p) { return store::run_change(change, p); };
    return store::edit_range(db, "http_notification_params", store::table_key(table_name), 0, n, rows.get(), body);
}

/*
 * Stores the video module's snapshot, HTTP-notification and PTZ action records. Most calls turn a
 * request into vdb_row entries for one vdb_write. The PTZ calls instead run a change inside the
 * store's edit of one source's table. Each public PTZ call pairs an edit wrapper (typed or
 * peoplecnt, both capturing db and source) with add_entry, update_entry or delete_entry, and
 * edit_entries checks the source before joining them. The entry helpers keep at most one slot per
 * PTZ channel above 0, and a channel of 0 or less marks a free slot.
 */
#include "event_settings_store.h"

#include <cstring>
#include <vector>

namespace {

// Store kind of every HTTP-notification table; the table name, through store::table_key, tells the
// tables apart.
constexpr const char *kHttpKind = "http_notification_params";

// The edit of one entry of a PTZ action table, run inside the table's edit:
// the change returns 0 to write, -1 to leave the table as it was.
template <class Edit> int edit_entries(int source, Edit edit, int (*change)(ptz_params *, const ptz_params *, int),
                                       const ptz_params *entry, int previous) {
    // The source is entry->id, so an id outside 0..63 is refused before any table is opened.
    if (!entry || source < 0 || source >= MAX_CHANNELS)
        return -1;
    return edit([&](ptz_params *all) { return change(all, entry, previous); });
}

// A channel of 0 or less never matches, because such a value marks a free slot; it then gives -1.
int find_channel(const ptz_params *all, int channel) {
    for (int i = 0; i < EVENT_ENTRIES; i++)
        if (all[i].acto_ptz_channel > 0 && all[i].acto_ptz_channel == channel)
            return i;
    return -1;
}

int add_entry(ptz_params *all, const ptz_params *entry, int) {
    int slot = find_channel(all, entry->acto_ptz_channel);
    // The loop stops at the first free slot, since `slot` then turns non-negative. With channels 3
    // and 5 in slots 0 and 1 and slot 2 free, adding channel 5 overwrites slot 1 and adding
    // channel 7 takes slot 2.
    for (int i = 0; slot < 0 && i < EVENT_ENTRIES; i++)
        if (all[i].acto_ptz_channel <= 0)
            slot = i;
    if (slot < 0)
        return -1; // every slot in use
    all[slot] = *entry;
    return 0;
}

int update_entry(ptz_params *all, const ptz_params *entry, int previous) {
    const int slot = find_channel(all, previous);
    if (slot < 0)
        return -1;
    // The new PTZ channel must not stand in a second slot.
    const int other = find_channel(all, entry->acto_ptz_channel);
    // With previous channel 3 in slot 0 and new channel 5 already in slot 1, slot 1 is zeroed and
    // slot 0 takes the entry.
    if (other >= 0 && other != slot)
        std::memset(&all[other], 0, sizeof all[other]);
    all[slot] = *entry;
    return 0;
}

// A missing channel still returns 0, so the table is written unchanged.
int delete_entry(ptz_params *all, const ptz_params *key, int) {
    const int slot = find_channel(all, key->acto_ptz_channel);
    if (slot >= 0)
        std::memset(&all[slot], 0, sizeof all[slot]);
    return 0;
}

// Both wrappers capture db and source by value, so the lambda edit_entries gets can outlive these
// calls' arguments.
auto typed(const char *db, int type, int source) {
    return [=](auto change) { return edit_ptz_params(db, type, source, change); };
}
auto peoplecnt(const char *db, int source) {
    return [=](auto change) { return edit_peoplecnt_ptz_params(db, source, change); };
}

} // namespace

int copy_snapshots(const char *db, const snapshot *rec, uint64_t mask) {
    if (!rec)
        return -1;
    std::vector<vdb_row> rows;
    // Every row points at the same `rec`; mask 0b101 gives rows for channels 0 and 2.
    for (int c = 0; c < MAX_CHANNELS; c++)
        if (mask >> c & 1)
            rows.push_back({c, rec});
    return vdb_write(db, "snapshot", "", rows.data(), rows.size(), sizeof *rec);
}

int write_snapshot_schedules(const char *db, const snapshot_schedule *table, const snapshot_chn_list *list) {
    if (!table || !list)
        return -1;
    // Bit c of `seen` marks channel c as queued. The list {2, 2, 70} with count 3 yields a single
    // row for channel 2.
    uint64_t seen = 0;
    std::vector<vdb_row> rows;
    for (int i = 0; i < list->count && i < MAX_CHANNELS; i++) {
        const int c = list->chn[i];
        if (c < 0 || c >= MAX_CHANNELS || (seen >> c & 1))
            continue;
        seen |= uint64_t(1) << c;
        rows.push_back({c, &table[c]});
    }
    return vdb_write(db, "snapshot_schedule", "", rows.data(), rows.size(), sizeof *table);
}

int read_http_notification_params_init(const char *db, const char *table_name, http_notification_params *table,
                                       int n) {
    if (!table || !table_name || n < 0 || n > MAX_CHANNELS)
        return -1;
    std::memset(table, 0, sizeof *table * size_t(n));
    bool found[MAX_CHANNELS] = {};
    // With n of 0 no read is made and `got` is 0.
    const int got = n ? vdb_read_range(db, kHttpKind, store::table_key(table_name).c_str(), 0, n, table,
                                       sizeof *table, found)
                      : 0;
    // A failed read marks every entry as not configured, yet the function still returns -1 so the
    // caller can tell.
    for (int i = 0; i < n; i++)
        if (got < 0 || !found[i]) {
            std::memset(&table[i], 0, sizeof table[i]);
            table[i].chnId = -1;
        }
    return got < 0 ? -1 : 0;
}

int write_http_notification_params_batch(const char *db, const http_notification_params *table,
                                         const char *table_name, int n) {
    if (!table || !table_name || n < 0 || n > MAX_CHANNELS)
        return -1;
    std::vector<vdb_row> rows;
    // Row i is entry i, which matches the kind indexing that the read uses.
    for (int i = 0; i < n; i++)
        rows.push_back({i, &table[i]});
    return vdb_write(db, kHttpKind, store::table_key(table_name).c_str(), rows.data(), rows.size(), sizeof *table);
}

int write_ptz_params(const char *db, const ptz_params *entry, int type) {
    // Each of these six wrappers returns -1 for a null entry before edit_entries reads its id.
    return entry ? edit_entries(entry->id, typed(db, type, entry->id), add_entry, entry, 0) : -1;
}
int update_ptz_params(const char *db, const ptz_params *entry, int type, int previous) {
    return entry ? edit_entries(entry->id, typed(db, type, entry->id), update_entry, entry, previous) : -1;
}
int delete_ptz_params(const char *db, const ptz_params *key, int type) {
    return key ? edit_entries(key->id, typed(db, type, key->id), delete_entry, key, 0) : -1;
}
int write_peoplecnt_ptz_params(const char *db, const ptz_params *entry) {
    return entry ? edit_entries(entry->id, peoplecnt(db, entry->id), add_entry, entry, 0) : -1;
}
int update_peoplecnt_ptz_params(const char *db, const ptz_params *entry, int previous) {
    return entry ? edit_entries(entry->id, peoplecnt(db, entry->id), update_entry, entry, previous) : -1;
}
int delete_peoplecnt_ptz_params(const char *db, const ptz_params *key) {
    return key ? edit_entries(key->id, peoplecnt(db, key->id), delete_entry, key, 0) : -1;
}

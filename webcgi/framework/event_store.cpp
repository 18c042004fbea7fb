/*
 * Store access for event action schedules and the smart-event (VCA) white-light and HTTP tables.
 * The event_store helpers map a schedule to vdb rows keyed by a kind, a table key and a channel.
 * The white-light and HTTP wrappers pick the kind and derive the key from a table name. VCA table
 * names are built from the event type's name and a suffix. copy_smart_event_action copies one
 * smart-event channel's record and action tables to other channels inside one transaction.
 */
#include "event_store.h"

#include "web_utils.h"

#include <cstdio>
#include <vector>

namespace event_store {

int read_schedule(const char *db, const char *kind, const std::string &key, int channel, schedule *s) {
    if (!s)
        return -1;
    // The output is zeroed first, so a refused channel or a failed read leaves an empty schedule
    // rather than stale data.
    std::memset(s, 0, sizeof *s);
    if (channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    int r = vdb_read(db, kind, key.c_str(), channel, s, sizeof *s);
    if (r < 0)
        std::memset(s, 0, sizeof *s);
    // Any non-negative vdb_read result is reported as 0.
    return r < 0 ? -1 : 0;
}

int write_schedule(const char *db, const char *kind, const std::string &key, int channel, const schedule *s) {
    if (!s || channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    vdb_row row{channel, s};
    return vdb_write(db, kind, key.c_str(), &row, 1, sizeof *s);
}

int copy_schedule(const char *db, const char *kind, const std::string &key, const schedule *s, uint64_t mask) {
    if (!s)
        return -1;
    std::vector<vdb_row> rows;
    // One row per set bit below MAX_CHANNELS, all pointing at the same schedule; higher bits are
    // ignored. E.g. mask 0b110 writes channels 1 and 2 in one vdb_write.
    for (int c = 0; c < MAX_CHANNELS; c++)
        if (mask >> c & 1)
            rows.push_back({c, s});
    return vdb_write(db, kind, key.c_str(), rows.data(), rows.size(), sizeof *s);
}

} // namespace event_store

namespace {
constexpr const char *kWhiteSchedule = event_store::white_schedule_kind;
constexpr const char *kHttpSchedule = event_store::http_schedule_kind;

const char *const kVcaNames[SMART_EVENT_TYPES] = {"regionin",  "regionout", "advanced_motion",
                                                  "tamper",    "linecross", "loitering",
                                                  "human",     "peoplecnt", "object_leftremove"};

// kind selects the suffix: 0 for the schedule table, 1 for the parameters table. E.g. type 4, kind
// 0 with the white-light suffixes gives "vca_linecross_whiteled_esche".
int table_name(const char *const suffixes[2], int kind, int type, char *name, int size) {
    if (!name || size <= 0)
        return -1;
    // The name is emptied first, so a refused kind or type leaves an empty string.
    name[0] = '\0';
    if ((kind != 0 && kind != 1) || !event_store::type_ok(type, SMART_EVENT_TYPES))
        return -1;
    std::snprintf(name, size_t(size), "vca_%s_%s", kVcaNames[type], suffixes[kind]);
    return 0;
}
} // namespace

int read_whiteled_effective_schedule(const char *db, schedule *s, const event_table_ref *ref) {
    // A null ref clears the output just as a failed read would.
    if (!ref) {
        if (s)
            std::memset(s, 0, sizeof *s);
        return -1;
    }
    return event_store::read_schedule(db, kWhiteSchedule, store::table_key(ref->name), ref->id, s);
}
int write_whiteled_effective_schedule(const char *db, const schedule *s, const event_table_ref *ref) {
    return ref ? event_store::write_schedule(db, kWhiteSchedule, store::table_key(ref->name), ref->id, s) : -1;
}
int copy_whiteled_effective_schedules(const char *db, const schedule *s, const char *table, uint64_t mask) {
    return table ? event_store::copy_schedule(db, kWhiteSchedule, store::table_key(table), s, mask) : -1;
}

int read_http_notification_schedule(const char *db, schedule *s, const char *table, int channel) {
    if (!table) {
        if (s)
            std::memset(s, 0, sizeof *s);
        return -1;
    }
    return event_store::read_schedule(db, kHttpSchedule, store::table_key(table), channel, s);
}
int write_http_notification_schedule(const char *db, const schedule *s, const char *table, int channel) {
    return table ? event_store::write_schedule(db, kHttpSchedule, store::table_key(table), channel, s) : -1;
}
int copy_http_notification_schedules(const char *db, const schedule *s, const char *table, uint64_t mask) {
    return table ? event_store::copy_schedule(db, kHttpSchedule, store::table_key(table), s, mask) : -1;
}

int get_vca_white_table_name(int kind, int type, char *name, int size) {
    static const char *const suffixes[2] = {"whiteled_esche", "white_led_params"};
    return table_name(suffixes, kind, type, name, size);
}

int get_vca_http_table_name(int kind, int type, char *name, int size) {
    static const char *const suffixes[2] = {"http_notification_sche", "http_notification_params"};
    return table_name(suffixes, kind, type, name, size);
}

int copy_smart_event_action(int type, int channel, uint64_t mask, int /*flag*/) {
    if (!event_store::type_ok(type, SMART_EVENT_TYPES) || channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    // The source channel is removed from the mask, so the copies touch only other channels.
    mask &= ~(uint64_t(1) << channel);
    const char *db = VODAVED_DB;
    // Every copy is stored, or none.
    store::transaction txn(db);
    int failed = !txn.ok();
    auto check = [&failed](int r) { failed |= r != 0; };

    // For each masked channel below n, the edit overwrites the bytes from tri_channels_mask to the
    // end of its smart_event with the source's; the fields before that offset keep their values.
    check(edit_smart_events(db, type, [&](smart_event *all, int n) {
        const smart_event &src = all[channel];
        for (int c = 0; c < n; c++) {
            if (!(mask >> c & 1))
                continue;
            // Everything after the channel and the switch is the event's actions.
            constexpr size_t from = offsetof(smart_event, tri_channels_mask);
            std::memcpy(reinterpret_cast<char *>(&all[c]) + from, reinterpret_cast<const char *>(&src) + from,
                        sizeof src - from);
        }
    }));

    using rw = std::pair<int (*)(const char *, schedule *, int, int), int (*)(const char *, const schedule *, int, uint64_t)>;
    // Four per-type schedules, each read from the source channel and copied to the mask through
    // the one buffer s.
    const rw schedules[] = {{read_smart_event_effective_schedule, copy_smart_event_effective_schedules},
                            {read_smart_event_audible_schedule, copy_smart_event_audible_schedules},
                            {read_smart_event_mail_schedule, copy_smart_event_mail_schedules},
                            {read_smart_event_ptz_schedule, copy_smart_event_ptz_schedules}};
    schedule s;
    for (const auto &[read, copy] : schedules) {
        check(read(db, &s, channel, type));
        check(copy(db, &s, type, mask));
    }

    char name[64];
    // Kind 0 names the white-light schedule table and kind 1 the entries table; ref carries the
    // source channel and the current name for the reads.
    get_vca_white_table_name(0, type, name, sizeof name);
    event_table_ref ref{};
    ref.id = channel;
    std::snprintf(ref.name, sizeof ref.name, "%s", name);
    check(read_whiteled_effective_schedule(db, &s, &ref));
    check(copy_whiteled_effective_schedules(db, &s, name, mask));

    get_vca_white_table_name(1, type, name, sizeof name);
    std::snprintf(ref.name, sizeof ref.name, "%s", name);
    whiteled_params white[EVENT_ENTRIES];
    // count is reused by the PTZ read below.
    int count = 0;
    check(read_whiteled_params(db, white, &ref, &count));
    check(copy_whiteled_params(db, name, white, mask));

    get_vca_http_table_name(0, type, name, sizeof name);
    check(read_http_notification_schedule(db, &s, name, channel));
    check(copy_http_notification_schedules(db, &s, name, mask));

    get_vca_http_table_name(1, type, name, sizeof name);
    http_notification_params http;
    check(read_http_notification_params(db, &http, name, channel));
    check(copy_http_notification_params(db, &http, name, mask));

    ptz_params ptz[EVENT_ENTRIES];
    int ptz_type = get_smart_event_ptz_type(type);
    check(read_ptz_params(db, ptz, ptz_type, channel, &count));
    check(copy_ptz_params_all(db, ptz, ptz_type, mask));
    // The commit runs only when no check failed; otherwise the transaction ends uncommitted and -1
    // is returned.
    return failed || txn.commit() != 0 ? -1 : 0;
}

// Valid indexes map to 27 + index, e.g. 0 gives 27 and 2 gives 29; any index outside
// 0..CAMERA_ALARM_INS-1 gives -1.
int converse_chn_alarmid_to_event_in(int index) { return index >= 0 && index < CAMERA_ALARM_INS ? 27 + index : -1; }

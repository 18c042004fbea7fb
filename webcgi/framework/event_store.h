// Settings-store calls of the event tables: schedules by channel, by channel
// and type or by table name, the smart-event record by channel and type, the
// smart-event table names and the copy of a smart event's actions. Same
// conventions as store_records.h: reads zero-fill (key fields set) and a
// missing row reads as that; results 0, or -1 for a bad argument or a store
// failure. Each family has its edit calls too (store_records.h tells how an
// edit works).
#pragma once
#include "store_records.h"

#include <string>

namespace event_store {
// Reads the schedule of `channel` under `kind` and the row key `key`: the typed and keyed families
// pass the type or index as decimal text, the edit calls of the table families pass the table key,
// and the plain family passes an empty text. By the header's conventions, a missing row reads as
// zero-filled, and a bad argument or a store failure gives -1.
int read_schedule(const char *db, const char *kind, const std::string &key, int channel, schedule *s);
// Stores `s` as the schedule of `channel` under the same kind and key a read uses; nodiscard makes
// every caller look at the 0 or -1 result.
[[nodiscard]] int write_schedule(const char *db, const char *kind, const std::string &key, int channel,
                                 const schedule *s);
// Writes the one schedule `s` to each channel that `mask` selects, under one kind and key; there
// is no channel argument, since the mask names the targets.
[[nodiscard]] int copy_schedule(const char *db, const char *kind, const std::string &key, const schedule *s,
                                uint64_t mask);
// A type or index keys its rows as its decimal text, so type 3 and index 3 both key as "3"; the
// kind keeps the families apart.
inline std::string type_key(int type) { return std::to_string(type); }
// Valid types run from 0 to types - 1: with types 9, types 0 and 8 pass while -1 and 9 fail. The
// row and keyed families test this before they reach the store.
inline bool type_ok(int type, int types) { return type >= 0 && type < types; }
// Store kinds of the two table-name schedules; the edit templates near the end of this header pass
// them to edit_schedule, with a table key in place of a type key.
inline constexpr const char *white_schedule_kind = "whiteled_effective_schedule";
inline constexpr const char *http_schedule_kind = "http_notification_schedule";

// The schedule of `channel`: change(schedule &).
template <class F>
[[nodiscard]] int edit_schedule(const char *db, const char *kind, const std::string &key, int channel, F &change) {
    // Channels run from 0 to MAX_CHANNELS - 1; an out-of-range channel returns -1 before any
    // defaults are built or edit_range is called, so change never runs for it.
    if (channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    // One schedule of defaults for the edited row; the fill callback changes nothing in it, so
    // edit_range gets the schedule exactly as store::defaults makes it.
    auto s = store::defaults<schedule>(1, [](schedule &, int) {});
    // Failing to get the defaults counts as a failure: the call returns -1 and change is not run.
    if (!s)
        return -1;
    // Adapts the row pointer that edit_range gives the body to the change(schedule &) form of this
    // call, through store::run_change.
    auto body = [&](schedule *p) { return store::run_change(change, *p); };
    // One row, starting at `channel`; edit_range's result is this call's result, so whatever it
    // reports reaches the caller unchanged.
    return store::edit_range(db, kind, key, channel, 1, s.get(), body);
}

// The schedules of every channel: change(schedule *, int channels).
template <class F>
[[nodiscard]] int edit_schedules(const char *db, const char *kind, const std::string &key, F &change) {
    // MAX_CHANNELS default schedules, one per channel in channel order, with nothing set by the
    // fill callback.
    auto s = store::defaults<schedule>(MAX_CHANNELS, [](schedule &, int) {});
    // As in edit_schedule, no defaults means -1, and change is not run.
    if (!s)
        return -1;
    // change sees the whole array and its length, MAX_CHANNELS as an int, so it can walk every
    // channel in one call rather than being called once per row.
    auto body = [&](schedule *p) { return store::run_change(change, p, int(MAX_CHANNELS)); };
    // The range starts at channel 0 and spans all MAX_CHANNELS rows, so a single edit_range call
    // covers every channel of this kind and key.
    return store::edit_range(db, kind, key, 0, MAX_CHANNELS, s.get(), body);
}
} // namespace event_store

// Defines read_<r>, write_<r>, copy_<r>s, edit_<r> and edit_<r>s for a schedule kind with one row
// per channel and no type; each passes an empty key text to event_store. read and write take the
// schedule before the channel, the reverse of event_store's order, and the edit calls take change
// by forwarding reference but hand it on as an lvalue.
#define NVR_EVENT_DEFINE_SCHEDULE(r, kind)                                                                                    \
    inline int read_##r(const char *db, schedule *s, int channel) {                                                \
        return event_store::read_schedule(db, kind, "", channel, s);                                               \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const schedule *s, int channel) {                           \
        return event_store::write_schedule(db, kind, "", channel, s);                                              \
    }                                                                                                              \
    [[nodiscard]] inline int copy_##r##s(const char *db, const schedule *s, uint64_t mask) {                       \
        return event_store::copy_schedule(db, kind, "", s, mask);                                                  \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int channel, F &&change) {                       \
        return event_store::edit_schedule(db, kind, "", channel, change);                                          \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, F &&change) {                                 \
        return event_store::edit_schedules(db, kind, "", change);                                                  \
    }

// The same five calls for a schedule kind with one set of rows per type: the type, converted by
// type_key, is the row key, so read_<r>(db, s, 2, 5) reads channel 2 of the rows keyed "5". The
// type is passed on with no type_ok test at this level; for the edit calls the channel is
// range-checked inside edit_schedule.
#define NVR_EVENT_DEFINE_SCHEDULE_TYPED(r, kind)                                                                              \
    inline int read_##r(const char *db, schedule *s, int channel, int type) {                                      \
        return event_store::read_schedule(db, kind, event_store::type_key(type), channel, s);                      \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const schedule *s, int channel, int type) {                 \
        return event_store::write_schedule(db, kind, event_store::type_key(type), channel, s);                     \
    }                                                                                                              \
    [[nodiscard]] inline int copy_##r##s(const char *db, const schedule *s, int type, uint64_t mask) {             \
        return event_store::copy_schedule(db, kind, event_store::type_key(type), s, mask);                         \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int channel, int type, F &&change) {             \
        return event_store::edit_schedule(db, kind, event_store::type_key(type), channel, change);                 \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, int type, F &&change) {                       \
        return event_store::edit_schedules(db, kind, event_store::type_key(type), change);                         \
    }

// Five calls for a record type T whose field idf holds the channel, with one set of rows per type
// in 0..types - 1, and every call tests the type first. On a bad type, read zero-fills a non-null
// rec and sets idf to the requested channel before returning -1, so the record looks like a
// missing row of that channel. write has no channel argument and passes the record with its idf
// field. copy needs a non-null rec, and its lambda returns that same rec for every channel index.
// edit_<r>s hands edit_all_rows the MAX_CHANNELS rows of one type.
#define NVR_EVENT_DEFINE_ROW_TYPED(r, T, kind, idf, types)                                                                    \
    inline int read_##r(const char *db, T *rec, int channel, int type) {                                           \
        if (rec && !event_store::type_ok(type, types)) {                                                           \
            std::memset(static_cast<void *>(rec), 0, sizeof(T));                                                   \
            rec->idf = channel;                                                                                    \
            return -1;                                                                                             \
        }                                                                                                          \
        return store::read_row(db, kind, event_store::type_key(type), rec, channel, &T::idf, MAX_CHANNELS);        \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec, int type) {                                   \
        if (!event_store::type_ok(type, types))                                                                    \
            return -1;                                                                                             \
        return store::write_row(db, kind, event_store::type_key(type), rec, &T::idf, MAX_CHANNELS);                \
    }                                                                                                              \
    [[nodiscard]] inline int copy_##r##s(const char *db, const T *rec, int type, uint64_t mask) {                  \
        if (!rec || !event_store::type_ok(type, types))                                                            \
            return -1;                                                                                             \
        return store::write_masked<T>(db, kind, event_store::type_key(type), mask, MAX_CHANNELS,                   \
                                      [rec](int) { return rec; }, &T::idf);                                        \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int channel, int type, F &&change) {             \
        if (!event_store::type_ok(type, types))                                                                    \
            return -1;                                                                                             \
        return store::edit_row(db, kind, event_store::type_key(type), channel, &T::idf, MAX_CHANNELS, change);     \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, int type, F &&change) {                       \
        if (!event_store::type_ok(type, types))                                                                    \
            return -1;                                                                                             \
        return store::edit_all_rows(db, kind, event_store::type_key(type), &T::idf, MAX_CHANNELS, change);         \
    }

// Camera alarm rows keyed by event_chn_key (channel, index): stored under the
// index as key and the channel as row id. Copies take the index and a mask
// of channels; edit_<r>(db, key, change) edits one row, edit_<r>s(db, index,
// change(rows, 64)) the 64 channels of one index.
#define NVR_EVENT_DEFINE_SCHEDULE_KEYED(r, kind, indexes)                                                          \
    inline int read_##r(const char *db, schedule *s, const event_chn_key *key) {                                   \
        if (!key || !event_store::type_ok(key->index, indexes)) {                                                  \
            if (s)                                                                                                 \
                std::memset(s, 0, sizeof *s);                                                                      \
            return -1;                                                                                             \
        }                                                                                                          \
        return event_store::read_schedule(db, kind, event_store::type_key(key->index), key->chnid, s);             \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const schedule *s, const event_chn_key *key) {              \
        if (!key || !event_store::type_ok(key->index, indexes))                                                    \
            return -1;                                                                                             \
        return event_store::write_schedule(db, kind, event_store::type_key(key->index), key->chnid, s);            \
    }                                                                                                              \
    [[nodiscard]] inline int copy_##r##s(const char *db, const schedule *s, int index, uint64_t mask) {            \
        if (!event_store::type_ok(index, indexes))                                                                 \
            return -1;                                                                                             \
        return event_store::copy_schedule(db, kind, event_store::type_key(index), s, mask);                        \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, const event_chn_key *key, F &&change) {          \
        if (!key || !event_store::type_ok(key->index, indexes))                                                    \
            return -1;                                                                                             \
        return event_store::edit_schedule(db, kind, event_store::type_key(key->index), key->chnid, change);        \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, int index, F &&change) {                      \
        if (!event_store::type_ok(index, indexes))                                                                 \
            return -1;                                                                                             \
        return event_store::edit_schedules(db, kind, event_store::type_key(index), change);                        \
    }

// An event record keyed by event_chn_key; the record carries the channel only.
// Same calls as the keyed schedules, the record in place of the schedule.
#define NVR_EVENT_DEFINE_ROW_KEYED(r, T, kind, idf, indexes)                                                       \
    inline int read_##r(const char *db, T *rec, const event_chn_key *key) {                                        \
        if (!rec || !key || !event_store::type_ok(key->index, indexes)) {                                          \
            if (rec) {                                                                                             \
                std::memset(static_cast<void *>(rec), 0, sizeof(T));                                               \
                rec->idf = key ? key->chnid : 0;                                                                   \
            }                                                                                                      \
            return -1;                                                                                             \
        }                                                                                                          \
        return store::read_row(db, kind, event_store::type_key(key->index), rec, key->chnid, &T::idf,              \
                               MAX_CHANNELS);                                                                      \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec, const event_chn_key *key) {                   \
        if (!rec || !key || !event_store::type_ok(key->index, indexes) || rec->idf != key->chnid)                  \
            return -1;                                                                                             \
        return store::write_row(db, kind, event_store::type_key(key->index), rec, &T::idf, MAX_CHANNELS);          \
    }                                                                                                              \
    [[nodiscard]] inline int copy_##r##s(const char *db, const T *rec, int index, uint64_t mask) {                 \
        if (!rec || !event_store::type_ok(index, indexes))                                                         \
            return -1;                                                                                             \
        return store::write_masked<T>(db, kind, event_store::type_key(index), mask, MAX_CHANNELS,                  \
                                      [rec](int) { return rec; }, &T::idf);                                        \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, const event_chn_key *key, F &&change) {          \
        if (!key || !event_store::type_ok(key->index, indexes))                                                    \
            return -1;                                                                                             \
        return store::edit_row(db, kind, event_store::type_key(key->index), key->chnid, &T::idf, MAX_CHANNELS,     \
                               change);                                                                            \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, int index, F &&change) {                      \
        if (!event_store::type_ok(index, indexes))                                                                 \
            return -1;                                                                                             \
        return store::edit_all_rows(db, kind, event_store::type_key(index), &T::idf, MAX_CHANNELS, change);        \
    }

// Short names that the entries of event_store_families.def use to invoke the four families; each
// is undefined right after the include, so none of them reaches a file that includes this header.
// The keyed row family has no short name here.
#define EVENT_SCHEDULE NVR_EVENT_DEFINE_SCHEDULE
#define EVENT_SCHEDULE_TYPED NVR_EVENT_DEFINE_SCHEDULE_TYPED
#define EVENT_ROW_TYPED NVR_EVENT_DEFINE_ROW_TYPED
#define EVENT_SCHEDULE_KEYED NVR_EVENT_DEFINE_SCHEDULE_KEYED
#include "event_store_families.def"
#undef EVENT_SCHEDULE
#undef EVENT_SCHEDULE_TYPED
#undef EVENT_ROW_TYPED
#undef EVENT_SCHEDULE_KEYED

// The white-light schedule of an event channel, found by {channel, table}.
int read_whiteled_effective_schedule(const char *db, schedule *s, const event_table_ref *ref);
[[nodiscard]] int write_whiteled_effective_schedule(const char *db, const schedule *s, const event_table_ref *ref);
// The table is named by its text rather than by an event_table_ref, and `mask` selects the target
// channels.
[[nodiscard]] int copy_whiteled_effective_schedules(const char *db, const schedule *s, const char *table,
                                                    uint64_t mask);
template <class F>
[[nodiscard]] int edit_whiteled_effective_schedule(const char *db, const event_table_ref *ref, F &&change) {
    // A null ref gives -1 without reaching the store; otherwise ref->name becomes the row key
    // through store::table_key, and ref->id is the channel, which edit_schedule checks against
    // 0..MAX_CHANNELS - 1.
    return ref ? event_store::edit_schedule(db, event_store::white_schedule_kind, store::table_key(ref->name), ref->id,
                                            change)
               : -1;
}

// The HTTP-notification schedule of an event channel in table `table`.
int read_http_notification_schedule(const char *db, schedule *s, const char *table, int channel);
[[nodiscard]] int write_http_notification_schedule(const char *db, const schedule *s, const char *table, int channel);
// Same mask form as the white-light copy, for the HTTP kind.
[[nodiscard]] int copy_http_notification_schedules(const char *db, const schedule *s, const char *table, uint64_t mask);
template <class F>
[[nodiscard]] int edit_http_notification_schedule(const char *db, const char *table, int channel, F &&change) {
    // A null table gives -1 before table_key sees it; otherwise the table key and the channel go
    // to edit_schedule under http_schedule_kind, which range-checks the channel.
    return table ? event_store::edit_schedule(db, event_store::http_schedule_kind, store::table_key(table), channel,
                                              change)
                 : -1;
}

// Table names of smart-event type `type` (0..8): kind 0 the schedule table,
// kind 1 the entry (white light) or parameter (HTTP) table. 0, or -1 (name
// empty) for a bad kind, type or buffer.
int get_vca_white_table_name(int kind, int type, char *name, int size);
// Same kinds, types and results as get_vca_white_table_name, naming the HTTP tables instead.
int get_vca_http_table_name(int kind, int type, char *name, int size);

// Every channel of `mask` but `channel` gets the smart event's actions of
// `channel`: its record's action fields (each target keeps its own switch),
// the four schedules, the white-light and HTTP tables and the PTZ table.
// `flag` is reserved (0). 0, or -1 when a copy failed.
[[nodiscard]] int copy_smart_event_action(int type, int channel, uint64_t mask, int flag);

// The PTZ action table (ptz_event_type) of camera alarm input `index`:
// 0..3 -> 27..30, anything else -1 (no table).
int converse_chn_alarmid_to_event_in(int index);

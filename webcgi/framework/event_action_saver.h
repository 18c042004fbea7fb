// One saver for every event-action dialog: a description names what differs
// between event kinds (record and its fields, schedule tables, white-light
// and HTTP table names, PTZ table, the order of the table steps, the copy to
// other channels and the notice), and save_event_dialog runs the steps.
#pragma once
#include "cgi_ipc.h"
#include "shared_records.h"
#include "vodaved.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <json-c/json.h>
#include <span>

// A dialog key stored in the event record.
enum class event_field_kind : uint8_t {
    int32,        // 32-bit integer at `offset`
    text,         // chn_mask_text at `offset`
    tri_channels, // chn_mask_text at `offset`, its 32-bit mask (characters 0..31) at `offset2`
    chn_alarmout, // two chn_mask_texts at `offset` and `offset2` (key "triChnAlarms")
    int32_flag,   // 32-bit integer at `offset`; saving it also sets the 32-bit word at `offset2` to 2
};

struct event_field {
    const char *key;
    event_field_kind kind;
    size_t offset;
    size_t offset2 = 0;
};

// One action schedule of the event: its dialog key and its store calls,
// keyed by event channel and selector.
struct event_schedule_slot {
    const char *key;
    int (*read)(schedule *s, int channel, unsigned selector);
    int (*write)(const schedule *s, int channel, unsigned selector);
    int (*copy)(const schedule *s, unsigned selector, uint64_t mask);
};

// The steps between the schedules and the record write whose order differs
// between event kinds. Steps not listed do not run.
enum class event_step : uint8_t {
    white_schedule, // "white"
    white_entries,  // "whiteInfo"
    http_schedule,  // "httpSche"
    http_params,    // "httpParams"
    record,         // the record keys of `fields`
    ptz,            // "ptzParams"
    pcnt_white_entries, // "whiteInfo" into the people-counting white-LED table of the channel
};

enum class event_table : uint8_t { white_schedule, white_entries, http_schedule, http_params };

enum class event_notice_payload : uint8_t {
    channel, // the 4-byte channel
    mask,    // the 8-byte mask: the channels copied to and the own channel
    none,    // no notice: the caller tells the core service itself
};

enum class event_channel_source : uint8_t {
    dialog, // the dialog's own "chnid" (absent reads as 0)
    caller, // event_caller::channel; the dialog carries no channel
};

// What the caller of save_event_dialog holds for descriptions that take the
// channel from the caller or keep the record with the caller.
struct event_caller {
    int channel = -1;
    // The caller's event record, read already with its channel field set.
    void *record = nullptr;
    // In: the caller has changed the record already; out: the record or the
    // PTZ table changed, so the caller writes the record.
    bool changed = false;
};

struct event_saver_desc {
    const char *name;
    unsigned selectors; // a selector (event type) must be below this

    // The event record, changed in place: edit_record runs the store's edit
    // of the record of (channel, selector) with `change` (a module's
    // one-liner over its edit_<r> call, e.g.
    //   return edit_motion(db, channel, [&](motion &m) { return change(&m, ctx); });)
    // and returns the edit's result.
    size_t record_size;
    size_t channel_offset;
    int (*edit_record)(int channel, unsigned selector, vdb_change_fn change, void *ctx);
    std::span<const event_field> fields;

    std::span<const event_schedule_slot> schedules;
    // true: the schedule under `key` is not taken for this selector
    bool (*skip_schedule)(const char *key, unsigned selector);

    // Fills the 64-byte name of a table of the selector's event.
    void (*table_name)(event_table table, unsigned selector, char name[64]);
    // The PTZ action table (ptz_event_type) of the selector's event.
    int (*ptz_type)(unsigned selector);

    std::span<const event_step> steps;

    // Copies the channel's actions to `mask`; 0 when every copy succeeded.
    // Null: the saver copies nothing.
    int (*copy)(unsigned selector, int channel, uint64_t mask);
    int notice_code;
    event_notice_payload notice_payload;
    // The module's reply dispatcher, on whose channel the notice is sent.
    ipc_callback dispatcher;

    // Where the event channel comes from.
    event_channel_source channel_source = event_channel_source::dialog;
    // true: the record is the caller's (event_caller::record): the saver
    // changes it in memory and neither reads nor writes it (edit_record may
    // be null).
    bool caller_record = false;
    // Non-null: copy_event_actions copies the source channel's record to the
    // mask too, last.
    int (*copy_record)(int source, unsigned selector, uint64_t mask) = nullptr;
    // true: every item save_event_dialog writes is also copied to the
    // channels of its copy_mask right after the write (schedules, white-light
    // and HTTP tables, the PTZ table, and through copy_record the record when
    // its edit wrote it); items not written are not copied.
    bool copy_written = false;
};

// Saves `dialog` (its own "chnid" names the channel; absent reads as 0) for
// the event `selector`. Each step acts only on keys present (JSON null counts
// as absent). Result: 0 when the selector, the dialog or the channel is
// refused (nothing stored, no notice); -1 when the store refused a write (no
// notice; the caller answers its error form); otherwise 1 when the record
// changed, plus 1 when the PTZ table was written.
// `caller` is needed by descriptions whose channel or record the caller holds.
[[nodiscard]] int save_event_dialog(const event_saver_desc &desc, json_object *dialog, unsigned selector,
                                    uint64_t copy_mask, event_caller *caller = nullptr);

// Copies the event channel `source`'s schedules and tables (not the record)
// to every channel of `mask`, in the order of the copy: schedules, white-light
// schedule, HTTP schedule, white-light entries, HTTP record, PTZ table, the
// people-counting white-LED table, and the record when the description
// copies it. 0, or -1 when a channel is refused or the store refused a write.
[[nodiscard]] int copy_event_actions(const event_saver_desc &desc, unsigned selector, int source, uint64_t mask);

// Sends request `code` without waiting on a channel opened with the module's
// `dispatcher` and closes the channel.
void event_notice(ipc_callback dispatcher, int code, const void *payload, int size);

// An event_schedule_slot over a store's read/write/copy trio of the schedule
// `key`, in the three shapes the stores have:
//   by channel:                 R(db, s, channel), W(db, s, channel), C(db, s, mask)
//   by channel and selector:    R(db, s, channel, selector), C(db, s, selector, mask)
//   by (channel, selector) key: R(db, s, &key), C(db, s, selector, mask)
template <int (*R)(const char *, schedule *, int), int (*W)(const char *, const schedule *, int),
          int (*C)(const char *, const schedule *, uint64_t)>
constexpr event_schedule_slot event_slot(const char *key) {
    return {key, [](schedule *s, int ch, unsigned) { return R(VODAVED_DB, s, ch); },
            [](const schedule *s, int ch, unsigned) { return W(VODAVED_DB, s, ch); },
            [](const schedule *s, unsigned, uint64_t mask) { return C(VODAVED_DB, s, mask); }};
}
template <int (*R)(const char *, schedule *, int, int), int (*W)(const char *, const schedule *, int, int),
          int (*C)(const char *, const schedule *, int, uint64_t)>
constexpr event_schedule_slot event_slot(const char *key) {
    return {key, [](schedule *s, int ch, unsigned sel) { return R(VODAVED_DB, s, ch, int(sel)); },
            [](const schedule *s, int ch, unsigned sel) { return W(VODAVED_DB, s, ch, int(sel)); },
            [](const schedule *s, unsigned sel, uint64_t mask) { return C(VODAVED_DB, s, int(sel), mask); }};
}
template <int (*R)(const char *, schedule *, const event_chn_key *),
          int (*W)(const char *, const schedule *, const event_chn_key *),
          int (*C)(const char *, const schedule *, int, uint64_t)>
constexpr event_schedule_slot event_slot(const char *key) {
    return {key,
            [](schedule *s, int ch, unsigned sel) {
                const event_chn_key k{ch, int32_t(sel)};
                return R(VODAVED_DB, s, &k);
            },
            [](const schedule *s, int ch, unsigned sel) {
                const event_chn_key k{ch, int32_t(sel)};
                return W(VODAVED_DB, s, &k);
            },
            [](const schedule *s, unsigned sel, uint64_t mask) { return C(VODAVED_DB, s, int(sel), mask); }};
}

// A table_name for events whose four tables have fixed names, given in
// event_table order (white-light schedule, white-light entries, HTTP
// schedule, HTTP parameters).
template <const char *const (&Names)[4]> void fixed_table_name(event_table t, unsigned, char name[64]) {
    std::snprintf(name, 64, "%s", Names[int(t)]);
}

// Store calls of plate recognition's list-mode records and schedules, keyed
// by (channel, mode -1..2); the store keeps mode m under index m + 1.
#pragma once
#include "anpr_records.h"
#include "event_store.h"

// The event rows and the four schedule tables each hold ANPR_MODES (4) entries per channel, with
// the row's channel in chnid.
NVR_EVENT_DEFINE_ROW_KEYED(anpr_event_row, anpr_event, "anpr_event", chnid, ANPR_MODES)
NVR_EVENT_DEFINE_SCHEDULE_KEYED(anpr_effective_schedule_row, "anpr_effective_schedule", ANPR_MODES)
NVR_EVENT_DEFINE_SCHEDULE_KEYED(anpr_audible_schedule_row, "anpr_audible_schedule", ANPR_MODES)
NVR_EVENT_DEFINE_SCHEDULE_KEYED(anpr_mail_schedule_row, "anpr_mail_schedule", ANPR_MODES)
NVR_EVENT_DEFINE_SCHEDULE_KEYED(anpr_ptz_schedule_row, "anpr_ptz_schedule", ANPR_MODES)

inline event_chn_key anpr_key(int channel, int mode) { return {channel, mode + 1}; }

// Mode m is stored under index m + 1, so mode -1 reads index 0 and mode 2 reads index 3.
inline int read_anpr_event(const char *db, anpr_event *rec, int channel, int mode) {
    const event_chn_key k = anpr_key(channel, mode);
    return read_anpr_event_row(db, rec, &k);
}
// The channel comes from rec->chnid, not from a parameter, and a null record returns -1.
[[nodiscard]] inline int write_anpr_event(const char *db, const anpr_event *rec, int mode) {
    if (!rec)
        return -1;
    const event_chn_key k = anpr_key(rec->chnid, mode);
    return write_anpr_event_row(db, rec, &k);
}
// `change` receives the stored anpr_event and returns an int; on_set_anpr_mode_params returns -1
// from it to abort.
template <class F> [[nodiscard]] int edit_anpr_event(const char *db, int channel, int mode, F &&change) {
    const event_chn_key k = anpr_key(channel, mode);
    return edit_anpr_event_row(db, &k, change);
}

// Generates the read and write wrappers of one schedule table, using the same (channel, mode + 1)
// key as the event row.
#define ANPR_SCHEDULE_CALLS(name)                                                                                  \
    inline int read_anpr_##name##_schedule(const char *db, schedule *s, int channel, int mode) {                   \
        const event_chn_key k = anpr_key(channel, mode);                                                           \
        return read_anpr_##name##_schedule_row(db, s, &k);                                                         \
    }                                                                                                              \
    [[nodiscard]] inline int write_anpr_##name##_schedule(const char *db, const schedule *s, int channel, int mode) { \
        const event_chn_key k = anpr_key(channel, mode);                                                           \
        return write_anpr_##name##_schedule_row(db, s, &k);                                                        \
    }
// These four calls match the four schedule tables above and the slots of kAnprSchedules.
ANPR_SCHEDULE_CALLS(effective)
ANPR_SCHEDULE_CALLS(audible)
ANPR_SCHEDULE_CALLS(mail)
ANPR_SCHEDULE_CALLS(ptz)
#undef ANPR_SCHEDULE_CALLS

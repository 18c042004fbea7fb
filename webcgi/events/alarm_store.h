// Store calls of the alarm module's own records.
#pragma once
#include "alarm_records.h"
#include "event_store.h"

#include <memory>

#define STORE_SINGLE NVR_STORE_DEFINE_SINGLE
#define EVENT_ROW_KEYED NVR_EVENT_DEFINE_ROW_KEYED
#include "alarm_store_families.def"
#undef STORE_SINGLE
#undef EVENT_ROW_KEYED

// Every read-change-write of the module's stored records goes through one of
// these: `change` alters what was read and tells whether to write it back
// (or, for a table of rows, returns the mask of the rows to write back).
// Each is the one place to switch to the store's transactional edit.
template <class F> alarm_out edit_alarm_out(int id, F change) {
    alarm_out rec;
    read_alarm_out(VODAVED_DB, &rec, id);
    if (change(rec))
        write_alarm_out(VODAVED_DB, &rec);
    return rec;
}
template <class F> void edit_alarm_outs(F change) {
    alarm_out rows[ALARM_OUT_ROWS];
    int count = 0;
    read_alarm_outs(VODAVED_DB, rows, &count);
    if (const uint64_t mask = change(rows))
        write_alarm_outs(VODAVED_DB, rows, ALARM_OUT_ROWS, mask);
}
template <class F> alarm_in edit_alarm_in(int id, F change) {
    alarm_in rec;
    read_alarm_in(VODAVED_DB, &rec, id);
    if (change(rec))
        write_alarm_in(VODAVED_DB, &rec);
    return rec;
}
// The recorder's inputs 0..15 of the 64 stored rows.
template <class F> void edit_alarm_ins(F change) {
    auto rows = std::make_unique<alarm_in[]>(ALARM_IN_ROWS);
    int count = 0;
    read_alarm_ins(VODAVED_DB, rows.get(), &count);
    if (const uint64_t mask = change(rows.get()))
        write_alarm_ins(VODAVED_DB, rows.get(), ALARM_IN_NVR, mask);
}
template <class F> void edit_disarming(F change) {
    disarming rec;
    read_disarming(VODAVED_DB, &rec);
    if (change(rec))
        write_disarming(VODAVED_DB, &rec);
}
template <class F> void edit_alarm_chnIn_event(int c, int a, F change) {
    const event_chn_key k{c, a};
    alarm_chnIn_event rec;
    read_alarm_chnIn_event(VODAVED_DB, &rec, &k);
    if (change(rec))
        write_alarm_chnIn_event(VODAVED_DB, &rec, &k);
}
// The 64 rows of output index `index`.
template <class F> void edit_alarm_chnOut_event_names(int index, F change) {
    alarm_chnOut_event_name rows[MAX_CHANNELS];
    read_alarm_chnOut_event_names(VODAVED_DB, rows, MAX_CHANNELS, index);
    if (const uint64_t mask = change(rows))
        write_alarm_chnOut_event_names(VODAVED_DB, rows, MAX_CHANNELS, mask);
}

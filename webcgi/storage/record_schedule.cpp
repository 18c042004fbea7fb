// Record schedules and record modes: "/6040" ... "/6043".
#include "json_ptr.h"
#include "record_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// Reply plans are objects with named keys, while get_record_schedule_by_json reads each plan as an
// array [start, end, action].
json_object *plan_json_object(const schedule_plan &p) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "startTime", json_field_text(p.startTime));
    json_object_object_add(o, "endTime", json_field_text(p.endTime));
    json_add_int(o, "actionType", p.actionType);
    return o;
}

// All 48 plans of every day, unlike the shared converters' 12.
json_object *record_schedule_json_object(const schedule &s) {
    // The result is the bare array of days; the caller puts it under "schedule".
    json_object *days = json_object_new_array();
    for (const schedule_day &d : s.days) {
        json_object *day = json_object_new_object();
        json_add_int(day, "wholedayEnable", d.wholedayEnable);
        json_add_int(day, "wholedayActionType", d.wholedayActionType);
        json_object *plans = json_object_new_array();
        for (const schedule_plan &p : d.plans)
            json_object_array_add(plans, plan_json_object(p));
        json_object_object_add(day, "plans", plans);
        json_object_array_add(days, day);
    }
    return days;
}

// snprintf keeps at most 31 characters plus the NUL; a null string stores an empty text.
void copy_text(char (&field)[32], json_object *v) {
    const char *text = json_object_get_string(v);
    snprintf(field, sizeof(field), "%s", text ? text : "");
}

// Days by position, plans by position inside their day; what is missing
// stays zero.
void get_record_schedule_by_json(json_object *days, schedule &s) {
    // Cleared first so that days, plans and fields the request lacks stay zero.
    s = {};
    // Days past SCHEDULE_DAYS are ignored.
    const int n_days = std::min(int(json_array_len(days)), SCHEDULE_DAYS);
    for (int d = 0; d < n_days; ++d) {
        json_object *day = json_array_at(days, d);
        schedule_day &out = s.days[d];
        // wholedayActionType is read only when wholedayEnable is non-zero; otherwise both stay 0.
        if (int enable = json_int_or(day, "wholedayEnable", 0); enable != 0) {
            out.wholedayEnable = enable;
            out.wholedayActionType = json_int_or(day, "wholedayActionType", 0);
        }
        json_object *plans = json_member(day, "plans");
        const int n_plans = std::min(int(json_array_len(plans)), SCHEDULE_PLANS);
        for (int p = 0; p < n_plans; ++p) {
            json_object *plan = json_array_at(plans, p);
            // A plan that is not an array is left zero but keeps its slot: with plans [{}, [a, b,
            // 1]] plan 0 stays empty and plan 1 is filled.
            if (!json_object_is_type(plan, json_type_array))
                continue;
            schedule_plan &sp = out.plans[p];
            if (json_object *v = json_array_at(plan, 0))
                copy_text(sp.startTime, v);
            if (json_object *v = json_array_at(plan, 1))
                copy_text(sp.endTime, v);
            // A missing or non-integer third element stores action 0.
            sp.actionType = json_list_int_or(plan, 2, 0);
        }
    }
}

// Both bounds inclusive.
bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }
} // namespace

int check_record_info(json_object *json) {
    int cnt = 0;
    // "cnt" must read as an integer, though its value is not range-checked here; an absent
    // "recordplanmode" reads as 0 and passes, while 3 fails.
    if (json_read_int(json, "cnt", cnt) != JsonInt::ok)
        return -1;
    return in_range(json_int_or(json, "recordplanmode", 0), 0, RECORD_MODE_MAX) ? 0 : -1;
}

int check_record_mode_info(json_object *json) {
    if (!json_has(json, "id") || !json_has(json, "mode"))
        return -1;
    // The range check on id also keeps later shifts of 1 by id below 64.
    if (!in_range(json_key_or(json, "id", -1), 0, RECORD_ROWS - 1) ||
        !in_range(json_int_or(json, "mode", -1), 0, RECORD_MODE_MAX))
        return -1;
    return 0;
}

// The schedule reader reads a text that is no number as channel 0; only a
// missing body names no channel.
int on_get_record_info(const char *body) {
    if (body_missing(body))
        return -1;
    errno = 0;
    // strtol stops at the first non-digit: "7abc" reads as 7 and "abc" as 0. ERANGE catches values
    // too large for a long.
    const long v = strtol(body, nullptr, 10);
    if (errno == ERANGE || v < 0 || v >= RECORD_ROWS)
        return -1;
    const int channel = int(v);
    record rec{};
    rec.id = channel;
    // Results of both reads are unchecked; zeroed structs reply as an empty schedule for channel
    // id.
    read_record(VODAVED_DB, &rec, channel);
    record_schedule rs{};
    read_record_schedule(VODAVED_DB, &rs, channel);

    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "id", rec.id);
    json_object_object_add(reply.get(), "schedule", record_schedule_json_object(rs.sched));
    return cgi_reply_json(reply.get());
}

int on_set_record_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_record_info(json.get()) != 0)
        return -1;

    record_schedule rs{};
    get_record_schedule_by_json(json_member(json.get(), "schedule"), rs.sched);

    // The mode applies to every listed channel.
    const int cnt = json_key_or(json.get(), "cnt", 0);
    const int mode = json_int_or(json.get(), "recordplanmode", 0);
    json_object *chnid = json_member(json.get(), "chnid");
    uint64_t copy_mask = 0, mode_mask = 0;
    // Holds the last value json_list_int read, and supplies the log's channel field.
    int last = 0;
    // Bounded by both cnt and the array length, as in listed_channels; invalid entries are
    // skipped.
    const int n = std::min(cnt, int(json_array_len(chnid)));
    for (int i = 0; i < n; ++i) {
        if (!json_list_int(chnid, size_t(i), last) || !in_range(last, 0, RECORD_ROWS - 1))
            continue;
        copy_mask |= uint64_t(1) << last;
    }

    // The schedules and the modes are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    // The schedule goes to every channel of copy_mask; an empty mask still passes through here.
    if (!txn.ok() || copy_record_schedules(VODAVED_DB, &rs, copy_mask) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The channels whose mode changes are the ones whose stored mode differs
    // when it is written.
    if (edit_records(VODAVED_DB, [&](record *records, int rows) {
        for (int c = 0; c < rows; ++c)
            if ((copy_mask >> c & 1) && records[c].mode != mode) {
                records[c].mode = mode;
                mode_mask |= uint64_t(1) << c;
            }
    }) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Both notices follow the commit, so they describe stored values; the mode notice goes first.
    record_notify(REQUEST_SET_RECORD_PLAN_MODE, &mode_mask, sizeof(mode_mask));
    record_notify(REQUEST_SET_RECORD_SCHEDULE, &copy_mask, sizeof(copy_mask));
    // The addition is done in 64 bits, so last equal to INT_MAX does not overflow before
    // narrowing.
    record_send_log(LOG_PARAM_RECORD_SCHEDULE, int32_t(int64_t(last) + 1));
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    cgi_stop_ipc();
    return 0;
}

int on_get_record_mode_info(const char *) {
    // An absent "max_cameras" counts as 32; the value is clamped to 0..64.
    const int max_cameras = std::clamp(get_param_int(VODAVED_DB, "max_cameras", 32), 0, RECORD_ROWS);
    record records[RECORD_ROWS];
    // The list is the first min(rows read, max_cameras) rows: 64 rows with max_cameras 16 lists
    // channels 0 to 15.
    const int n = std::min(record_read_all(records), max_cameras);

    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < n; ++i) {
        json_object *o = json_object_new_object();
        json_add_int(o, "id", records[i].id);
        json_add_int(o, "mode", records[i].mode);
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "records", list);
    return cgi_reply_json(reply.get());
}

// Each entry sets the record of its own "id"; a list longer than the table
// or naming a channel twice is refused whole.
int on_set_record_mode_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_object *list = json_member(json.get(), "records");
    const int n = int(json_array_len(list));

    int order[RECORD_ROWS], modes[RECORD_ROWS];
    uint64_t seen = 0;
    // A missing "records" list passes with n taken from json_array_len; a present non-array or
    // more than 64 entries is refused.
    bool ok = (!list || json_object_is_type(list, json_type_array)) && n <= RECORD_ROWS;
    for (int i = 0; ok && i < n; ++i) {
        json_object *entry = json_array_at(list, i);
        if (check_record_mode_info(entry) != 0) {
            ok = false;
            break;
        }
        const int id = json_key_or(entry, "id", 0);
        // check_record_mode_info has already limited id to 0..63, so the shift stays in range.
        if (seen & (uint64_t(1) << id)) {
            ok = false;
            break;
        }
        seen |= uint64_t(1) << id;
        order[i] = id;
        modes[i] = json_int_or(entry, "mode", 0);
    }
    // Refusals here answer "ERROR" as text rather than returning -1.
    if (!ok)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR");

    // Entries are written in list order; since duplicates were refused, no channel is written
    // twice.
    if (edit_records(VODAVED_DB, [&](record *records, int) {
        for (int i = 0; i < n; ++i) {
            records[order[i]].id = order[i];
            records[order[i]].mode = modes[i];
        }
    }) != 0)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR");
    record_send_log(LOG_PARAM_RECORD_MODE, 0);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    // One notice per entry, each carrying a single int32 channel, sent after the "OK" reply.
    for (int i = 0; i < n; ++i) {
        int32_t channel = order[i];
        record_notify(REQUEST_SET_RECORD_MODE, &channel, sizeof(channel));
    }
    cgi_stop_ipc();
    return 0;
}

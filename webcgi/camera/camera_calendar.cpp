// The days of a month a channel recorded, asked of the core service, and the
// effective schedules of motion detection and the eight smart events of one
// channel, read and written in one place.
#include "camera_common.h"
#include "camera_records.h"

#include "event_store.h"
#include "vodaved.h"

#include <ctime>
#include <memory>

namespace {
// The event kinds in their reply order: motion, then smart-event types 0..7.
constexpr const char *kScheduleKeys[] = {
    "schedule_motion",           "schedule_region_entrance", "schedule_region_exit",
    "schedule_advanced_motion",  "schedule_tamper_detection", "schedule_line_crossing",
    "schedule_loitering",        "schedule_human_detection", "schedule_people_counting",
};
// There are nine kinds: index 0 is motion and indexes 1..8 are smart-event types 0..7. read_kind
// and write_kind rely on this order, so the key table must follow the reply order.
constexpr int kKinds = int(sizeof kScheduleKeys / sizeof kScheduleKeys[0]);
constexpr int kDays = SCHEDULE_DAYS; // day 7 the holiday
// Every day has exactly this many plans, both when a schedule is built for the reply and when one
// is read from a body.
constexpr int kPlans = 12;

// Kind 0 reads the motion schedule, and any other kind reads smart-event type kind-1. For example,
// kind 3 ("schedule_advanced_motion") reads smart type 2.
int read_kind(int kind, int channel, schedule *s) {
    if (kind == 0)
        return read_motion_effective_schedule(VODAVED_DB, s, channel);
    return read_smart_event_effective_schedule(VODAVED_DB, s, channel, kind - 1);
}
// The result must be used: save_effective_schedule_by_json turns any non-zero result into -2.
[[nodiscard]] int write_kind(int kind, int channel, const schedule *s) {
    if (kind == 0)
        return write_motion_effective_schedule(VODAVED_DB, s, channel);
    return write_smart_event_effective_schedule(VODAVED_DB, s, channel, kind - 1);
}

// Builds one entry per calendar day: 1 when the day's value is non-zero, otherwise 0.
json_object *calendar_json(const int32_t *days) {
    json_object *a = json_object_new_array();
    for (int d = 0; d < CALENDAR_DAYS; ++d)
        json_object_array_add(a, json_object_new_int(days[d] ? 1 : 0));
    return a;
}

// A plan whose start text is empty is sent as "00:00" to "00:00" with action 0, whatever its
// stored end and action hold.
json_object *schedule_days_json(const schedule &s) {
    json_object *days = json_object_new_array();
    for (int d = 0; d < kDays; ++d) {
        json_object *day = json_object_new_array();
        for (int p = 0; p < kPlans; ++p) {
            const schedule_plan &plan = s.days[d].plans[p];
            json_object *o = json_object_new_object();
            bool empty = plan.startTime[0] == '\0';
            json_object_object_add(o, "startTime", empty ? json_object_new_string("00:00") : json_field_text(plan.startTime));
            json_object_object_add(o, "endTime", empty ? json_object_new_string("00:00") : json_field_text(plan.endTime));
            json_add_int(o, "actionType", empty ? 0 : plan.actionType);
            json_object_array_add(day, o);
        }
        json_object_array_add(days, day);
    }
    return days;
}

// The body's channel 0..63 under "channel" (absent reads as 0), or -1.
int body_channel(json_object *o) {
    // A body without "channel" therefore addresses channel 0, not an error.
    int ch = json_key_or(o, "channel", 0);
    return camera_channel_ok(ch) ? ch : -1;
}
} // namespace

int check_record_calendar_info(json_object *body) {
    // Returns 0 only when "time", "chnid" and "streamType" are all present, otherwise -1.
    return json_has(body, "time") && json_is_member(body, "chnid") && json_has(body, "streamType") ? 0 : -1;
}

int on_get_record_calendar(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_record_calendar_info(o.get()) != 0)
        return -1;
    // The channel text has 64 positions: another channel cannot be asked for.
    int chnid = json_key_or(o.get(), "chnid", -1);
    if (!camera_channel_ok(chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    char text[32] = {};
    json_get_text(o.get(), "time", text, sizeof text);
    struct tm tm = {};
    // The result is not checked, so a text that does not match leaves the unfilled fields at zero.
    // If nothing is filled, the request asks for year 1900, month 1.
    strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
    record_calendar_request req = {};
    // Only streamType 1 selects stream 1; any other value, or no value, selects 0.
    req.stream = json_int_or(o.get(), "streamType", 0) == 1 ? 1 : 0;
    req.year = tm.tm_year + 1900;
    req.month = tm.tm_mon + 1;
    // Sets all 64 characters to '0' and marks only the asked channel. For example, chnid 5 gives
    // '1' at position 5.
    memset(req.chn_mask_text, '0', 64);
    req.chn_mask_text[chnid] = '1';
    return camera_ask(REQUEST_GET_RECORD_CALENDAR, &req, int(sizeof req), CGI_REPLY_JSON);
}

int on_get_record_calendar_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    auto rec = reply_record<record_calendar_reply>(data);
    json_ptr a(calendar_json(rec.days));
    return camera_reply_json(a.get());
}

int on_get_record_calendar_text_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    auto rec = reply_record<record_calendar_text_reply>(data);
    int32_t days[CALENDAR_DAYS];
    for (int d = 0; d < CALENDAR_DAYS; ++d)
        days[d] = rec.days[d] != '0';
    json_ptr a(calendar_json(days));
    return camera_reply_json(a.get());
}

int save_effective_schedule_by_json(int channel, json_object *body, int kind) {
    // A kind outside 0..8 or a bad channel returns -1 and writes nothing.
    if (kind < 0 || kind >= kKinds || !camera_channel_ok(channel))
        return -1;
    json_object *days = json_member(body, kScheduleKeys[kind]);
    if (!days || !json_object_is_type(days, json_type_array))
        return -1; // the stored schedule stays
    auto s = std::make_unique<schedule>();
    // The record starts zeroed. Each day and plan is then read by position, and elements that are
    // not usable read as empty texts and 0.
    memset(s.get(), 0, sizeof *s);
    for (int d = 0; d < kDays; ++d)
        for (int p = 0; p < kPlans; ++p)
            read_plan(s->days[d].plans[p], json_array_at(json_array_at(days, size_t(d)), size_t(p)));
    // -2 marks a failed store write, kept apart from -1 for bad input; the set handler stops only
    // on -2.
    return write_kind(kind, channel, s.get()) == 0 ? 0 : -2;
}

int on_get_all_effective_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    int ch = o ? body_channel(o.get()) : -1;
    if (ch < 0)
        return -1;
    json_ptr reply(json_object_new_object());
    auto s = std::make_unique<schedule>();
    for (int k = 0; k < kKinds; ++k) {
        // The record is cleared before each read and again after a failed one. A failed kind is
        // therefore sent as empty plans, not as leftovers from the previous kind.
        memset(s.get(), 0, sizeof *s);
        if (read_kind(k, ch, s.get()) != 0)
            memset(s.get(), 0, sizeof *s);
        json_object_object_add(reply.get(), kScheduleKeys[k], schedule_days_json(*s));
    }
    return cgi_reply_json(reply.get());
}

int on_set_all_effective_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    int ch = o ? body_channel(o.get()) : -1;
    if (ch < 0)
        return -1;
    int start = json_int_or(o.get(), "start", 0), end = json_int_or(o.get(), "end", 0);
    // The range is inclusive and clamped to 0..kKinds-1. For example, start 0 and end 8 save all
    // nine kinds, and the defaults save only motion. A kind whose key is missing returns -1 and is
    // passed over.
    for (int k = start < 0 ? 0 : start; k <= end && k < kKinds; ++k)
        if (save_effective_schedule_by_json(ch, o.get(), k) == -2)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

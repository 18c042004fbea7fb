// The recorder's alarm inputs: list, basic settings, the older week
// schedule, names, and the names of every alarm input the recorder knows.
#include "alarm_module.h"
#include "alarm_store.h"

#include "event_store.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Plans taken from each day of a "/6062" schedule; plans past this index keep the zeros the
// handler puts in the schedule first.
constexpr int kJsonPlans = 12;
constexpr int kScheduleAction = 6; // what the older schedule's plans always carry

// The keys an input shows in the list and in its own settings.
json_object *alarm_in_json(const alarm_in &r) {
    // Shared by the list and by "/6061", which adds "interval" and "triSnapshot" to this same
    // object.
    json_object *o = json_object_new_object();
    json_add_int(o, "id", r.id);
    json_add_int(o, "enable", r.enable);
    json_object_object_add(o, "name", json_field_text(r.name));
    json_add_int(o, "type", r.type);
    json_object_object_add(o, "triChannels", json_field_text(r.triChannels));
    json_add_int(o, "triAlarms", r.triAlarms);
    return o;
}

// 0 when the "alarm" object of "/6062" and "/6064" is complete and in range.
int check_nvr_alarm_input(json_object *a) {
    // Largest int32, so "triAlarms" and "interval" only have to be non-negative, while
    // "triChannels" only has to be present, whatever its type.
    const int big = 0x7fffffff;
    if (!json_int_in(a, "id", 0, ALARM_IN_NVR - 1) || !json_int_in(a, "enable", 0, 2) || !json_int_in(a, "type", 0, 1) ||
        !json_has(a, "triChannels") || !json_int_in(a, "triAlarms", 0, big) || !json_int_in(a, "interval", 0, big))
        return -1;
    return 0;
}

// The "alarm" object of a valid body, or null.
json_object *checked_alarm(json_object *body) {
    json_object *a = json_member(body, "alarm");
    // Null when the body has no "alarm", when it is not an object, or when any key fails the range
    // check, so callers need only one test.
    return a && json_object_is_type(a, json_type_object) && check_nvr_alarm_input(a) == 0 ? a : nullptr;
}

// Rebuilds the bit mask from the text: character i equal to '1' sets bit i, anything else leaves
// it clear, and reading stops at the first NUL or after 32 characters. For "1011" that gives bits
// 0, 2 and 3, a mask of 13. The mask is zeroed first so bits from the earlier text never survive.
void set_tri_channels(alarm_in &r, json_object *a) {
    json_get_text(a, "triChannels", r.triChannels, sizeof r.triChannels);
    r.tri_channels_mask = 0;
    for (int i = 0; i < 32 && r.triChannels[i]; i++)
        if (r.triChannels[i] == '1')
            r.tri_channels_mask |= uint32_t(1) << i;
}

// The fields "/6062" and "/6064" share; an absent name keeps the stored one.
void set_basic(alarm_in &r, json_object *a) {
    // The record's id is replaced by the request's, which is the same id edit_alarm_in was given,
    // so the row key does not change.
    r.id = json_key_or(a, "id", 0);
    json_get_text(a, "name", r.name, sizeof r.name);
    r.type = json_int_or(a, "type", 0);
    set_tri_channels(r, a);
    r.triAlarms = json_int_or(a, "triAlarms", 0);
    r.interval = json_int_or(a, "interval", 0);
}

// Request 1404 carries only the input id; the log entry's channel is whatever the caller passes, 0
// from "/6062" and id + 1 from the other two routes.
void notice_and_log(int32_t id, int32_t chan_no) {
    alarm_notice(REQUEST_UPDATE_ALARM_IN, &id, sizeof id);
    alarm_log(ALARM_IN_LOG_PARAMETER, chan_no);
}

// Plans 0..11 of each day from [start, end] pairs, all with action 6.
void older_schedule_from_json(json_object *days, schedule *s) {
    for (int d = 0; d < SCHEDULE_DAYS; d++) {
        json_object *day = json_array_at(days, size_t(d));
        for (int p = 0; p < kJsonPlans; p++) {
            json_object *pair = json_array_at(day, size_t(p));
            schedule_plan &plan = s->days[d].plans[p];
            // Each time is copied with snprintf, so text longer than the field is cut and the
            // field always ends with a NUL.
            std::snprintf(plan.startTime, sizeof plan.startTime, "%s", json_text_or_empty(json_array_at(pair, 0)));
            std::snprintf(plan.endTime, sizeof plan.endTime, "%s", json_text_or_empty(json_array_at(pair, 1)));
            // Every plan written here gets the same action, whatever the request holds.
            plan.actionType = kScheduleAction;
        }
    }
}

} // namespace

int on_get_nvr_alarm_input_list(const char *) {
    // ALARM_IN_ROWS records are value-initialized on the heap; the reply lists at most
    // ALARM_IN_NVR of them even when the store reports more.
    auto rows = std::make_unique<alarm_in[]>(ALARM_IN_ROWS);
    int count = 0;
    read_alarm_ins(VODAVED_DB, rows.get(), &count);
    json_ptr list(json_object_new_array());
    for (int i = 0; i < count && i < ALARM_IN_NVR; i++) {
        const alarm_in &r = rows[size_t(i)];
        json_object_array_add(list.get(), alarm_in_json(r));
    }
    return cgi_reply_json(list.get());
}

int on_get_nvr_alarm_input_and_schedule(const char *body) {
    if (body_missing(body))
        return -1;
    // The body is a bare decimal index, not JSON; strtol reads "3" as input 3, and text with no
    // leading digits reads as 0, which fetches input 0.
    const long n = std::strtol(body, nullptr, 10);
    if (n < 0 || n >= ALARM_IN_NVR)
        return -1;
    alarm_in r;
    read_alarm_in(VODAVED_DB, &r, int(n));
    auto s = std::make_unique<schedule>();
    read_alarm_in_schedule(VODAVED_DB, s.get(), int(n));

    json_ptr reply(json_object_new_object());
    // The single-input reply is the list object plus "interval" and "triSnapshot", with the week
    // schedule beside it under "schedule".
    json_object *a = alarm_in_json(r);
    json_add_int(a, "interval", r.interval);
    json_object_object_add(a, "triSnapshot", json_field_text(r.triSnapshot));
    json_object_object_add(reply.get(), "alarm", a);
    json_object_object_add(reply.get(), "schedule", get_schedule_json_object(s.get()));
    return cgi_reply_json(reply.get());
}

int on_set_nvr_alarm_input_and_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *a = checked_alarm(o.get());
    if (!a)
        return -1;
    // Already range-checked by checked_alarm, so it is a valid row index.
    const int id = json_key_or(a, "id", 0);
    // The input and its schedule are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Unlike "/6064", this edit also writes "enable".
    if (edit_alarm_in(VODAVED_DB, id, [a](alarm_in &r) {
        set_basic(r, a);
        r.enable = json_int_or(a, "enable", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    auto s = std::make_unique<schedule>();
    // Zeroed so that plans and fields the request does not fill are stored as zeros rather than
    // leftover heap bytes.
    std::memset(s.get(), 0, sizeof *s);
    older_schedule_from_json(json_member(o.get(), "schedule"), s.get());
    if (write_alarm_in_schedule(VODAVED_DB, s.get(), id) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Sent only after commit, so the core service reads the stored input and schedule.
    notice_and_log(id, 0);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_nvr_alarm_input_name(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *a = json_member(o.get(), "alarm");
    if (!a || !json_object_is_type(a, json_type_object))
        return -1;
    // This route keys the input by "camId", not "id", and skips checked_alarm, so only the range
    // of the index is tested.
    const int n = json_key_or(a, "camId", 0);
    if (n < 0 || n >= ALARM_IN_NVR)
        return -1;
    // Only name, type and enable change; the other fields of the stored row are kept.
    if (edit_alarm_in(VODAVED_DB, n, [a](alarm_in &r) {
        json_get_text(a, "name", r.name, sizeof r.name);
        r.type = json_int_or(a, "type", 0);
        r.enable = json_int_or(a, "enable", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The log channel is one-based: input 2 is logged as channel 3.
    notice_and_log(n, n + 1);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_nvr_alarm_input_basic(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *a = checked_alarm(o.get());
    if (!a)
        return -1;
    // The stored enable stays, although the check requires one.
    const int32_t id = json_key_or(a, "id", 0);
    // No transaction here: the request changes one row only.
    if (edit_alarm_in(VODAVED_DB, id, [a](alarm_in &rec) { set_basic(rec, a); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notice_and_log(id, id + 1);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_all_alarmin_names(const char *) {
    auto rows = std::make_unique<alarm_in[]>(ALARM_IN_ROWS);
    int count = 0;
    read_alarm_ins(VODAVED_DB, rows.get(), &count);
    json_ptr reply(json_object_new_object());
    json_object *nvr = json_object_new_array();
    for (int i = 0; i < count && i < ALARM_IN_NVR; i++)
        json_object_array_add(nvr, json_field_text(rows[size_t(i)].name));
    json_object_object_add(reply.get(), "nvr", nvr);

    // names[index][c] holds input index of channel c; each read fills one index for all channels,
    // and the loops below regroup them so each channel gets one array of CAMERA_ALARM_INS names.
    auto names = std::make_unique<alarm_chnIn_event_name[][MAX_CHANNELS]>(CAMERA_ALARM_INS);
    for (int index = 0; index < CAMERA_ALARM_INS; index++)
        read_alarm_chnIn_event_names(VODAVED_DB, names[index], MAX_CHANNELS, index);
    json_object *camera = json_object_new_array();
    for (int c = 0; c < MAX_CHANNELS; c++) {
        json_object *four = json_object_new_array();
        for (int index = 0; index < CAMERA_ALARM_INS; index++)
            json_object_array_add(four, json_field_text(names[index][c].name));
        json_object_array_add(camera, four);
    }
    json_object_object_add(reply.get(), "camera", camera);
    return cgi_reply_json(reply.get());
}

// A camera's image and exposure week schedules, relayed through the core
// service, and the exposure presets the recorder keeps per channel.
#include "camera_common.h"
#include "camera_records.h"
#include "camera_store.h"

#include "vodaved.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// A plan arrives as a positional array, not an object: element 0 is the start time, 1 the end
// time, 2 the action type, 3 the exposure time and 4 the gain level.
void read_plan(exposure_plan &p, json_object *e) {
    element_text(p.startTime, e, 0);
    element_text(p.endTime, e, 1);
    p.actionType = element_int(e, 2);
    p.exposureTime = element_int(e, 3);
    p.gainLevel = element_int(e, 4);
}

// Image-schedule plans go back with three keys; the exposure_plan overload below adds exposureTime
// and gainLevel, and schedule_reply picks the overload by the plan type of its record.
json_object *plan_json(const schedule_plan &p) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "startTime", json_field_text(p.startTime));
    json_object_object_add(o, "endTime", json_field_text(p.endTime));
    json_add_int(o, "actionType", p.actionType);
    return o;
}
json_object *plan_json(const exposure_plan &p) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "startTime", json_field_text(p.startTime));
    json_object_object_add(o, "endTime", json_field_text(p.endTime));
    json_add_int(o, "actionType", p.actionType);
    json_add_int(o, "exposureTime", p.exposureTime);
    json_add_int(o, "gainLevel", p.gainLevel);
    return o;
}

// Days 0..6, plans 0..9 from the body; the holiday and the later plans stay 0.
template <class S> int set_schedule(const char *body, int code) {
    // A body that does not parse returns -1 with no reply written, as in the other routes here.
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    auto rec = std::make_unique<ipc_schedule_set<S>>();
    // Zeroes every byte of the record, padding included, before it goes to the core service as raw
    // bytes, so whatever the loops below do not fill is 0.
    memset(rec.get(), 0, sizeof *rec);
    camera_channel_list(rec->channel, json_member(o.get(), "channel"));
    json_object *days = json_member(o.get(), "schedule");
    // The body's "schedule" is an array of days, each an array of plans; day d, plan p is read
    // from schedule[d][p].
    for (size_t d = 0; d < IPC_SCHEDULE_WEEK_DAYS; ++d)
        for (size_t p = 0; p < IPC_SCHEDULE_SET_PLANS; ++p)
            read_plan(rec->sched.days[d].plans[p], json_array_at(json_array_at(days, d), p));
    // The record is handed to the core service under the caller's set request code, and "OK" is
    // written straight after, with no wait for an answer from the service.
    camera_notify(code, rec.get(), int(sizeof(ipc_schedule_reply<S>)));
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// The service's answer is copied into a heap record before use. plans sets how many plans per day
// are emitted: 10 gives seven day arrays (days 0..6) of 10 plan objects each, 70 in all. A count
// below 1 or null data gets the error reply instead.
template <class S> int schedule_reply(int count, const void *data, size_t plans) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    auto rec = std::make_unique<ipc_schedule_reply<S>>();
    memcpy(rec.get(), data, sizeof *rec);
    json_ptr reply(json_object_new_object());
    json_object *days = json_object_new_array();
    for (size_t d = 0; d < IPC_SCHEDULE_WEEK_DAYS; ++d) {
        json_object *day = json_object_new_array();
        for (size_t p = 0; p < plans; ++p)
            json_object_array_add(day, plan_json(rec->sched.days[d].plans[p]));
        json_object_array_add(days, day);
    }
    json_object_object_add(reply.get(), "schedule", days);
    return camera_reply_json(reply.get());
}

// Shared by the three get routes: the channel from the body's "id" is sent as a 32-bit integer to
// the core service, and the matching _cb handler below writes the formatted answer later.
int get_schedule(const char *body, int code) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int32_t id = 0;
    if (!camera_body_channel(o.get(), "id", id))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return camera_ask(code, &id, sizeof id, CGI_REPLY_JSON);
}
} // namespace

int on_get_ipc_image_schedule(const char *body) { return get_schedule(body, REQUEST_GET_IPC_IMAGE_SCHEDULE); }
int on_get_ipc_image_schedule2(const char *body) { return get_schedule(body, REQUEST_GET_IPC_IMAGE_SCHEDULE2); }
int on_get_ipc_exposure_schedule(const char *body) { return get_schedule(body, REQUEST_GET_IPC_EXPOSURE_SCHEDULE); }

// The image schedule is shown with 10 plans per day; the second image schedule and the exposure
// schedule with 12.
int on_get_ipc_image_schedule_cb(int count, const void *data) { return schedule_reply<schedule>(count, data, 10); }
int on_get_ipc_image_schedule2_cb(int count, const void *data) { return schedule_reply<schedule>(count, data, 12); }
int on_get_ipc_exposure_schedule_cb(int count, const void *data) {
    return schedule_reply<exposure_schedule>(count, data, 12);
}

int on_set_ipc_image_schedule(const char *body) { return set_schedule<schedule>(body, REQUEST_SET_IPC_IMAGE_SCHEDULE); }
int on_set_ipc_image_schedule2(const char *body) {
    return set_schedule<schedule>(body, REQUEST_SET_IPC_IMAGE_SCHEDULE2);
}
int on_set_ipc_exposure_schedule(const char *body) {
    return set_schedule<exposure_schedule>(body, REQUEST_SET_IPC_EXPOSURE_SCHEDULE);
}

// A body without an "exposure" array is refused; an empty array stores an
// empty list.
int on_set_exposure_list(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int32_t ch = 0;
    json_object *list = json_member(o.get(), "exposure");
    if (!camera_body_channel(o.get(), "channel", ch) || !list || !json_object_is_type(list, json_type_array))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    exposure_pair pairs[EXPOSURE_PRESETS] = {};
    // At most EXPOSURE_PRESETS (140) entries are taken: a list of 200 stores the first 140 and
    // ignores the rest, and an empty list gives n = 0.
    int n = int(std::min(json_array_len(list), size_t(EXPOSURE_PRESETS)));
    for (int i = 0; i < n; ++i) {
        json_object *e = json_array_at(list, size_t(i));
        // A missing key stores 0.
        pairs[i].exposureTime = json_int_or(e, "exposureTime", 0);
        pairs[i].gainLevel = json_int_or(e, "gainLevel", 0);
    }
    // A failed store write, including a count write_exposure refuses, gets the error reply instead
    // of OK.
    if (write_exposure(VODAVED_DB, pairs, ch, n) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_exposure_list(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int32_t ch = 0;
    if (!camera_body_channel(o.get(), "channel", ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    exposure_pair pairs[EXPOSURE_PRESETS] = {};
    int count = 0;
    // A channel with no stored presets (count 0) gets the error reply, not an empty "exposure"
    // array, even though the set route can store an empty list.
    if (read_exposure(VODAVED_DB, pairs, ch, &count) != 0 || count == 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        json_object *e = json_object_new_object();
        json_add_int(e, "exposureTime", pairs[i].exposureTime);
        json_add_int(e, "gainLevel", pairs[i].gainLevel);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "exposure", list);
    return cgi_reply_json(reply.get());
}

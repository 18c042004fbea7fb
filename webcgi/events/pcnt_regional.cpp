// Regional people counting on a camera: the camera's counting record read and
// set in one request with the actions of its four regions, which the recorder
// keeps per channel and region and copies to the channels of "copyChn".
#include "camdet.h"
#include "event_action_saver.h"
#include "event_store.h"
#include "json_ptr.h"
#include "video_module.h"
#include "video_store.h"
#include "web_utils.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "vodaved.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each entry pairs a key with the byte offset of the like-named member of regional_pcnt_event, so
// the JSON key and the field it fills always share one spelling.
#define REGION_INT(key) {#key, event_field_kind::int32, offsetof(regional_pcnt_event, key)}
// Same pairing as REGION_INT, for members that hold text rather than a 32-bit integer.
#define REGION_TEXT(key) {#key, event_field_kind::text, offsetof(regional_pcnt_event, key)}
// "enable" is not a region action key.
const event_field kRegionalFields[] = {
    REGION_INT(interval),
    REGION_INT(audioId),
    REGION_INT(email_interval),
    REGION_INT(email_pic_enable),
    REGION_TEXT(tri_channels_pic),
    REGION_INT(ptz_interval),
    REGION_INT(white_interval),
    REGION_INT(http_notification_interval),
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(regional_pcnt_event, triChnAlarms),
     offsetof(regional_pcnt_event, triChnAlarms) + CHN_MASK_TEXT},
    REGION_INT(alarmout_interval),
    REGION_INT(triAlarms),
    {"triChannels", event_field_kind::tri_channels, offsetof(regional_pcnt_event, triChannels),
     offsetof(regional_pcnt_event, tri_channels_mask)},
};

// The region's schedules by kind: 1 audible, 2 e-mail, 3 PTZ, 4 white light
// (a schedule of the region, not a white-light table), 6 HTTP notification.
// The saver's selector is the region.
const event_schedule_slot kRegionalSchedules[] = {
    event_slot<read_regional_pcnt_audible_schedule, write_regional_pcnt_audible_schedule,
               copy_regional_pcnt_audible_schedules>("audible"),
    event_slot<read_regional_pcnt_email_schedule, write_regional_pcnt_email_schedule,
               copy_regional_pcnt_email_schedules>("email"),
    event_slot<read_regional_pcnt_ptz_schedule, write_regional_pcnt_ptz_schedule,
               copy_regional_pcnt_ptz_schedules>("ptz"),
    event_slot<read_regional_pcnt_white_schedule, write_regional_pcnt_white_schedule,
               copy_regional_pcnt_white_schedules>("white"),
    event_slot<read_regional_pcnt_http_schedule, write_regional_pcnt_http_schedule,
               copy_regional_pcnt_http_schedules>("httpSche"),
};
// Linear search of the five slots by key. Callers must pass one of the five keys, because an
// unknown key does not fail.
const event_schedule_slot &schedule_slot(const char *key) {
    for (const event_schedule_slot &s : kRegionalSchedules)
        if (std::strcmp(s.key, key) == 0)
            return s;
    // An unknown key falls back to the first slot, so it reads or writes the audible schedule.
    return kRegionalSchedules[0];
}

// Region 0's tables carry no number, regions 1..3 theirs.
void region_table_name(event_table t, unsigned region, char name[64]) {
    // Only the entries and HTTP-parameter tables have names here. For example, region 0 and white
    // entries give "regional_pcnt_whiteled_params", and region 2 and HTTP parameters give
    // "regional_pcnt2_http_notification_params". snprintf keeps the name within the 64-byte
    // buffer.
    const char *what = t == event_table::white_entries ? "whiteled_params"
                       : t == event_table::http_params ? "http_notification_params"
                                                       : nullptr; // the region has no such table
    // Any other table kind gets an empty name.
    if (!what)
        name[0] = '\0';
    else if (region == 0)
        std::snprintf(name, 64, "regional_pcnt_%s", what);
    else
        std::snprintf(name, 64, "regional_pcnt%u_%s", region, what);
}

// Each region has its own PTZ type, numbered in a row: region 0 gives 22 and region 3 gives 25.
int region_ptz_type(unsigned region) { return 22 + int(region); }

// The record is written back whether or not a key changed it.
[[nodiscard]] int region_edit(int channel, unsigned region, vdb_change_fn change, void *ctx) {
    // The lambda always returns 0, so the change callback runs on the record as an untyped pointer
    // together with ctx, and the edit never reports a failure that comes from the change itself.
    return edit_regional_pcnt_event(VODAVED_DB, channel, int(region), [&](regional_pcnt_event &e) {
        change(&e, ctx);
        return 0;
    });
}

// Copies one region's stored record from the source channel to every channel set in mask. If the
// source record can't be read, it returns -1 before copying anything; otherwise it returns the
// copy's own result.
[[nodiscard]] int region_copy_record(int source, unsigned region, uint64_t mask) {
    regional_pcnt_event e;
    if (read_regional_pcnt_event(VODAVED_DB, &e, source, int(region)) != 0)
        return -1;
    return copy_regional_pcnt_events(VODAVED_DB, &e, int(region), mask);
}

// The per-region steps given to the saver, with the record listed last. There are no white or HTTP
// schedule steps, because a region's white and HTTP schedules are schedule slots instead.
constexpr event_step kRegionalSteps[] = {event_step::ptz, event_step::white_entries, event_step::http_params,
                                 event_step::record};

// Region r's actions: element r of "action", the channel from the request's
// top level; the caller sends the camera its record, no notice.
const event_saver_desc regional_pcnt_saver = {
    .name = "regional people counting",
    .selectors = PCNT_REGIONS,
    .record_size = sizeof(regional_pcnt_event),
    .channel_offset = offsetof(regional_pcnt_event, chnid),
    .edit_record = region_edit,
    .fields = kRegionalFields,
    .schedules = kRegionalSchedules,
    .skip_schedule = nullptr,
    .table_name = region_table_name,
    .ptz_type = region_ptz_type,
    .steps = kRegionalSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_video_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = false,
    .copy_record = region_copy_record,
    .copy_written = true,
};

// The schedule lives on the heap and is freed when the function returns, after the JSON built from
// it has been handed back to the caller.
json_object *stored_schedule(const char *key, int channel, int region) {
    auto s = std::make_unique<schedule>();
    schedule_slot(key).read(s.get(), channel, unsigned(region)); // zero-filled when missing
    return get_schedule_json_object(s.get());
}

// Region r's stored actions, keys in the pages' order.
json_object *region_actions(int c, int r) {
    // Zeroing first means a record that can't be read shows up in the reply as all-zero values,
    // because the result of the read below is not checked.
    regional_pcnt_event e;
    std::memset(&e, 0, sizeof e);
    read_regional_pcnt_event(VODAVED_DB, &e, c, r);
    // The region's own table names. For region 1 these are "regional_pcnt1_whiteled_params" and
    // "regional_pcnt1_http_notification_params".
    char white[64], http[64];
    region_table_name(event_table::white_entries, unsigned(r), white);
    region_table_name(event_table::http_params, unsigned(r), http);

    json_object *o = json_object_new_object();
    json_object_object_add(o, "audible", stored_schedule("audible", c, r));
    json_add_int(o, "interval", e.interval);
    json_add_int(o, "audioId", e.audioId);
    json_object_object_add(o, "email", stored_schedule("email", c, r));
    json_add_int(o, "email_interval", e.email_interval);
    json_add_int(o, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(o, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_object_object_add(o, "ptz", stored_schedule("ptz", c, r));
    json_add_int(o, "ptz_interval", e.ptz_interval);
    // Uses the region's PTZ type, so region 1 reads the PTZ parameters of type 23 on channel c.
    json_object_object_add(o, "ptzParams", get_ptz_params_json_object(region_ptz_type(unsigned(r)), c));
    json_object_object_add(o, "white", stored_schedule("white", c, r));
    json_object_object_add(o, "whiteInfo", get_white_params_json_object(c, white));
    json_add_int(o, "white_interval", e.white_interval);
    json_object_object_add(o, "httpSche", stored_schedule("httpSche", c, r));
    json_object_object_add(o, "httpParams", get_http_params_json_object(c, http));
    json_add_int(o, "http_notification_interval", e.http_notification_interval);
    json_add_int(o, "alarmout_interval", e.alarmout_interval);
    json_add_int(o, "triAlarms", e.triAlarms);
    json_object_object_add(o, "triChannels", json_field_text(e.triChannels));
    json_object_object_add(o, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));
    return o;
}

// Maps a JSON key to an integer member of regional_area through a pointer-to-member, so area_from
// and area_json walk the same key list.
struct area_int {
    const char *key;
    int32_t regional_area::*field;
};
// Both directions use this order, after enable, polygonX and polygonY.
const area_int kAreaInts[] = {
    {"maxStayEnable", &regional_area::maxStayEnable},         {"maxStayValue", &regional_area::maxStayValue},
    {"minStayEnable", &regional_area::minStayEnable},         {"minStayValue", &regional_area::minStayValue},
    {"maxStayTimeEnable", &regional_area::maxStayTimeEnable}, {"maxStayTimeValue", &regional_area::maxStayTimeValue},
};

// Same idea as area_int, for the integer members of regional_pcnt_info.
struct info_int {
    const char *key;
    int32_t regional_pcnt_info::*field;
};
// The object-box values, after "sensitivity" in both directions.
const info_int kBoxInts[] = {
    {"minObjX", &regional_pcnt_info::minObjX},         {"minObjY", &regional_pcnt_info::minObjY},
    {"minObjWidth", &regional_pcnt_info::minObjWidth}, {"minObjHeight", &regional_pcnt_info::minObjHeight},
    {"maxObjX", &regional_pcnt_info::maxObjX},         {"maxObjY", &regional_pcnt_info::maxObjY},
    {"maxObjWidth", &regional_pcnt_info::maxObjWidth}, {"maxObjHeight", &regional_pcnt_info::maxObjHeight},
};

// Missing integer keys become 0. Each polygon text is copied bounded by the size of its member.
void area_from(json_object *o, regional_area &a) {
    a.enable = json_int_or(o, "enable", 0);
    json_get_text(o, "polygonX", a.polygonX, sizeof a.polygonX);
    json_get_text(o, "polygonY", a.polygonY, sizeof a.polygonY);
    for (const area_int &f : kAreaInts)
        a.*f.field = json_int_or(o, f.key, 0);
}

// The reverse of area_from, with the keys in the same order.
json_object *area_json(const regional_area &a) {
    json_object *o = json_object_new_object();
    json_add_int(o, "enable", a.enable);
    json_object_object_add(o, "polygonX", json_field_text(a.polygonX));
    json_object_object_add(o, "polygonY", json_field_text(a.polygonY));
    for (const area_int &f : kAreaInts)
        json_add_int(o, f.key, a.*f.field);
    return o;
}

} // namespace

// An unparsable body returns -1 without writing any reply. A chnid outside 0..MAX_CHANNELS-1 gets
// an error reply.
int on_cgi_get_ipc_regional_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    const int32_t ch = json_key_or(o.get(), "chnid", 0);
    if (ch < 0 || ch >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Sends the 4-byte channel number to the camera-detection service and waits for its JSON
    // answer.
    return camdet_send_and_wait(REQUEST_GET_IPC_REGIONAL_PCNT, &ch, sizeof ch, CGI_REPLY_JSON);
}

int on_cgi_set_ipc_regional_info(const char *body) {
    json_ptr o = json_parse_body(body);
    // Unlike the getter, an unparsable body here gets an error reply.
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_object *j = o.get();
    const int c = json_key_or(j, "chnid", 0);
    if (c < 0 || c >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    auto rec = std::make_unique<regional_pcnt_info>();
    // Every key the body leaves out stays 0 in the record sent to the camera.
    std::memset(rec.get(), 0, sizeof *rec);
    regional_pcnt_info &info = *rec;
    info.chnid = c;
    info.sensitivity = json_int_or(j, "sensitivity", 0);
    for (const info_int &f : kBoxInts)
        info.*f.field = json_int_or(j, f.key, 0);
    json_get_text(j, "copyChn", info.copyChn, sizeof info.copyChn);
    // The channels listed in copyChn become the mask that the region actions are copied to.
    const uint64_t mask = get_channel_mask(info.copyChn);
    // Always fills all PCNT_REGIONS areas. An element missing from "regional" is still passed to
    // area_from.
    for (int r = 0; r < PCNT_REGIONS; ++r)
        area_from(json_array_at(json_member(j, "regional"), size_t(r)), info.regional[r]);
    // Without an "effective" key, the schedule in the record stays zeroed.
    if (json_has(j, "effective"))
        get_schedule_by_json_ipc(j, "effective", &info.effective);

    // The region actions are stored (and copied) before the camera is asked,
    // and stay whatever it answers.
    json_object *actions = json_member(j, "action");
    // The saver takes its channel from the caller, so every region's actions are stored on channel
    // c.
    event_caller caller;
    caller.channel = c;
    // Element r of "action" belongs to region r. Elements past PCNT_REGIONS are ignored, and a
    // missing element ends the loop.
    for (size_t r = 0; r < json_array_len(actions) && r < PCNT_REGIONS; ++r) {
        json_object *element = json_array_at(actions, r);
        if (!element)
            break;
        // A failed region returns before the camera is asked. Regions saved earlier in this loop
        // stay saved.
        if (save_event_dialog(regional_pcnt_saver, element, unsigned(r), mask, &caller) < 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    // The whole record goes to the camera in one request.
    return camdet_send_and_wait(REQUEST_SET_IPC_REGIONAL_PCNT, rec.get(), sizeof *rec, CGI_REPLY_JSON);
}

int on_cgi_get_ipc_regional_info_cb(int count, const void *data) {
    // With no record or no data, it returns -1 without writing any reply.
    if (count < 1 || !data)
        return -1;
    auto rec = std::make_unique<regional_pcnt_info>();
    // Copies exactly one record's bytes from the answer buffer.
    std::memcpy(rec.get(), data, sizeof *rec);
    const regional_pcnt_info &info = *rec;
    json_ptr reply(json_object_new_object());
    // A channel the recorder does not have: its region actions are not read.
    if (!reply || info.chnid < 0 || info.chnid >= MAX_CHANNELS) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
        // The done flag is set on this error path too, once the error reply has been written.
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    json_object *j = reply.get();
    json_add_int(j, "result", info.result);
    json_add_int(j, "chnid", info.chnid);
    json_add_int(j, "sensitivity", info.sensitivity);
    for (const info_int &f : kBoxInts)
        json_add_int(j, f.key, info.*f.field);
    json_object *areas = json_object_new_array();
    for (const regional_area &a : info.regional)
        json_object_array_add(areas, area_json(a));
    json_object_object_add(j, "regional", areas);
    json_object_object_add(j, "effective", get_schedule_json_object_ipc(&info.effective));
    json_object *actions = json_object_new_array();
    // The region actions come from the recorder's own store for the channel the camera reported,
    // not from the camera.
    for (int r = 0; r < PCNT_REGIONS; ++r)
        json_object_array_add(actions, region_actions(info.chnid, r));
    json_object_object_add(j, "action", actions);
    cgi_reply_json(j);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Setting needs no payload of its own, so the shared camera-detection result reply is enough.
int on_cgi_set_ipc_regional_info_cb(int count, const void *data) { return camdet_res_reply(count, data); }

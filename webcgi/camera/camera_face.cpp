// Face detection of a camera that detects faces itself, and in the same
// request the recorder's reactions to a face event of the channel.
#include "camera_common.h"
#include "camera_records.h"

#include "camera_store.h"
#include "event_action_saver.h"
#include "event_store.h"
#include "vodaved.h"

#include <memory>

namespace {
using F = ipc_face_config;
// Keys read from the body into the top level of the face config record. CF_TEXT entries fill char
// fields, and the rest fill ints.
const CameraField kConfigFields[] = {
    CF_INT(F, "enable", enable),
    CF_INT(F, "width", width),
    CF_INT(F, "height", height),
    CF_INT(F, "minPixel", minPixel),
    CF_INT(F, "captureMode", captureMode),
    CF_INT(F, "snapshotType", snapshotType),
    CF_INT(F, "snapshotInterval", snapshotInterval),
    CF_INT(F, "snapshotBackground", snapshotBackground),
    CF_INT(F, "poseYaw", poseYaw),
    CF_INT(F, "poseRoll", poseRoll),
    CF_INT(F, "posePitch", posePitch),
    CF_INT(F, "blurLimit", blurLimit),
    CF_TEXT(F, "detection_polygonX", detection_polygonX),
    CF_TEXT(F, "detection_polygonY", detection_polygonY),
    CF_INT(F, "uploadEnable", uploadEnable),
    CF_INT(F, "uploadFileType", uploadFileType),
    CF_INT(F, "nasEnable", nasEnable),
    CF_INT(F, "nasFileType", nasFileType),
    CF_INT(F, "emailEnable", emailEnable),
    CF_INT(F, "emailFileType", emailFileType),
    CF_INT(F, "httpEnable", httpEnable),
    CF_INT(F, "httpNotifyInterval", httpNotifyInterval),
    CF_TEXT(F, "httpUrl", httpUrl),
    CF_TEXT(F, "httpUser", httpUser),
    CF_TEXT(F, "httpPassword", httpPassword),
    CF_INT(F, "recordSeconds", recordSeconds),
    CF_INT(F, "prerecordSeconds", prerecordSeconds),
    CF_INT(F, "postEnable", postEnable),
    CF_INT(F, "postType", postType),
    CF_INT(F, "attributeEnable", attributeEnable),
    CF_INT(F, "attributeType", attributeType),
    CF_INT(F, "mosaicEnable", mosaicEnable),
    CF_INT(F, "mosaicModeStatus", mosaicModeStatus),
    CF_INT(F, "mutuallyExclusive", mutuallyExclusive),
};
// Read once for each shield element, with each element giving its own enable flag and polygon
// texts.
const CameraField kShieldFields[] = {
    CF_INT(face_shield, "enable", enable),
    CF_TEXT(face_shield, "polygonX", polygonX),
    CF_TEXT(face_shield, "polygonY", polygonY),
};

// The stringised member name is the JSON key, so each key here equals its smart_event member name.
#define FACE_INT(f) event_field{#f, event_field_kind::int32, offsetof(smart_event, f)}
#define FACE_TEXT(f) event_field{#f, event_field_kind::text, offsetof(smart_event, f)}
// The event's switch is not one of the actions.
const event_field kFaceFields[] = {
    FACE_INT(interval),
    FACE_INT(audioId),
    FACE_INT(email_interval),
    FACE_INT(email_pic_enable),
    FACE_TEXT(tri_channels_pic),
    FACE_INT(ptz_interval),
    FACE_INT(white_interval),
    FACE_INT(http_notification_interval),
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(smart_event, triChnAlarms),
     offsetof(smart_event, triChnAlarms) + CHN_MASK_TEXT},
    FACE_INT(alarmout_interval),
    FACE_INT(triAlarms),
    {"triChannels", event_field_kind::tri_channels, offsetof(smart_event, triChannels),
     offsetof(smart_event, tri_channels_mask)},
};

// The store functions are template arguments, so each lambda captures nothing. Each lambda
// supplies VODAVED_DB and drops the arguments its store call does not take.
template <int (*R)(const char *, schedule *, int), int (*W)(const char *, const schedule *, int),
          int (*C)(const char *, const schedule *, uint64_t)>
constexpr event_schedule_slot slot(const char *key) {
    // Read, write and copy, in that order. The copy form passes the target mask and ignores the
    // channel.
    return {key, [](schedule *s, int ch, unsigned) { return R(VODAVED_DB, s, ch); },
            [](const schedule *s, int ch, unsigned) { return W(VODAVED_DB, s, ch); },
            [](const schedule *s, unsigned, uint64_t mask) { return C(VODAVED_DB, s, mask); }};
}
const event_schedule_slot kFaceSchedules[] = {
    slot<read_face_effective_schedule, write_face_effective_schedule, copy_face_effective_schedules>("effective"),
    slot<read_face_audible_schedule, write_face_audible_schedule, copy_face_audible_schedules>("audible"),
    slot<read_face_mail_schedule, write_face_mail_schedule, copy_face_mail_schedules>("email"),
    slot<read_face_ptz_schedule, write_face_ptz_schedule, copy_face_ptz_schedules>("ptz"),
};

// The names are indexed by the event_table value, so their order must follow that enumeration's
// values 0..3. The selector argument is not used.
void face_table_name(event_table t, unsigned, char name[64]) {
    static const char *const names[] = {"face_whiteled_esche", "face_whiteled_params", "face_http_notification_sche",
                                        "face_http_notification_params"};
    snprintf(name, 64, "%s", names[int(t)]);
}
// The same PTZ type is returned for any selector.
int face_ptz_type(unsigned) { return 26; }

// The white-light schedule comes after the PTZ table.
constexpr event_step kFaceSteps[] = {event_step::ptz,           event_step::white_schedule,
                                     event_step::white_entries, event_step::http_schedule,
                                     event_step::http_params,   event_step::record};

// The channel and the record are the handler's; it writes the record and
// sends the notice itself, after the store writes.
const event_saver_desc face_saver = {
    .name = "face",
    .selectors = 1,
    .record_size = sizeof(smart_event),
    .channel_offset = offsetof(smart_event, chnid),
    .edit_record = nullptr,
    .fields = kFaceFields,
    .schedules = kFaceSchedules,
    .skip_schedule = nullptr,
    .table_name = face_table_name,
    .ptz_type = face_ptz_type,
    .steps = kFaceSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_camera_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
};
} // namespace

int on_cgi_set_face_config(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t ch = -1;
    // A missing or unparsable body counts as a wrong channel and gets the JSON error reply.
    const JsonInt read = o ? json_read_int(o.get(), "chnId", ch) : JsonInt::wrong;
    if (read == JsonInt::absent)
        ch = 0; // an absent channel reads as 0; a null or a text is none
    else if (read != JsonInt::ok || !camera_channel_ok(ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // memset zeroes the whole record, so every key the body leaves out is sent as 0.
    auto cfg = std::make_unique<ipc_face_config>();
    memset(cfg.get(), 0, sizeof *cfg);
    cfg->chnId = ch;
    camera_read_fields(cfg.get(), o.get(), kConfigFields);
    json_object *shields = json_member(o.get(), "shield");
    // Always reads FACE_SHIELDS elements, whatever the array's length.
    for (size_t i = 0; i < FACE_SHIELDS; ++i)
        camera_read_fields(&cfg->shield[i], json_array_at(shields, i), kShieldFields);
    json_object *modes = json_member(o.get(), "captureModeArray");
    // Each capture mode reads its "captureQuality" and "snapshot" from element i, and a missing
    // element gives 0 for both.
    for (size_t i = 0; i < FACE_CAPTURE_MODES; ++i) {
        json_object *m = json_array_at(modes, i);
        cfg->captureQuality[i] = json_int_or(m, "captureQuality", 0);
        cfg->snapshot[i] = json_int_or(m, "snapshot", 0);
    }

    // The store is changed only when "action" is present. A store failure ends the request with
    // the JSON error reply before the camera is asked.
    json_object *action = json_member(o.get(), "action");
    if (action) {
        // The actions and the record in one store transaction; the record
        // is written whether it changed or not.
        if (edit_face_event(VODAVED_DB, ch, [&](smart_event &rec) {
            // Passes the channel and the record being edited, so save_event_dialog works on this
            // record instead of loading its own.
            event_caller caller;
            caller.channel = ch;
            caller.record = &rec;
            // A negative result from save_event_dialog returns -1 from the edit, which makes
            // edit_face_event fail.
            return save_event_dialog(face_saver, action, 0, 0, &caller) < 0 ? -1 : 0;
        }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
        // Sent only after the store edit succeeded.
        camera_notify(REQUEST_FACE_EVENT_CHANGED, &ch, int(sizeof ch));
    }
    // The config goes to the camera whether or not "action" was present, and the reply is JSON.
    return camera_ask(REQUEST_SET_FACE_CONFIG, cfg.get(), int(sizeof *cfg), CGI_REPLY_JSON);
}

int on_cgi_set_face_config_cb(int count, const void *data) {
    if (count < 1 || !data)
        return 0; // the wait times out
    // A non-empty reply is answered by the shared JSON callback.
    return on_cgi_common_json_cb(count, data);
}

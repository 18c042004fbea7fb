// The 16 POS terminal entries and the actions of a POS event: read all,
// change one, then tell the core service, whose answer is the reply.
#include "camera_common.h"
#include "camera_records.h"

#include "camera_store.h"
#include "event_action_saver.h"
#include "event_store.h"
#include "store_records.h"
#include "vodaved.h"

#include <memory>

namespace {
// PTZ type shared by pos_ptz_type and the "ptzParams" reply, so the saver and the dialog address
// the same PTZ entries.
constexpr int kPosPtzType = 21;
// The HTTP notification schedule table. read_http reads it, and pos_table_name hands it to the
// saver at position 2.
constexpr const char *kPosHttpSchedule = "pos_http_notification_sche";
// The white-light parameters table, used by action_json and by pos_table_name at position 1.
constexpr const char *kPosWhiteParams = "pos_whiteled_params";
// The HTTP notification parameters table, used by action_json and by pos_table_name at position 3.
constexpr const char *kPosHttpParams = "pos_http_notification_params";

// The entry keys in their reply order.
const CameraField kPosFields[] = {
    CF_INT(pos_setting, "id", id),
    CF_INT(pos_setting, "enable", enable),
    CF_TEXT(pos_setting, "name", name),
    CF_INT(pos_setting, "protocol", protocol),
    CF_INT(pos_setting, "connectionMode", connectionMode),
    CF_TEXT(pos_setting, "ip", ip),
    CF_INT(pos_setting, "liveviewDisplay", liveviewDisplay),
    CF_INT(pos_setting, "displayChannel", displayChannel),
    CF_INT(pos_setting, "startX", startX),
    CF_INT(pos_setting, "startY", startY),
    CF_INT(pos_setting, "areaWidth", areaWidth),
    CF_INT(pos_setting, "areaHeight", areaHeight),
    CF_INT(pos_setting, "characterEncodeing", characterEncodeing),
    CF_INT(pos_setting, "fontSize", fontSize),
    CF_INT(pos_setting, "fontColor", fontColor),
    CF_INT(pos_setting, "overlayMode", overlayMode),
    CF_INT(pos_setting, "displayTime", displayTime),
    CF_INT(pos_setting, "timeout", timeout),
    CF_TEXT(pos_setting, "privacy1", privacy1),
    CF_TEXT(pos_setting, "privacy2", privacy2),
    CF_TEXT(pos_setting, "privacy3", privacy3),
    CF_INT(pos_setting, "port", port),
    CF_INT(pos_setting, "nvrPort", nvrPort),
    CF_INT(pos_setting, "clearTime", clearTime),
};

// Builds a 32-bit integer field whose JSON key is the member name, at its offset in smart_event.
#define POS_INT(f) event_field{#f, event_field_kind::int32, offsetof(smart_event, f)}
// Unlike the people-counting fields, POS carries "triChannels". Its second offset points at
// tri_channels_mask, so the saver fills both the text and the mask.
const event_field kPosEventFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(smart_event, triChnAlarms),
     offsetof(smart_event, triChnAlarms) + CHN_MASK_TEXT},
    POS_INT(interval),
    POS_INT(audioId),
    POS_INT(email_interval),
    POS_INT(email_pic_enable),
    event_field{"tri_channels_pic", event_field_kind::text, offsetof(smart_event, tri_channels_pic)},
    POS_INT(ptz_interval),
    POS_INT(white_interval),
    POS_INT(http_notification_interval),
    POS_INT(alarmout_interval),
    POS_INT(triAlarms),
    {"triChannels", event_field_kind::tri_channels, offsetof(smart_event, triChannels),
     offsetof(smart_event, tri_channels_mask)},
};

// Kind k of the entry's schedules.
template <int K> constexpr event_schedule_slot slot(const char *key) {
    // Each slot's three lambdas ignore the selector argument and pass the compile-time kind K to
    // the POS schedule store. This lets the five slots share one template and differ only in K and
    // key.
    return {key, [](schedule *s, int id, unsigned) { return read_pos_schedule(VODAVED_DB, s, id, K); },
            [](const schedule *s, int id, unsigned) { return write_pos_schedule(VODAVED_DB, s, id, K); },
            [](const schedule *s, unsigned, uint64_t mask) { return copy_pos_schedules(VODAVED_DB, s, K, mask); }};
}
// Kinds 0..4 map to effective, audible, email, ptz and white. action_json reads the same kinds
// through read_kind<0..4>, so saved and shown schedules line up.
const event_schedule_slot kPosSchedules[] = {slot<0>("effective"), slot<1>("audible"), slot<2>("email"),
                                             slot<3>("ptz"), slot<4>("white")};

// Copies names[int(t)] into the caller's 64-byte buffer; snprintf truncates to 63 characters and
// adds a NUL. t must be 0..3, because the array has four entries and no check is made.
void pos_table_name(event_table t, unsigned, char name[64]) {
    static const char *const names[] = {"", kPosWhiteParams, kPosHttpSchedule, kPosHttpParams};
    snprintf(name, 64, "%s", names[int(t)]);
}
// The selector is ignored, so every POS entry uses kPosPtzType.
int pos_ptz_type(unsigned) { return kPosPtzType; }

// Unlike people counting, the generic white-light step is used, and the ptz step runs before the
// record step.
constexpr event_step kPosSteps[] = {event_step::http_schedule, event_step::white_entries, event_step::http_params,
                                    event_step::ptz, event_step::record};

// The entry id is the event channel; the record is the handler's, written
// whether it changed or not; 1421 follows the writes.
const event_saver_desc pos_saver = {
    .name = "POS",
    .selectors = 1,
    .record_size = sizeof(smart_event),
    .channel_offset = offsetof(smart_event, chnid),
    .edit_record = nullptr,
    .fields = kPosEventFields,
    .schedules = kPosSchedules,
    .skip_schedule = nullptr,
    .table_name = pos_table_name,
    .ptz_type = pos_ptz_type,
    .steps = kPosSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_camera_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
};

// An absent "id" reads as 0. Only 0..POS_ENTRIES-1 passes, and a failure answers an error before
// any read or write.
bool body_pos_id(json_object *o, int32_t &id) {
    id = json_key_or(o, "id", 0);
    return id >= 0 && id < POS_ENTRIES;
}

// Reads one schedule through a two-argument reader, so the wrappers below can bind the kind or the
// HTTP table. The buffer is zeroed first, and the reader's result is not checked.
json_object *schedule_json(int (*read)(schedule *, int), int id) {
    // Heap storage because a schedule is 26176 bytes.
    auto s = std::make_unique<schedule>();
    memset(s.get(), 0, sizeof *s);
    read(s.get(), id);
    return get_schedule_json_object(s.get());
}
// Binds kind K so that schedule_json can take a plain function pointer.
template <int K> int read_kind(schedule *s, int id) { return read_pos_schedule(VODAVED_DB, s, id, K); }
// HTTP schedules live in their own table, addressed by entry id.
int read_http(schedule *s, int id) { return read_http_notification_schedule(VODAVED_DB, s, kPosHttpSchedule, id); }

// Builds one entry's action dialog from its event record, its five stored schedules, and the PTZ,
// white-light and HTTP tables. Unlike people counting, "ptzParams" and the HTTP keys are always
// present.
json_object *action_json(int id) {
    // Zero-initialised because the read's result is not checked.
    smart_event e{};
    read_pos_event(VODAVED_DB, &e, id);
    json_object *a = json_object_new_object();
    json_object_object_add(a, "effective", schedule_json(read_kind<0>, id));
    json_object_object_add(a, "audible", schedule_json(read_kind<1>, id));
    json_add_int(a, "interval", e.interval);
    json_add_int(a, "audioId", e.audioId);
    json_object_object_add(a, "email", schedule_json(read_kind<2>, id));
    json_add_int(a, "email_interval", e.email_interval);
    json_add_int(a, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(a, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_object_object_add(a, "ptz", schedule_json(read_kind<3>, id));
    json_add_int(a, "ptz_interval", e.ptz_interval);
    json_object_object_add(a, "ptzParams", get_ptz_params_json_object(kPosPtzType, id));
    json_object_object_add(a, "white", schedule_json(read_kind<4>, id));
    // The POS white-light table is named explicitly, while people counting uses its own helper
    // keyed by group.
    json_object_object_add(a, "whiteInfo", get_white_params_json_object(id, kPosWhiteParams));
    json_add_int(a, "white_interval", e.white_interval);
    json_object_object_add(a, "httpSche", schedule_json(read_http, id));
    json_object_object_add(a, "httpParams", get_http_params_json_object(id, kPosHttpParams));
    json_add_int(a, "http_notification_interval", e.http_notification_interval);
    json_add_int(a, "alarmout_interval", e.alarmout_interval);
    json_add_int(a, "triAlarms", e.triAlarms);
    // "triChannels" is sent as stored text; the mask at tri_channels_mask is not sent.
    json_object_object_add(a, "triChannels", json_field_text(e.triChannels));
    json_object_object_add(a, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));
    return a;
}

// An absent text key keeps the stored text; absent numbers give 0.
void read_entry(pos_setting &rec, json_object *o) {
    // "id" is skipped so a body cannot renumber the entry it edits.
    for (const CameraField &f : kPosFields) {
        if (strcmp(f.key, "id") == 0 || (f.size && !json_has(o, f.key)))
            continue;
        camera_read_fields(&rec, o, &f, 1);
    }
}
} // namespace

// Lists all POS entries plus the action dialog of the entry named by "id". A bad body or id
// answers an error, even though the list itself does not depend on the id.
int on_cgi_get_pos_info(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t id = 0;
    if (!o || !body_pos_id(o.get(), id))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    pos_setting table[POS_ENTRIES] = {};
    int rows = 0;
    // rows is not consulted; the zero-filled table means unread entries list with zero values.
    read_pos_settings(VODAVED_DB, table, &rows);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // All POS_ENTRIES records are listed in stored order.
    for (const auto &rec : table) {
        json_object *e = json_object_new_object();
        camera_write_fields(e, &rec, kPosFields);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "pos", list);
    // The action dialog covers only the requested entry.
    json_object_object_add(reply.get(), "action", action_json(id));
    return cgi_reply_json(reply.get());
}

// Saves an optional "action" dialog and the entry's settings from one body inside one transaction,
// then sends 1421 with the id. Any failure answers an error and sends nothing.
int on_cgi_set_pos_info(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t id = 0;
    if (!o || !body_pos_id(o.get(), id))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The actions, the event record and the setting are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    // When the transaction cannot start, the handler answers an error before any edit.
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // "action" is optional. Without it only the entry's settings change, and no event record or
    // schedule is touched.
    json_object *action = json_member(o.get(), "action");
    if (action) {
        // The actions and the event record in one store transaction.
        if (edit_pos_event(VODAVED_DB, id, [&](smart_event &rec) {
            event_caller caller;
            caller.channel = id;
            caller.record = &rec;
            // Only the saver's result matters here. Unlike people counting there is no extra
            // comparison or write afterwards.
            return save_event_dialog(pos_saver, action, 0, 0, &caller) < 0 ? -1 : 0;
        }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    if (edit_pos_setting(VODAVED_DB, id, [&](pos_setting &rec) {
        // The entry's keys are read from the top level of the body, beside "id" and "action", not
        // from a nested object.
        read_entry(rec, o.get());
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Every earlier return leaves txn uncommitted; only this commit stores the edits.
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The notice carries the 4-byte entry id.
    return camera_ask(REQUEST_POS_CHANGED, &id, int(sizeof id), CGI_REPLY_JSON);
}

// Hands the core service's answer to camera_reply_res unchanged.
int on_cgi_set_pos_info_cb(int count, const void *data) { return camera_reply_res(count, data); }

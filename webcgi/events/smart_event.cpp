// Smart-event (video-analysis event) records, schedules and actions.
#include "event_action_json.h"
#include "event_kinds.h"
#include "event_routes.h"
#include "event_store.h"
#include "json_ptr.h"
#include "video_module.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>

// Request code of the notice sent after a smart event record changes.
#define REQUEST_SET_SMART_EVENT 1412
// The event type whose effective schedule the dialog saver skips.
#define SMART_EVENT_PEOPLE_COUNTING 7

namespace {

// Pairs each key with the offset of the like-named smart_event member, for both field lists below.
#define SMART_INT(key) {#key, event_field_kind::int32, offsetof(smart_event, key)}
#define SMART_TEXT(key) {#key, event_field_kind::text, offsetof(smart_event, key)}
// Shared by both field lists. Its second offset starts right after the triChnAlarms text.
constexpr event_field kSmartAlarmOuts = {"triChnAlarms", event_field_kind::chn_alarmout,
                                    offsetof(smart_event, triChnAlarms),
                                    offsetof(smart_event, triChnAlarms) + CHN_MASK_TEXT};
// Shared by both field lists, pairing the channel text with its bit mask.
constexpr event_field kSmartTriChannels = {"triChannels", event_field_kind::tri_channels,
                                      offsetof(smart_event, triChannels), offsetof(smart_event, tri_channels_mask)};

// The dialog of the video-analysis setters leaves the switch alone.
const event_field kSmartDialogFields[] = {
    kSmartAlarmOuts,         SMART_INT(triAlarms),          SMART_INT(interval),
    SMART_INT(audioId), SMART_INT(email_interval),     SMART_INT(email_pic_enable),
    SMART_TEXT(tri_channels_pic), SMART_INT(ptz_interval), SMART_INT(alarmout_interval),
    SMART_INT(white_interval), SMART_INT(http_notification_interval), kSmartTriChannels,
};
// "/6149" sets the switch and has no HTTP actions.
const event_field kFlatFields[] = {
    kSmartAlarmOuts,         SMART_INT(enable),             SMART_INT(triAlarms),
    SMART_INT(interval), SMART_INT(audioId),           SMART_INT(email_interval),
    SMART_INT(email_pic_enable), SMART_TEXT(tri_channels_pic), SMART_INT(ptz_interval),
    SMART_INT(alarmout_interval), SMART_INT(white_interval), kSmartTriChannels,
};

// Four schedules are keyed here. White and HTTP schedules go through the table steps instead,
// whose names come from smart_table_name.
const event_schedule_slot kSmartSchedules[] = {
    event_slot<read_smart_event_effective_schedule, write_smart_event_effective_schedule,
               copy_smart_event_effective_schedules>("effective"),
    event_slot<read_smart_event_audible_schedule, write_smart_event_audible_schedule,
               copy_smart_event_audible_schedules>("audible"),
    event_slot<read_smart_event_mail_schedule, write_smart_event_mail_schedule, copy_smart_event_mail_schedules>(
        "email"),
    event_slot<read_smart_event_ptz_schedule, write_smart_event_ptz_schedule, copy_smart_event_ptz_schedules>("ptz"),
};

// People counting sends its effective schedule inside its own settings.
bool dialog_skips(const char *key, unsigned type) {
    // Only type 7 with the key "effective" is skipped. Every other key, and every other type, is
    // saved.
    return type == SMART_EVENT_PEOPLE_COUNTING && std::strcmp(key, "effective") == 0;
}

// Index 0 names the white or HTTP schedule table and index 1 names its entries table. Each of the
// four kinds maps to one of the two VCA name functions.
void smart_table_name(event_table t, unsigned type, char name[64]) {
    switch (t) {
    case event_table::white_schedule: get_vca_white_table_name(0, int(type), name, 64); break;
    case event_table::white_entries: get_vca_white_table_name(1, int(type), name, 64); break;
    case event_table::http_schedule: get_vca_http_table_name(0, int(type), name, 64); break;
    case event_table::http_params: get_vca_http_table_name(1, int(type), name, 64); break;
    }
}

[[nodiscard]] int smart_edit(int channel, unsigned type, vdb_change_fn change, void *ctx) {
    // Unlike the regional saver, the change callback's result is passed back through the edit.
    return edit_smart_event(VODAVED_DB, channel, int(type), [&](smart_event &e) { return change(&e, ctx); });
}
int smart_ptz_type(unsigned type) { return get_smart_event_ptz_type(int(type)); }
[[nodiscard]] int smart_copy(unsigned type, int channel, uint64_t mask) {
    // The final argument is always 0.
    return copy_smart_event_action(int(type), channel, mask, 0);
}

// The dialog saver's steps: white and HTTP schedules and entries, then the record, then PTZ.
constexpr event_step kSmartDialogSteps[] = {event_step::white_schedule, event_step::white_entries,
                                       event_step::http_schedule,  event_step::http_params,
                                       event_step::record,         event_step::ptz};
// The flat saver drops the HTTP and PTZ steps, to match kFlatFields, which has no HTTP keys.
constexpr event_step kFlatSteps[] = {event_step::white_schedule, event_step::white_entries, event_step::record};

void notice_own_channel(int channel) {
    // Only the edited channel's bit is set; channel 3 gives 0x8.
    uint64_t mask = uint64_t(1) << channel;
    event_notice(on_video_ipc_callback, REQUEST_SET_SMART_EVENT, &mask, sizeof mask);
}

} // namespace

// After saving, it sends REQUEST_SET_SMART_EVENT with a channel mask and copies actions through
// smart_copy.
const event_saver_desc smart_event_dialog_saver = {
    .name = "smart event",
    .selectors = SMART_EVENT_TYPES,
    .record_size = sizeof(smart_event),
    .channel_offset = offsetof(smart_event, chnid),
    .edit_record = smart_edit,
    .fields = kSmartDialogFields,
    .schedules = kSmartSchedules,
    .skip_schedule = dialog_skips,
    .table_name = smart_table_name,
    .ptz_type = smart_ptz_type,
    .steps = kSmartDialogSteps,
    .copy = smart_copy,
    .notice_code = REQUEST_SET_SMART_EVENT,
    .notice_payload = event_notice_payload::mask,
    .dispatcher = on_video_ipc_callback,
};

// The same record and tables, with every schedule taken and nothing copied.
const event_saver_desc smart_event_flat_saver = [] {
    // Starts from the dialog saver and overrides five members. The notice code and payload, table
    // names, PTZ type and record editing are kept.
    event_saver_desc d = smart_event_dialog_saver;
    d.name = "smart event schedules";
    d.fields = kFlatFields;
    d.skip_schedule = nullptr;
    d.steps = kFlatSteps;
    d.copy = nullptr;
    return d;
}();

int save_smart_event_dialog_data(unsigned type, json_object *dialog, uint64_t copy_mask) {
    // Passes no caller, so the saver uses its own way of finding the channel.
    return save_event_dialog(smart_event_dialog_saver, dialog, type, copy_mask);
}

int on_get_smart_event_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int ch = json_key_or(o.get(), "chnid", 0);
    const int type = json_key_or(o.get(), "event", 0);
    // Both the channel and the event type must be in range, otherwise an error reply is written.
    if (ch < 0 || ch >= MAX_CHANNELS || type < 0 || type >= SMART_EVENT_TYPES)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    smart_event e;
    read_smart_event(VODAVED_DB, &e, ch, type);

    json_ptr action(json_object_new_object());
    json_object *j = action.get();
    json_add_int(j, "chnid", e.chnid);
    json_add_int(j, "event", type);
    json_add_int(j, "enable", e.enable);
    json_add_int(j, "triAlarms", e.triAlarms);
    json_add_int(j, "interval", e.interval);
    json_add_int(j, "email_interval", e.email_interval);
    json_add_int(j, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(j, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_add_int(j, "ptz_interval", e.ptz_interval);
    json_add_int(j, "alarmout_interval", e.alarmout_interval);
    json_object_object_add(j, "triChannels", json_field_text(e.triChannels));
    // Adds all four slot schedules, including "effective" for every type.
    add_event_schedules_json(j, kSmartSchedules, ch, unsigned(type));
    json_object_object_add(j, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));
    add_event_white_json(j, ch, smart_table_name, unsigned(type));
    json_add_int(j, "white_interval", e.white_interval);
    json_add_int(j, "audioId", e.audioId);
    json_add_int(j, "audioIdMask", get_audio_file_id_mask());
    json_object_object_add(j, "ptzParams", get_ptz_params_json_object(get_smart_event_ptz_type(type), ch));

    // The single action object is wrapped in a one-element "action" array.
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // release() hands the object to the array, so the action pointer no longer frees it.
    json_object_array_add(list, action.release());
    json_object_object_add(reply.get(), "action", list);
    return cgi_reply_json(reply.get());
}

int on_set_smart_event_schedule(const char *body) {
    // A null body gets an error reply, while an unparsable body returns -1 without writing any
    // reply.
    if (!body)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    const int ch = json_key_or(o.get(), "chnid", 0);
    const int type = json_key_or(o.get(), "event", 0);
    if (ch < 0 || ch >= MAX_CHANNELS || type < 0 || type >= SMART_EVENT_TYPES)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // A mask of 0 copies to no channel; only the given channel and type are saved.
    if (save_event_dialog(smart_event_flat_saver, o.get(), unsigned(type), 0) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_vca_allrtm_others(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    const int ch = json_key_or(j, "channel", 0);
    const int type = json_int_or(j, "type", 0);
    const int event = json_key_or(j, "event", 0);
    // type 0 sets triAlarms and type 1 sets triChannels. Any other type changes nothing.
    int rc = edit_smart_event(VODAVED_DB, ch, event, [&](smart_event &e) {
        if (type == 0) {
            e.triAlarms = json_int_or(j, "triAlarms", 0);
        } else if (type == 1) {
            char text[CHN_MASK_TEXT] = "";
            on_cgi_get_string_from_json(j, "triChannels", text, sizeof text);
            // The text is first read into a buffer of CHN_MASK_TEXT characters, then copied
            // bounded by the member's size.
            std::snprintf(e.triChannels, sizeof e.triChannels, "%s", text);
            e.tri_channels_mask = 0;
            // Rebuilt from at most the first 32 characters. "0101" sets bits 1 and 3, giving 0xA.
            for (int i = 0; i < 32 && e.triChannels[i]; i++)
                if (e.triChannels[i] == '1')
                    e.tri_channels_mask |= uint32_t(1) << i;
        }
    });
    // A failed edit gets an error text reply and sends no notice.
    if (rc != 0)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROT");
    // Only after a successful edit is the notice sent, naming this channel alone.
    notice_own_channel(ch);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_vca_common_para(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    const int ch = json_key_or(o.get(), "channel", 0);
    const int type = json_key_or(o.get(), "type", 0);
    smart_event e;
    // A channel out of range or a record that can't be read gets an error text reply.
    if (ch < 0 || ch >= MAX_CHANNELS || read_smart_event(VODAVED_DB, &e, ch, type) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_ptr r(json_object_new_object());
    json_object *j = r.get();
    json_add_int(j, "chnid", e.chnid);
    json_add_int(j, "enable", e.enable);
    json_add_int(j, "triAlarms", e.triAlarms);
    json_add_int(j, "interval", e.interval);
    json_add_int(j, "email_interval", e.email_interval);
    json_add_int(j, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(j, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_object_object_add(j, "triChannels", json_field_text(e.triChannels));
    return cgi_reply_json(j);
}

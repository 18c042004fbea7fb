// The actions of one recorder alarm input, read and saved through the
// event-action saver, and their copy to other inputs.
#include "alarm_module.h"
#include "alarm_store.h"

#include "event_action_json.h"
#include "event_action_saver.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// #key makes the JSON key the member's own name, so renaming a member also renames the key the
// saver reads and writes.
#define ALARM_IN_INT(key) {#key, event_field_kind::int32, offsetof(alarm_in, key)}
#define ALARM_IN_TEXT(key) {#key, event_field_kind::text, offsetof(alarm_in, key)}
// Each entry pairs a dialog key with a kind and the record offset it lands in; the int32_flag
// entries also carry the offset of their enable word, "triChannels" that of its bit mask, and
// "triChnAlarms" an offset CHN_MASK_TEXT bytes past its start.
const event_field kFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(alarm_in, triChnAlarms),
     offsetof(alarm_in, triChnAlarms) + CHN_MASK_TEXT},
    ALARM_IN_INT(triAlarms),
    {"interval", event_field_kind::int32_flag, offsetof(alarm_in, interval), offsetof(alarm_in, enable)},
    ALARM_IN_INT(audioId),
    {"email_interval", event_field_kind::int32_flag, offsetof(alarm_in, email_interval),
     offsetof(alarm_in, email_enable)},
    ALARM_IN_INT(email_pic_enable),
    ALARM_IN_TEXT(tri_channels_pic),
    ALARM_IN_INT(ptz_interval),
    ALARM_IN_INT(alarmout_interval),
    ALARM_IN_INT(white_interval),
    ALARM_IN_INT(http_notification_interval),
    {"triChannels", event_field_kind::tri_channels, offsetof(alarm_in, triChannels),
     offsetof(alarm_in, tri_channels_mask)},
    ALARM_IN_TEXT(triSnapshot),
};

// The same table drives the read in on_get_nvr_alarm_input and the saver, so both use the keys
// "effective", "audible", "email" and "ptz".
const event_schedule_slot kSchedules[] = {
    event_slot<read_alarmin_effective_schedule, write_alarmin_effective_schedule, copy_alarmin_effective_schedules>(
        "effective"),
    event_slot<read_alarmin_audible_schedule, write_alarmin_audible_schedule, copy_alarmin_audible_schedules>(
        "audible"),
    event_slot<read_alarmin_email_schedule, write_alarmin_email_schedule, copy_alarmin_email_schedules>("email"),
    event_slot<read_alarmin_ptz_schedule, write_alarmin_ptz_schedule, copy_alarmin_ptz_schedules>("ptz"),
};

const char *const kTableNames[4] = {"alarmin_whiteled_esche", "alarm_in_white_led_params",
                                    "alarmin_http_notification_sche", "alarmin_http_notification_params"};
// Handed to both the saver and add_event_white_json, so reads and writes use the same four table
// names.
constexpr auto table_name = fixed_table_name<kTableNames>;

// Returns 0 for any argument; the reply's "ptzParams" is built with this same value.
int ptz_type(unsigned) { return 0; }

constexpr event_step kSteps[] = {event_step::white_schedule, event_step::white_entries, event_step::http_schedule,
                                 event_step::http_params,    event_step::record,        event_step::ptz};

// The input is the caller's, so is its record (read once, with the top-level
// keys already applied); 1415 goes out after the copy.
const event_saver_desc alarm_in_saver = {
    .name = "alarm input",
    .selectors = 1,
    .record_size = sizeof(alarm_in),
    .channel_offset = offsetof(alarm_in, id),
    .edit_record = nullptr,
    .fields = kFields,
    .schedules = kSchedules,
    .skip_schedule = nullptr,
    .table_name = table_name,
    .ptz_type = ptz_type,
    .steps = kSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_alarm_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
};

// What a copied input takes from the source: its actions, not its name,
// record channels or picture channels.
void copy_actions(alarm_in &to, const alarm_in &from) {
    // enable and type are copied too, so a copy also switches the target input on or off like the
    // source.
    to.enable = from.enable;
    to.type = from.type;
    to.triAlarms = from.triAlarms;
    to.interval = from.interval;
    to.email_enable = from.email_enable;
    to.email_interval = from.email_interval;
    std::memcpy(to.triSnapshot, from.triSnapshot, sizeof to.triSnapshot);
    std::memcpy(to.triChnAlarms, from.triChnAlarms, sizeof to.triChnAlarms);
    to.ptz_interval = from.ptz_interval;
    to.alarmout_interval = from.alarmout_interval;
    to.white_interval = from.white_interval;
    to.http_notification_interval = from.http_notification_interval;
    to.email_pic_enable = from.email_pic_enable;
    to.audioId = from.audioId;
}

} // namespace

int on_get_nvr_alarm_input(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body that is not JSON gives -1 and so the JSON error reply, the same as an index outside
    // 0..ALARM_IN_NVR-1.
    const int n = o ? json_key_or(o.get(), "alarmId", 0) : -1;
    if (n < 0 || n >= ALARM_IN_NVR)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    alarm_in r;
    read_alarm_in(VODAVED_DB, &r, n);
    json_ptr reply(json_object_new_object());
    json_object *j = reply.get();
    // Keys here differ from the record's: id is sent as "alarmId" and type as "alarmType".
    json_add_int(j, "alarmId", n);
    json_object_object_add(j, "name", json_field_text(r.name));
    json_add_int(j, "alarmType", r.type);
    json_add_int(j, "enable", r.enable);
    json_add_int(j, "triAlarms", r.triAlarms);
    json_add_int(j, "interval", r.interval);
    json_add_int(j, "email_interval", r.email_interval);
    json_add_int(j, "email_pic_enable", r.email_pic_enable);
    json_object_object_add(j, "tri_channels_pic", json_field_text(r.tri_channels_pic));
    json_add_int(j, "ptz_interval", r.ptz_interval);
    json_add_int(j, "alarmout_interval", r.alarmout_interval);
    json_object_object_add(j, "triChannels", json_field_text(r.triChannels));
    json_object_object_add(j, "triSnapshot", json_field_text(r.triSnapshot));
    add_event_schedules_json(j, kSchedules, n, 0);
    json_object_object_add(j, "triChnAlarms", get_event_chn_alarmout_json(r.triChnAlarms));
    add_event_white_json(j, n, table_name, 0);
    json_add_int(j, "white_interval", r.white_interval);
    json_add_int(j, "audioId", r.audioId);
    json_add_int(j, "audioIdMask", get_audio_file_id_mask());
    json_object_object_add(j, "ptzParams", get_ptz_params_json_object(ptz_type(0), n));
    return cgi_reply_json(j);
}

int on_set_nvr_alarm_input(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *j = o.get();
    const int n = j ? json_key_or(j, "alarmId", 0) : -1;
    if (n < 0 || n >= ALARM_IN_NVR)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    // Every record of the request is stored, or none.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The disarming settings belong to input 0.
    if (n == 0 && edit_disarming(VODAVED_DB, [&](disarming &d) {
            json_get_int(j, "linkageAction", d.linkageAction);
            json_get_int(j, "disarmActionMask", d.disarmActionMask);
        }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Ends as a copy of the stored row after the edit and is the source for every copy below.
    alarm_in rec{};
    rec.id = n;
    // The dialog's schedules and tables are written inside the same edit.
    if (edit_alarm_in(VODAVED_DB, n, [&](alarm_in &r) {
        json_get_int(j, "alarmType", r.type);
        json_get_text(j, "name", r.name, sizeof r.name);
        // Without "dialog" only "alarmType" and "name" are applied.
        if (json_object *dialog = json_member(j, "dialog")) {
            event_caller caller;
            caller.channel = n;
            // The saver writes into the row being edited, with no second read of input n.
            caller.record = &r;
            // A negative result makes the edit fail, the handler returns before commit, and
            // nothing of the request is stored.
            if (save_event_dialog(alarm_in_saver, dialog, 0, 0, &caller) < 0)
                return -1;
        }
        rec = r;
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Bit v is set for each input v that receives a copy.
    uint64_t mask = 0;
    const int copies = json_key_or(j, "copyCnt", 0);
    json_object *list = json_member(j, "copyChn");
    if (copies > 0 && list) {
        if (edit_alarm_ins(VODAVED_DB, [&](alarm_in *rows, int) {
            // Bounded by both "copyCnt" and the list length; entries that are not integers, are
            // out of range or name the source itself are skipped. With n = 2, "copyCnt" 3 and
            // "copyChn" [0, 2, 5] where 5 is in range, rows 0 and 5 get the actions and the mask
            // is 0x21.
            for (size_t i = 0; i < size_t(copies) && i < json_array_len(list); i++) {
                int v = 0;
                if (!json_list_int(list, i, v) || v < 0 || v >= ALARM_IN_NVR || v == n)
                    continue;
                copy_actions(rows[v], rec);
                mask |= uint64_t(1) << v;
            }
        }) != 0 || (mask && copy_event_actions(alarm_in_saver, 0, n, mask) != 0))
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The source's bit is added after the copies; for n = 1 copied to input 3 the payload mask is
    // 0xA.
    mask |= uint64_t(1) << n;
    // Sent after commit, one request covering the source and every copy.
    alarm_notice(REQUEST_UPDATE_ALARM_INS, &mask, sizeof mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

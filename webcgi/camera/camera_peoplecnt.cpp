// People counting: the nine counting groups, the actions of a group, the
// resets of a group's counters and the automatic backup of the counting
// reports. Every change is told to the core service, whose answer is the
// reply.
#include "camera_common.h"
#include "camera_records.h"

#include "camera_store.h"
#include "event_action_saver.h"
#include "event_store.h"
#include "store_records.h"
#include "vodaved.h"

#include <memory>

namespace {
// PTZ type used by every group. The saver's ptz step gets it through peoplecnt_ptz_type, and the
// "ptzParams" reply reads it, so both reach the PTZ table under the same type.
constexpr int kPeoplecntPtzType = 20;
// Table names indexed by event_table position, in the same order pos_table_name uses. Position 2
// names the HTTP notification schedule table and position 3 its parameters table.
constexpr const char *const kTableNames[] = {"", "", "people_cnt_http_notification_sche",
                                             "people_cnt_http_notification_params"};

using G = peoplecnt_settings;
// The group keys in their reply order; "groupid" is never set from a body.
const CameraField kGroupFields[] = {
    CF_INT(G, "groupid", groupid),
    CF_INT(G, "enable", enable),
    CF_INT(G, "stays", stays),
    CF_INT(G, "liveview_auto_reset", liveview_auto_reset),
    CF_INT(G, "auto_day", auto_day),
    CF_INT(G, "liveview_font_size", liveview_font_size),
    CF_TEXT(G, "name", name),
    CF_TEXT(G, "auto_day_time", auto_day_time),
    CF_TEXT(G, "tri_channels", tri_channels),
    CF_TEXT(G, "liveview_green_tips", liveview_green_tips),
    CF_TEXT(G, "liveview_red_tips", liveview_red_tips),
};

using B = peoplecnt_auto_backup;
// Backup keys in reply order, one record per report type. A body's element is read with no key
// skipped, so "reportType" is also taken from the element, and any numeric key it omits is stored
// as 0.
const CameraField kBackupFields[] = {
    CF_INT(B, "reportType", reportType),
    CF_INT(B, "enable", enable),
    CF_TEXT(B, "triChannels", triChannels),
    CF_TEXT(B, "triGroups", triGroups),
    CF_INT(B, "stayLengthType", stayLengthType),
    CF_INT(B, "stayLengthValue", stayLengthValue),
    CF_INT(B, "backupDay", backupDay),
    CF_TEXT(B, "backupTime", backupTime),
    CF_INT(B, "fileFormat", fileFormat),
    CF_INT(B, "timeRange", timeRange),
    CF_INT(B, "backupTo", backupTo),
    CF_INT(B, "lineMask", lineMask),
};

// Builds a 32-bit integer field whose JSON key is the member's own name, at that member's offset
// in peoplecnt_event.
#define PCNT_INT(f) event_field{#f, event_field_kind::int32, offsetof(peoplecnt_event, f)}
// A group's record has no switch and no "triChannels".
const event_field kActionFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(peoplecnt_event, triChnAlarms),
     offsetof(peoplecnt_event, triChnAlarms) + CHN_MASK_TEXT},
    PCNT_INT(triAlarms),
    PCNT_INT(interval),
    PCNT_INT(audioId),
    PCNT_INT(email_interval),
    PCNT_INT(email_pic_enable),
    event_field{"tri_channels_pic", event_field_kind::text, offsetof(peoplecnt_event, tri_channels_pic)},
    PCNT_INT(ptz_interval),
    PCNT_INT(alarmout_interval),
    PCNT_INT(white_interval),
    PCNT_INT(http_notification_interval),
};

// No "effective" schedule: the store keeps none for a group.
const event_schedule_slot kActionSchedules[] = {
    event_slot<read_peoplecnt_audible_schedule, write_peoplecnt_audible_schedule,
               copy_peoplecnt_audible_schedules>("audible"),
    event_slot<read_peoplecnt_email_schedule, write_peoplecnt_email_schedule, copy_peoplecnt_email_schedules>(
        "email"),
    event_slot<read_peoplecnt_ptz_schedule, write_peoplecnt_ptz_schedule, copy_peoplecnt_ptz_schedules>("ptz"),
    event_slot<read_peoplecnt_wled_schedule, write_peoplecnt_wled_schedule, copy_peoplecnt_wled_schedules>("white"),
};

// The selector argument is ignored, so every group's PTZ entries use kPeoplecntPtzType.
int peoplecnt_ptz_type(unsigned) { return kPeoplecntPtzType; }

// The saver's steps for a group. Unlike the POS list, the record step comes before the ptz step,
// and the white-light step is the people-counting one, which matches
// get_pcnt_white_params_json_object on the read side.
constexpr event_step kActionSteps[] = {event_step::http_schedule, event_step::pcnt_white_entries,
                                       event_step::http_params, event_step::record, event_step::ptz};

// The group is the event channel; the record is the handler's, written when
// the body changed it or wrote the PTZ table; 2293 follows the writes.
const event_saver_desc peoplecnt_saver = {
    .name = "people counting",
    .selectors = 1,
    .record_size = sizeof(peoplecnt_event),
    .channel_offset = offsetof(peoplecnt_event, groupid),
    .edit_record = nullptr,
    .fields = kActionFields,
    .schedules = kActionSchedules,
    .skip_schedule = nullptr,
    .table_name = fixed_table_name<kTableNames>,
    .ptz_type = peoplecnt_ptz_type,
    .steps = kActionSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_camera_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
    .copy_record = nullptr,
};

// The body's "groupid" (absent reads as 0) when it names a group 0..8.
bool body_group(json_object *o, int32_t &group) {
    // Because an absent key reads as 0, a body without "groupid" addresses group 0 instead of
    // failing.
    group = json_key_or(o, "groupid", 0);
    // A false return makes each caller answer an error before it touches the store or asks the
    // core service anything. A negative id fails the same way as one of PEOPLECNT_GROUPS or more.
    return group >= 0 && group < PEOPLECNT_GROUPS;
}

// An element's keys into a stored record: absent numbers give 0, an absent
// text keeps the stored one; `skip` (a read-only key) is never set.
void read_element(void *rec, json_object *o, std::span<const CameraField> fields, const char *skip) {
    // The fields are walked one at a time so each can be skipped on its own. A non-zero f.size
    // marks a text field, and a text field is skipped only when its key is missing from the
    // element.
    for (const CameraField &f : fields) {
        if ((skip && strcmp(f.key, skip) == 0) || (f.size && !json_has(o, f.key)))
            continue;
        // Passing one field with a count of 1 reuses the table reader, so a number whose key is
        // absent still goes through camera_read_fields.
        camera_read_fields(rec, o, &f, 1);
    }
}

// Reads one stored schedule of a group and converts it to JSON. The reader's return value is not
// checked, so the reply is built from whatever the buffer holds after the zeroing below.
json_object *schedule_json(int (*read)(const char *, schedule *, int), int group) {
    // The schedule goes on the heap because it is large. The header's asserts put it at 26176
    // bytes (26180 for the reply minus its 4-byte lead), which is a lot of stack for a CGI
    // handler.
    auto s = std::make_unique<schedule>();
    // Zeroing first means any field the reader does not fill shows as 0 in the JSON.
    memset(s.get(), 0, sizeof *s);
    read(VODAVED_DB, s.get(), group);
    return get_schedule_json_object(s.get());
}

// "/2071" and "/2072": the group to the core service.
int ask_group(const char *body, int code) {
    // A body that fails to parse gives a null pointer, which takes the error branch below.
    json_ptr o = json_parse_body(body);
    int32_t group = 0;
    if (!o || !body_group(o.get(), group))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Only the 4-byte group id travels with the request code; the answer is not built here.
    return camera_ask(code, &group, int(sizeof group), CGI_REPLY_JSON);
}
} // namespace

// Builds the action dialog of one group from its event record, its four stored schedules and its
// white-light entries. For a group outside 0..PEOPLECNT_GROUPS-1 it builds nothing and returns
// nullptr.
json_object *get_peoplecnt_action_json_object(int group, bool with_ptz) {
    if (group < 0 || group >= PEOPLECNT_GROUPS)
        return nullptr;
    // Zero-initialised because the read's result is not checked; members it does not fill show as
    // 0.
    peoplecnt_event e{};
    read_peoplecnt_event(VODAVED_DB, &e, group);
    json_object *a = json_object_new_object();
    // The group id goes out under the key "chnid", not "groupid".
    json_add_int(a, "chnid", group);
    json_add_int(a, "triAlarms", e.triAlarms);
    json_add_int(a, "interval", e.interval);
    json_add_int(a, "email_interval", e.email_interval);
    json_add_int(a, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(a, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_add_int(a, "ptz_interval", e.ptz_interval);
    json_add_int(a, "alarmout_interval", e.alarmout_interval);
    json_add_int(a, "white_interval", e.white_interval);
    // A group has no effective schedule; its pages see the audible one there.
    json_object_object_add(a, "effective", schedule_json(read_peoplecnt_audible_schedule, group));
    json_object_object_add(a, "audible", schedule_json(read_peoplecnt_audible_schedule, group));
    json_object_object_add(a, "email", schedule_json(read_peoplecnt_email_schedule, group));
    json_object_object_add(a, "ptz", schedule_json(read_peoplecnt_ptz_schedule, group));
    json_object_object_add(a, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));
    json_object_object_add(a, "white", schedule_json(read_peoplecnt_wled_schedule, group));
    // The white-light entries come from the people-counting helper, keyed only by group. POS
    // instead names its own table.
    json_object_object_add(a, "whiteInfo", get_pcnt_white_params_json_object(group));
    json_add_int(a, "audioId", e.audioId);
    // The audio mask does not depend on the group, so every dialog carries the same value.
    json_add_int(a, "audioIdMask", get_audio_file_id_mask());
    // Only the settings listing passes true. The single-group action reply leaves "ptzParams" out.
    if (with_ptz)
        json_object_object_add(a, "ptzParams", get_ptz_params_json_object(kPeoplecntPtzType, group));
    return a;
}

// Lists every group's settings. A non-zero "action" in the body adds each group's action dialog
// under "dialog", which reads the schedules and tables for all PEOPLECNT_GROUPS groups.
int on_cgi_get_peoplecnt_settings(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // An absent "action" counts as 0, so by default only the settings are sent.
    const bool dialogs = json_int_or(o.get(), "action", 0) != 0;
    // The table is zero-filled, and the loop below covers all PEOPLECNT_GROUPS entries without
    // consulting rows. Entries the read does not fill therefore list with zero values.
    peoplecnt_settings table[PEOPLECNT_GROUPS] = {};
    int rows = 0;
    read_peoplecnt_settings(VODAVED_DB, table, &rows);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int g = 0; g < PEOPLECNT_GROUPS; ++g) {
        json_object *e = json_object_new_object();
        // Every key of kGroupFields is written, "groupid" included, in table order.
        camera_write_fields(e, &table[g], kGroupFields);
        if (dialogs)
            json_object_object_add(e, "dialog", get_peoplecnt_action_json_object(g, true));
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "groups", list);
    return cgi_reply_json(reply.get());
}

// Stores the group settings from the body's "groups" array, then sends the changed notice. A
// missing or non-array "groups" answers an error before the store is touched.
int on_cgi_set_peoplecnt_settings(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *groups = o ? json_member(o.get(), "groups") : nullptr;
    if (!groups || !json_object_is_type(groups, json_type_array))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The position in the array names the group; groups past its end stay.
    if (edit_peoplecnt_settings(VODAVED_DB, [&](peoplecnt_settings *all, int rows) {
        // Only min(array length, rows) elements are applied. For example, 12 elements against 9
        // stored rows change groups 0..8 and ignore the last 3, while 4 elements change groups
        // 0..3 only.
        const size_t n = json_array_len(groups);
        for (size_t i = 0; i < n && i < size_t(rows); ++i)
            read_element(&all[i], json_array_at(groups, i), kGroupFields, "groupid");
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // This notice carries a single 4-byte zero rather than a group id, because any group may have
    // changed.
    const int32_t zero = 0;
    return camera_ask(REQUEST_PEOPLECNT_SETTINGS_CHANGED, &zero, int(sizeof zero), CGI_REPLY_JSON);
}

// Answers one group's action dialog without "ptzParams". A bad body or group answers an error.
int on_cgi_get_peoplecnt_action(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t group = 0;
    if (!o || !body_group(o.get(), group))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_ptr reply(get_peoplecnt_action_json_object(group, false));
    return cgi_reply_json(reply.get());
}

// Saves one group's action dialog through the shared event saver, then sends 2293. An invalid body
// or group, a saver failure or a failed store edit each answer an error and send nothing.
int on_cgi_set_peoplecnt_action(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t group = 0;
    if (!o || !body_group(o.get(), group))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The actions and the group's record in one store transaction.
    if (edit_peoplecnt_event(VODAVED_DB, group, [&](peoplecnt_event &rec) {
        // The copy taken before the saver runs lets the code tell a record the saver altered from
        // one it left as read.
        const peoplecnt_event as_read = rec;
        // The caller supplies the group as the event channel and this record as the one to fill,
        // which matches channel_source caller and caller_record true in peoplecnt_saver.
        event_caller caller;
        caller.channel = group;
        caller.record = &rec;
        // A negative result makes the edit fail, so the handler answers an error and the core
        // service is not told.
        if (save_event_dialog(peoplecnt_saver, o.get(), 0, 0, &caller) < 0)
            return -1;
        // The edit writes an altered record; one the body left as read is
        // written as well when its keys were given or the PTZ table written.
        if (caller.changed && memcmp(&as_read, &rec, sizeof rec) == 0)
            return write_peoplecnt_event(VODAVED_DB, &rec);
        // A record left as read, with nothing the saver marked as changed, is not written again
        // here.
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Two 32-bit values, the group and then -1, make an 8-byte payload.
    const int32_t payload[2] = {group, -1};
    return camera_ask(REQUEST_PEOPLECNT_ACTION_CHANGED, payload, int(sizeof payload), CGI_REPLY_JSON);
}

// The database reset and the live-view reset share ask_group; only the request code differs.
int on_cgi_set_peoplecnt_db_reset(const char *body) { return ask_group(body, REQUEST_PEOPLECNT_DB_RESET); }

int on_cgi_set_peoplecnt_liveview_reset(const char *body) {
    return ask_group(body, REQUEST_PEOPLECNT_LIVEVIEW_RESET);
}

// Lists one backup record per report type, read one at a time and written in kBackupFields order.
// The body is ignored.
int on_cgi_get_report_auto_backup(const char *) {
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < PEOPLECNT_REPORT_TYPES; ++i) {
        // A fresh zeroed record for each type, so one type's values never carry over into the
        // next.
        peoplecnt_auto_backup rec{};
        read_peoplecnt_auto_backup(VODAVED_DB, &rec, i);
        json_object *e = json_object_new_object();
        camera_write_fields(e, &rec, kBackupFields);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "report", list);
    // "email" is a constant 1 in every reply, not a stored value.
    json_add_int(reply.get(), "email", 1);
    return cgi_reply_json(reply.get());
}

// Stores the backup records from the body's "report" array by position, then sends 1423 with no
// payload. A missing or non-array "report" answers an error.
int on_cgi_set_report_auto_backup(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *report = o ? json_member(o.get(), "report") : nullptr;
    if (!report || !json_object_is_type(report, json_type_array))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    if (edit_peoplecnt_auto_backups(VODAVED_DB, [&](peoplecnt_auto_backup *all, int rows) {
        const size_t n = json_array_len(report);
        // The same clamp as the group settings applies: at most min(array length, rows) records
        // change.
        for (size_t i = 0; i < n && i < size_t(rows); ++i)
            read_element(&all[i], json_array_at(report, i), kBackupFields, nullptr);
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return camera_ask(REQUEST_REPORT_AUTO_BACKUP_CHANGED, nullptr, 0, CGI_REPLY_JSON);
}

// These set callbacks hand the core service's answer to camera_reply_res unchanged.
int on_cgi_set_peoplecnt_settings_cb(int count, const void *data) { return camera_reply_res(count, data); }
int on_cgi_set_peoplecnt_db_reset_cb(int count, const void *data) { return camera_reply_res(count, data); }
int on_cgi_set_peoplecnt_liveview_reset_cb(int count, const void *data) { return camera_reply_res(count, data); }
int on_cgi_set_peoplecnt_action_cb(int count, const void *data) { return camera_reply_res(count, data); }

// The reply carries nothing this builder reads.
int on_cgi_set_report_auto_backup_cb(int, const void *) {
    // The reply is a fixed {"res":0} whatever count and data hold.
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "res", 0);
    return camera_reply_json(reply.get());
}

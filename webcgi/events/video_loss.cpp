// Video-loss settings of a channel: the basic keys ("/6014", "/6016"), the
// alarm outputs of a list ("/6123") and the whole action set in the event
// dialog's form ("/6094", "/6095").
#include "event_schedule_routes.h"

#include "event_action_json.h"
#include "event_action_saver.h"
#include "event_settings_records.h"
#include "event_store.h"
#include "json_ptr.h"
#include "log_record.h"
#include "video_module.h"
#include "video_store.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each entry's JSON key is the field's own name, read as a 32-bit integer at that field's offset
// in video_lost.
#define VLOSS_INT(key) {#key, event_field_kind::int32, offsetof(video_lost, key)}
// The dialog keys of the record: no "effective" schedule, no picture or
// recording channels.
const event_field kFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(video_lost, triChnAlarms),
     offsetof(video_lost, triChnAlarms) + CHN_MASK_TEXT},
    VLOSS_INT(enable),
    VLOSS_INT(triAlarms),
    VLOSS_INT(interval),
    VLOSS_INT(audioId),
    VLOSS_INT(email_interval),
    VLOSS_INT(ptz_interval),
    VLOSS_INT(alarmout_interval),
    VLOSS_INT(white_interval),
    VLOSS_INT(http_notification_interval),
};

// The same slots feed the saver's schedule steps and the "/6094" reply through
// add_event_schedules_json, so a slot added here is both saved and read back under one name.
const event_schedule_slot kVideoLossSchedules[] = {
    event_slot<read_videoloss_audible_schedule, write_videoloss_audible_schedule, copy_videoloss_audible_schedules>(
        "audible"),
    event_slot<read_videoloss_email_schedule, write_videoloss_email_schedule, copy_videoloss_email_schedules>("email"),
    event_slot<read_videoloss_ptz_schedule, write_videoloss_ptz_schedule, copy_videoloss_ptz_schedules>("ptz"),
};

// Reached only through table_name. Both the saver and the white-light and HTTP reply helpers of
// "/6094" take table_name, so saving and reading use the same tables.
const char *const kVideoLossTableNames[4] = {"videoloss_whiteled_esche", "video_loss_white_led_params",
                                    "videoloss_http_notification_sche", "videoloss_http_notification_params"};
constexpr auto table_name = fixed_table_name<kVideoLossTableNames>;

// The selector is ignored: every save uses the video-loss PTZ kind, the same one
// on_get_videoloss_info reads with get_ptz_params_json_object.
int ptz_type(unsigned) { return PTZ_EVENT_VIDEOLOSS; }

// There is no copy step and .copy is null. Copies to other channels are made by
// on_set_videoloss_info itself with copy_video_losts and copy_event_actions.
constexpr event_step kSteps[] = {event_step::white_schedule, event_step::http_schedule, event_step::white_entries,
                                 event_step::http_params,    event_step::record,        event_step::ptz};

// The channel is the body's "chnid"; the record is held by the handler's
// edit, which also sets the switches and sends 1414 after the copy.
const event_saver_desc video_loss_saver = {
    .name = "video loss",
    .selectors = 1,
    .record_size = sizeof(video_lost),
    .channel_offset = offsetof(video_lost, id),
    .edit_record = nullptr,
    .fields = kFields,
    .schedules = kVideoLossSchedules,
    .skip_schedule = nullptr,
    .table_name = table_name,
    .ptz_type = ptz_type,
    .steps = kSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_video_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
};

// The log's channel is 1-based: channel 0 is logged as 1. The entry goes out as a notice rather
// than being written here.
void log_channel(int channel) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = EVENT_LOG_SUB_TYPE;
    entry.parameter = VIDEOLOSS_LOG_PARAMETER;
    entry.chanNo = channel + 1;
    video_notice(REQUEST_WRITE_LOG, &entry, sizeof entry);
}

// 0 when every key of "/6016" is present and in range.
int check_videolost_info(json_object *o) {
    // With the upper bound at the largest int32, "triAlarms" and "interval" only have to be
    // present and non-negative.
    const int big = 0x7fffffff;
    // A failed check makes on_set_videolost_info return -1 before anything is written; "enable"
    // may be 0, 1 or 2.
    return json_int_in(o, "camId", 0, MAX_CHANNELS - 1) && json_int_in(o, "enable", 0, 2) &&
                   json_int_in(o, "triAlarms", 0, big) && json_int_in(o, "interval", 0, big)
               ? 0
               : -1;
}

} // namespace

// "/6014" is the reply of the basic keys. A negative channel returns -1 with no reply sent, and
// the keys match those "/6016" accepts.
int on_get_videolost_info(const char *body) {
    const int ch = event_body_channel(body);
    if (ch < 0)
        return -1;
    video_lost v;
    read_video_lost(VODAVED_DB, &v, ch);
    json_ptr r(json_object_new_object());
    json_add_int(r.get(), "camId", v.id);
    json_add_int(r.get(), "enable", v.enable);
    json_add_int(r.get(), "triAlarms", v.triAlarms);
    json_add_int(r.get(), "interval", v.interval);
    return cgi_reply_json(r.get());
}

int on_set_videolost_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_videolost_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    const int ch = json_key_or(j, "camId", 0);
    // The edit also stores "camId" as the record's id, so the stored row always names its own
    // channel.
    if (edit_video_lost(VODAVED_DB, ch, [&](video_lost &v) {
        v.id = ch;
        v.enable = json_int_or(j, "enable", 0);
        v.triAlarms = json_int_or(j, "triAlarms", 0);
        v.interval = json_int_or(j, "interval", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The channel is copied to a fixed 4-byte value, which is the payload of the notice.
    int32_t channel = ch;
    // The notice is sent only after the edit succeeded, so the receiver sees the stored values;
    // the log entry follows it.
    video_notice(REQUEST_SET_VIDEOLOSS, &channel, sizeof channel);
    log_channel(ch);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// "/6123" sets one "triAlarms" value on the listed channels. Only channels whose stored value
// differs are written and notified, while every listed channel is logged. For example, with
// channels 2 and 5 listed, tri 3, and channel 2 already at 3: changed = 0x20 and listed = 0x24.
int on_set_videolost_others(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    const int32_t tri = json_int_or(j, "triAlarms", 0);
    auto rows = std::make_unique<video_lost[]>(MAX_CHANNELS);
    int count = 0;
    read_video_losts(VODAVED_DB, rows.get(), &count);
    uint64_t listed = 0, changed = 0;
    for (int c : event_list_channels(j, "cnt", "chnid")) {
        listed |= uint64_t(1) << c;
        if (rows[c].triAlarms != tri)
            changed |= uint64_t(1) << c;
    }
    // Only the rows whose "id" bit is set in changed get the new "tri_alarms"; with changed at 0
    // nothing is written, but the notice and log below still go out.
    if (copy_table_column_int(VODAVED_DB, "video_loss", "tri_alarms", tri, changed, "id") != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    video_notice(REQUEST_SET_VIDEOLOSS_BATCH, &changed, sizeof changed);
    cgi_send_log_with_chn_mask(LOG_MAIN_TYPE_OPERATION, EVENT_LOG_SUB_TYPE, VIDEOLOSS_LOG_PARAMETER, listed);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// "/6094" returns the whole action set. With no parsable body the channel is -1 and a JSON error
// is sent; a body without "chnid" reads channel 0.
int on_get_videoloss_info(const char *body) {
    json_ptr o = json_parse_body(body);
    const int ch = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (ch < 0 || ch >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    video_lost v;
    read_video_lost(VODAVED_DB, &v, ch);
    json_ptr reply(json_object_new_object());
    json_object *j = reply.get();
    json_add_int(j, "chnid", ch);
    json_add_int(j, "enable", v.enable);
    json_add_int(j, "triAlarms", v.triAlarms);
    json_add_int(j, "interval", v.interval);
    json_add_int(j, "email_interval", v.email_interval);
    json_add_int(j, "ptz_interval", v.ptz_interval);
    json_add_int(j, "alarmout_interval", v.alarmout_interval);
    json_add_int(j, "white_interval", v.white_interval);
    json_add_int(j, "http_notification_interval", v.http_notification_interval);
    add_event_schedules_json(j, kVideoLossSchedules, ch, 0);
    json_object_object_add(j, "triChnAlarms", get_event_chn_alarmout_json(v.triChnAlarms));
    add_event_white_json(j, ch, table_name, 0);
    add_event_http_json(j, ch, table_name, 0);
    json_add_int(j, "audioId", v.audioId);
    // The audio mask is the same for every channel.
    json_add_int(j, "audioIdMask", get_audio_file_id_mask());
    json_object_object_add(j, "ptzParams", get_ptz_params_json_object(PTZ_EVENT_VIDEOLOSS, ch));
    return cgi_reply_json(j);
}

// "/6095" saves the dialog to one channel and then copies the result to the channels listed in
// "copyChn".
int on_set_videoloss_info(const char *body) {
    json_ptr o = json_parse_body(body);
    const int ch = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (ch < 0 || ch >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_object *j = o.get();

    // The channel and its copies are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The edited record is kept here so the copies carry exactly what was stored, including the
    // switches set to 2.
    video_lost rec{};
    if (edit_video_lost(VODAVED_DB, ch, [&](video_lost &v) {
        // Without a "dialog", the record is left as stored, but it is still copied to the listed
        // channels.
        if (json_object *dialog = json_member(j, "dialog")) {
            event_caller caller;
            caller.channel = ch;
            caller.record = &v;
            if (save_event_dialog(video_loss_saver, dialog, 0, 0, &caller) < 0)
                return -1;
            // Any change turns both switches to 2, whatever "enable" said.
            if (caller.changed)
                v.enable = v.email_enable = 2;
        }
        rec = v;
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // At most "copyCnt" entries are read, bounded by the list length. Negative, too large or
    // own-channel entries are dropped. For example, chnid 1, copyCnt 3, copyChn [1,4,-2] gives
    // mask 0x10.
    uint64_t mask = 0;
    const int copies = json_key_or(j, "copyCnt", 0);
    json_object *list = json_member(j, "copyChn");
    for (size_t i = 0; copies > 0 && i < size_t(copies) && i < json_array_len(list) && i < MAX_CHANNELS; i++) {
        int c = 0;
        if (json_list_int(list, i, c) && c >= 0 && c < MAX_CHANNELS && c != ch)
            mask |= uint64_t(1) << c;
    }
    // Returning here leaves the transaction uncommitted, so neither the channel nor any copy is
    // kept.
    if (mask && (copy_video_losts(VODAVED_DB, &rec, mask) != 0 || copy_event_actions(video_loss_saver, 0, ch, mask) != 0))
    return cgi_error_to_webserver(CGI_REPLY_TEXT);

    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The notice goes out only after the commit and includes the edited channel itself. Continuing
    // the example, 0x10 | 0x2 = 0x12.
    mask |= uint64_t(1) << ch;
    video_notice(REQUEST_SET_VIDEOLOSS_BATCH, &mask, sizeof mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// A camera's own alarm inputs: their state from the core service with the
// actions stored for each, and the saving of names, actions and switches.
#include "alarm_module.h"
#include "alarm_store.h"

#include "event_action_json.h"
#include "event_action_saver.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Builds a field row for a plain int32 member, named by the member itself.
#define CHN_IN_INT(key) {#key, event_field_kind::int32, offsetof(alarm_chnIn_event, key)}
// Maps JSON keys to offsets in alarm_chnIn_event for the saver. Rows that need a second offset
// give it last: triChnAlarms plus CHN_MASK_TEXT, enable for interval, and tri_channels_mask for
// triChannels.
const event_field kChnInFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(alarm_chnIn_event, triChnAlarms),
     offsetof(alarm_chnIn_event, triChnAlarms) + CHN_MASK_TEXT},
    CHN_IN_INT(triAlarms),
    {"interval", event_field_kind::int32_flag, offsetof(alarm_chnIn_event, interval),
     offsetof(alarm_chnIn_event, enable)},
    CHN_IN_INT(audioId),
    CHN_IN_INT(email_interval),
    CHN_IN_INT(email_pic_enable),
    {"tri_channels_pic", event_field_kind::text, offsetof(alarm_chnIn_event, tri_channels_pic)},
    CHN_IN_INT(ptz_interval),
    CHN_IN_INT(alarmout_interval),
    CHN_IN_INT(white_interval),
    CHN_IN_INT(http_notification_interval),
    {"triChannels", event_field_kind::tri_channels, offsetof(alarm_chnIn_event, triChannels),
     offsetof(alarm_chnIn_event, tri_channels_mask)},
};

// Keyed by channel and camera input index 0..3.
const event_schedule_slot kChnInSchedules[] = {
    event_slot<read_alarm_chnIn_effective_schedule, write_alarm_chnIn_effective_schedule,
               copy_alarm_chnIn_effective_schedules>("effective"),
    event_slot<read_alarm_chnIn_audible_schedule, write_alarm_chnIn_audible_schedule,
               copy_alarm_chnIn_audible_schedules>("audible"),
    event_slot<read_alarm_chnIn_mail_schedule, write_alarm_chnIn_mail_schedule, copy_alarm_chnIn_mail_schedules>(
        "email"),
    event_slot<read_alarm_chnIn_ptz_schedule, write_alarm_chnIn_ptz_schedule, copy_alarm_chnIn_ptz_schedules>("ptz"),
};

// Table names carry the input index.
void chn_in_table_name(event_table t, unsigned a, char name[64]) {
    // The array is indexed by int(t), so the event_table values must run 0..3 in this order. For
    // example, the first format with a = 2 gives "alarm_chnIn2_whiteled_esche", and snprintf keeps
    // the name within 64 bytes.
    static const char *const formats[] = {"alarm_chnIn%u_whiteled_esche", "alarm_chnIn%u_white_led_params",
                                          "alarm_chnIn%u_http_notification_sche",
                                          "alarm_chnIn%u_http_notification_params"};
    std::snprintf(name, 64, formats[int(t)], a);
}

// Reads the stored record of channel c, input a, then copies it to the channels set in mask.
// Returns -1 when the read fails, otherwise the copy's result.
[[nodiscard]] int record_copy(int c, unsigned a, uint64_t mask) {
    const event_chn_key k{c, int32_t(a)};
    alarm_chnIn_event rec;
    if (read_alarm_chnIn_event(VODAVED_DB, &rec, &k) != 0)
        return -1;
    return copy_alarm_chnIn_events(VODAVED_DB, &rec, int(a), mask);
}
// ptz_json treats a negative result as no PTZ parameters.
int chn_in_ptz_type(unsigned a) { return converse_chn_alarmid_to_event_in(int(a)); }

// The saver runs its steps in this order: white-light schedule and entries, HTTP schedule and
// params, then the record and PTZ.
constexpr event_step kChnInSteps[] = {event_step::white_schedule, event_step::white_entries, event_step::http_schedule,
                                 event_step::http_params,    event_step::record,        event_step::ptz};

// The channel is the body's, the record the caller's; no notice of its own
// (3325 and 1417 follow all inputs); the copy includes the record.
const event_saver_desc camera_input_saver = {
    .name = "camera alarm input",
    .selectors = CAMERA_ALARM_INS,
    .record_size = sizeof(alarm_chnIn_event),
    .channel_offset = offsetof(alarm_chnIn_event, chnid),
    .edit_record = nullptr,
    .fields = kChnInFields,
    .schedules = kChnInSchedules,
    .skip_schedule = nullptr,
    .table_name = chn_in_table_name,
    .ptz_type = chn_in_ptz_type,
    .steps = kChnInSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_alarm_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
    .copy_record = record_copy,
};

json_object *ptz_json(int a, int c) {
    const int type = converse_chn_alarmid_to_event_in(a);
    // A negative type answers an empty list and asks for no PTZ parameters.
    return type < 0 ? json_object_new_array() : get_ptz_params_json_object(type, c);
}

json_object *input_json(const ipc_alarm_in_status &st, int i) {
    const int c = st.chnid;
    const event_chn_key k{c, i};
    json_object *o = json_object_new_object();
    json_add_int(o, "alarmEnable", st.alarmEnable[i]);
    json_add_int(o, "alarmType", st.alarmType[i]);
    json_add_int(o, "alarmStatus", st.alarmStatus[i]);
    alarm_chnIn_event_name name;
    read_alarm_chnIn_event_name(VODAVED_DB, &name, &k);
    json_object_object_add(o, "alarmName", json_field_text(name.name));

    // One heap schedule serves all four slots. Each slot is turned into JSON before the next read
    // overwrites it.
    auto s = std::make_unique<schedule>();
    auto sched = [&](const event_schedule_slot &sl) {
        sl.read(s.get(), c, unsigned(i));
        return get_schedule_json_object(s.get());
    };
    alarm_chnIn_event e;
    read_alarm_chnIn_event(VODAVED_DB, &e, &k);
    // kChnInSchedules[0..3] are effective, audible, email and ptz, so the indexes used here follow
    // the table's order.
    json_object_object_add(o, "effective", sched(kChnInSchedules[0]));
    json_object_object_add(o, "audible", sched(kChnInSchedules[1]));
    json_add_int(o, "interval", e.interval);
    json_add_int(o, "audioId", e.audioId);
    json_add_int(o, "audioIdMask", get_audio_file_id_mask());
    json_object_object_add(o, "email", sched(kChnInSchedules[2]));
    json_add_int(o, "email_interval", e.email_interval);
    json_add_int(o, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(o, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_object_object_add(o, "ptz", sched(kChnInSchedules[3]));
    json_add_int(o, "ptz_interval", e.ptz_interval);
    json_object_object_add(o, "ptzParams", ptz_json(i, c));
    json_add_int(o, "alarmout_interval", e.alarmout_interval);
    json_add_int(o, "triAlarms", e.triAlarms);
    json_object_object_add(o, "triChannels", json_field_text(e.triChannels));
    json_object_object_add(o, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));

    // The white-light and HTTP members come from the tables that chn_in_table_name names for this
    // input.
    add_event_white_json(o, c, chn_in_table_name, unsigned(i));
    json_add_int(o, "white_interval", e.white_interval);
    json_add_int(o, "http_notification_interval", e.http_notification_interval);
    add_event_http_json(o, c, chn_in_table_name, unsigned(i));
    return o;
}

} // namespace

int on_get_camera_alarm_input(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body without chnid asks for channel 0. An unreadable body gives -1 and the error reply.
    const int c = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (c < 0 || c >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ipc_alarm_in_status ask{};
    ask.chnid = c;
    ask.alarmCnt = CAMERA_ALARM_INS;
    // The wait ends once on_get_camera_alarm_input_cb has answered and set g_callback_done. If the
    // flag was never set, the error reply goes out here instead.
    cgi_start_ipc(on_alarm_ipc_callback, REQUEST_GET_IPC_ALARM_IN, sizeof ask, &ask, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    // Returns 0 whichever reply was sent.
    return 0;
}

// A reply shorter than one record is not answered: the handler's wait ends
// with its error reply.
int on_get_camera_alarm_input_cb(int count, const void *data) {
    // With no record there is no reply, and g_callback_done stays 0.
    if (count < 1 || !data)
        return -1;
    ipc_alarm_in_status st;
    std::memcpy(&st, data, sizeof st);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", st.chnid);
    json_add_int(reply.get(), "alarmCnt", st.alarmCnt);
    json_object *list = json_object_new_array();
    // Lists at most CAMERA_ALARM_INS inputs, fewer when the camera reports a lower alarmCnt.
    for (int i = 0; i < CAMERA_ALARM_INS && i < st.alarmCnt; i++)
        json_object_array_add(list, input_json(st, i));
    json_object_object_add(reply.get(), "alarm", list);
    cgi_reply_json(reply.get());
    // The release store pairs with the acquire load in the handler, so the handler sees that the
    // reply was sent.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_set_camera_alarm_input(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *j = o.get();
    camera_alarm_set head;
    if (!read_camera_alarm_set(j, CAMERA_ALARM_INS, &head))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int c = head.channel, count = head.count, k = head.rows;
    const uint64_t mask = head.mask;

    // Every record of the request is stored, or none.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    bool failed = false;
    for_each_camera_alarm_dialog(j, head, CAMERA_ALARM_INS, [&](json_object *el, int a) {
        const event_chn_key key{c, a};
        // After one failure, the remaining dialogs are skipped.
        if (failed)
            return;
        // The saver edits the stored record in place through caller.record. A negative saver
        // result fails the edit.
        failed = edit_alarm_chnIn_event(VODAVED_DB, &key, [&](alarm_chnIn_event &rec) {
            event_caller caller;
            caller.channel = c;
            caller.record = &rec;
            return save_event_dialog(camera_input_saver, el, unsigned(a), 0, &caller) < 0 ? -1 : 0;
        }) != 0;
        if (mask && !failed)
            failed = copy_event_actions(camera_input_saver, unsigned(a), c, mask) != 0;
    });

    ipc_alarm_in_set set{};
    json_object *alarms = json_member(j, "alarm");
    // Names are stored row by row. A missing row leaves its set entry zeroed.
    for (int i = 0; i < k; i++) {
        json_object *el = json_list_object(alarms, size_t(i));
        if (!el)
            continue;
        alarm_chnIn_event_name name{};
        name.chnid = c;
        name.index = i;
        json_get_text(el, "alarmName", name.name, sizeof name.name);
        // Once anything has failed, no more names are written. The set entries still fill, but
        // they are never sent.
        if (!failed)
            failed = write_alarm_chnIn_event_name(VODAVED_DB, &name) != 0;
        set.entry[i].alarmEnable = json_int_or(el, "alarmEnable", 0);
        set.entry[i].index = i;
        set.entry[i].alarmType = json_int_or(el, "alarmType", 0);
    }
    if (failed)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    set.alarmCnt = count;
    // The notice covers the edited channel and every copy target. For example, c = 3 with mask
    // 0b101 gives 0b1101.
    set.chn_mask = mask | uint64_t(1) << c;
    // Both notices go out only after a successful commit, so the core service never hears of
    // settings that were not stored.
    alarm_notice(REQUEST_SET_IPC_ALARM_IN, &set, sizeof set);
    alarm_notice(REQUEST_UPDATE_CHN_ALARM_IN, &set.chn_mask, sizeof set.chn_mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

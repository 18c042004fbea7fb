// Motion event settings of one channel and their copy to other channels.
#include "event_action_json.h"
#include "event_kinds.h"
#include "event_routes.h"
#include "event_store.h"
#include "field_text.h"
#include "json_ptr.h"
#include "log_record.h"
#include "motion_records.h"
#include "video_module.h"
#include "video_store.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>

namespace {

// Stores a channel's motion-detection settings and tells the core service about them through
// on_video_ipc_callback. Two saver descriptors, one for the full dialog and one for the action
// keys alone, hand field tables, schedule slots and step lists to the shared event saver. The
// handlers go through that saver, edit the motion record directly with edit_motion, or both.
// Multi-step writes run in one store transaction, and each notice to the core service is sent only
// after the store step it reports has succeeded.
#define MOTION_INT(key) {#key, event_field_kind::int32, offsetof(motion, key)}
#define MOTION_TEXT(key) {#key, event_field_kind::text, offsetof(motion, key)}
// Unlike the MOTION_ entries, these two fields give a second offset: triChnAlarms plus
// CHN_MASK_TEXT for the alarm outputs, and tri_channels_mask for the trigger channels, so each key
// is tied to a second place in the record.
constexpr event_field kAlarmOuts = {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(motion, triChnAlarms),
                                    offsetof(motion, triChnAlarms) + CHN_MASK_TEXT};
constexpr event_field kTriChannels = {"triChannels", event_field_kind::tri_channels, offsetof(motion, triChannels),
                                      offsetof(motion, tri_channels_mask)};

// The macros stringize the member name, so each key here is spelled exactly as the motion member
// it fills; renaming a member renames its JSON key.
const event_field kDialogFields[] = {
    kAlarmOuts,           MOTION_INT(enable),        MOTION_INT(triAlarms),
    MOTION_INT(interval), MOTION_INT(audioId),       MOTION_INT(email_interval),
    MOTION_INT(email_pic_enable), MOTION_TEXT(tri_channels_pic), MOTION_INT(ptz_interval),
    MOTION_INT(alarmout_interval), MOTION_INT(white_interval), MOTION_INT(http_notification_interval),
    kTriChannels,
};
// "/6117" takes the same keys but the HTTP interval.
const event_field kActionFields[] = {
    kAlarmOuts,           MOTION_INT(enable),        MOTION_INT(triAlarms),
    MOTION_INT(interval), MOTION_INT(audioId),       MOTION_INT(email_interval),
    MOTION_INT(email_pic_enable), MOTION_TEXT(tri_channels_pic), MOTION_INT(ptz_interval),
    MOTION_INT(alarmout_interval), MOTION_INT(white_interval), kTriChannels,
};

// Each slot ties a JSON schedule key to the read, write and copy functions of one motion schedule;
// on_get_movedetect_info lists the same four through add_event_schedules_json.
const event_schedule_slot kSchedules[] = {
    event_slot<read_motion_effective_schedule, write_motion_effective_schedule, copy_motion_effective_schedules>(
        "effective"),
    event_slot<read_motion_audible_schedule, write_motion_audible_schedule, copy_motion_audible_schedules>("audible"),
    event_slot<read_motion_email_schedule, write_motion_email_schedule, copy_motion_email_schedules>("email"),
    event_slot<read_motion_ptz_schedule, write_motion_ptz_schedule, copy_motion_ptz_schedules>("ptz"),
};

const char *const kTableNames[4] = {"motion_whiteled_esche", "motion_white_led_params", "motion_http_notification_sche",
                                    "motion_http_notification_params"};
// The same table names are used by both savers and by add_event_white_json and add_event_http_json
// in on_get_movedetect_info, so the setters and the getter work on the same tables.
constexpr auto motion_table_name = fixed_table_name<kTableNames>;

// Adapts the saver's function-and-context callback to edit_motion's lambda; the unsigned selector
// is ignored (the descriptor declares one selector), and change's return value is what the lambda
// returns.
[[nodiscard]] int motion_edit(int channel, unsigned, vdb_change_fn change, void *ctx) {
    return edit_motion(VODAVED_DB, channel, [&](motion &m) { return change(&m, ctx); });
}
// Motion PTZ parameters are type 1 for every selector; on_get_movedetect_info reads ptzParams with
// the same 1.
int motion_ptz_type(unsigned) { return 1; }

constexpr event_step kDialogSteps[] = {event_step::white_schedule, event_step::http_schedule,
                                       event_step::white_entries,  event_step::http_params,
                                       event_step::record,         event_step::ptz};
// The action saver drops the HTTP schedule, HTTP params and PTZ steps of the dialog and keeps the
// white-LED schedule, white-LED entries and the record.
constexpr event_step kActionSteps[] = {event_step::white_schedule, event_step::white_entries, event_step::record};

// Reads into a local buffer cleared first and copies it with snprintf, so the field always ends in
// a terminator and is empty when the reader wrote nothing. With a limit below N the reader is
// given limit + 1 bytes, e.g. limit 64 allows 64 characters plus the terminator; otherwise the
// whole field size N is used.
template <size_t N> void text_or_empty(json_object *o, const char *key, char (&field)[N], size_t limit = N) {
    char text[N];
    text[0] = '\0';
    on_cgi_get_string_from_json(o, key, text, int(limit < N ? limit + 1 : N));
    std::snprintf(field, N, "%s", text);
}

// Rebuilds the mask from the text: bit i is set when character i is '1', over at most the first 32
// characters and stopping at the terminator. For example "1011" sets bits 0, 2 and 3, mask 0xD;
// any other character leaves its bit clear.
void set_tri_channels(motion &m, json_object *o) {
    text_or_empty(o, "triChannels", m.triChannels, 64);
    m.tri_channels_mask = 0;
    for (int i = 0; i < 32 && m.triChannels[i]; i++)
        if (m.triChannels[i] == '1')
            m.tri_channels_mask |= uint32_t(1) << i;
}

void notice_channel(int32_t channel) {
    // The payload is the 32-bit channel number itself.
    event_notice(on_video_ipc_callback, REQUEST_SET_MOTION, &channel, sizeof channel);
}

void log_motion(int channel) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = MOTION_LOG_SUB_TYPE;
    entry.parameter = MOTION_LOG_PARAMETER;
    // The log carries a 1-based channel: channel 0 is logged as 1.
    entry.chanNo = channel + 1;
    event_notice(on_video_ipc_callback, REQUEST_WRITE_LOG, &entry, sizeof entry);
}

// The camera-side switch, and with it on the full-day camera schedule.
void send_camera_switch(int channel, int enable_ms) {
    ipc_motion_schedule_switch sw{};
    sw.chnid = channel;
    // Only an enableMS of exactly 1 turns the camera switch on; 0, 2 or any other value turns it
    // off and sends no schedule.
    sw.enable = enable_ms == 1;
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_SWITCH, &sw, sizeof sw);
    if (enable_ms == 1) {
        // The 1216-byte schedule is built on the heap and zeroed before the full-day fill, which
        // leaves the reserved bytes and the target list at zero.
        auto s = std::make_unique<ipc_motion_schedule>();
        std::memset(s.get(), 0, sizeof *s);
        set_ipc_motion_schedule_full_day(s.get());
        s->chnid = channel;
        event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_SCHEDULE, s.get(), sizeof *s);
    }
}

} // namespace

// One selector, the channel stored at chnid, no schedule skipping and no built-in copy; copying to
// other channels is done by on_set_motion_dialog through copy_event_actions.
const event_saver_desc motion_dialog_saver = {
    .name = "motion",
    .selectors = 1,
    .record_size = sizeof(motion),
    .channel_offset = offsetof(motion, chnid),
    .edit_record = motion_edit,
    .fields = kDialogFields,
    .schedules = kSchedules,
    .skip_schedule = nullptr,
    .table_name = motion_table_name,
    .ptz_type = motion_ptz_type,
    .steps = kDialogSteps,
    .copy = nullptr,
    .notice_code = REQUEST_SET_MOTION,
    .notice_payload = event_notice_payload::channel,
    .dispatcher = on_video_ipc_callback,
};

// The same record and tables, with the action keys at the top level.
const event_saver_desc motion_action_saver = [] {
    // Starts from motion_dialog_saver, defined above in this file, so the record, tables,
    // schedules and notice stay the same and only name, fields and steps differ.
    event_saver_desc d = motion_dialog_saver;
    d.name = "motion actions";
    d.fields = kActionFields;
    d.steps = kActionSteps;
    return d;
}();

void set_ipc_motion_schedule_full_day(ipc_motion_schedule *s) {
    if (!s)
        return;
    // Only the days are written; chnid, the reserved bytes and the target list keep what they
    // held, so both callers here zero the record first.
    for (int d = 0; d < 7; d++) {
        s->days[d].day = d;
        s->days[d].enable = 1;
        for (auto &seg : s->days[d].segments)
            seg = {0, 0, 24, 0};
    }
}

void parse_schedule_by_key(json_object *object, const char *key, schedule *s) {
    if (!object || !key || !s)
        return;
    std::memset(s, 0, sizeof *s);
    get_schedule_by_json(object, key, s);
}

int save_motion_dialog_data(json_object *dialog) { return save_event_dialog(motion_dialog_saver, dialog, 0, 0); }

int on_set_motion_dialog(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    // Values outside 0..MAX_CHANNELS-1 get the JSON error reply before anything is stored.
    const int source = json_key_or(j, "chnid", 0);
    if (source < 0 || source >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    // The dialog and the copies are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    // A failed start, a failed dialog save or any later failure returns before commit is called,
    // so nothing of this request is committed.
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (save_motion_dialog_data(json_member(j, "dialog")) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    const int enable_ms = json_int_or(j, "enableMS", 0);
    const int sensitivity = json_int_or(j, "sensitivity", 0);
    ipc_motion_batch batch{};
    text_or_empty(j, "motionTable", batch.motionTable);
    batch.sensitivity = sensitivity;
    batch.chnid = source;
    batch.enableMS = enable_ms;
    // Bit i of the copy mask selects channel i; only bits below MAX_CHANNELS become targets.
    const uint64_t mask = get_copy_flag_by_json(j, "copyChn", "copyCnt");

    auto sched = std::make_unique<ipc_motion_schedule>();
    std::memset(sched.get(), 0, sizeof *sched);
    set_ipc_motion_schedule_full_day(sched.get());
    ipc_motion_schedule_switch sw{};
    // The same channels, in rising order, go to the batch, switch and schedule target lists, so
    // the three counts always match.
    for (int i = 0; i < MAX_CHANNELS; i++) {
        if (!(mask >> i & 1))
            continue;
        batch.targets[batch.count++] = i;
        sw.targets[sw.count++] = i;
        sched->targets[sched->count++] = i;
    }
    sw.enable = enable_ms == 1;
    sw.chnid = source;

    // The source's record, changed, goes to every channel of the mask.
    if (edit_motions(VODAVED_DB, [&](motion *all, int n) {
        // rec is taken before the loop, so every masked channel gets the source's stored record
        // with the new sensitivity and enableMS and its own chnid restored. The source record
        // itself changes only when its own bit is in the mask, and a target's earlier values are
        // overwritten in full.
        motion rec = all[source];
        rec.sensitivity = sensitivity;
        rec.enableMS = enable_ms;
        for (int i = 0; i < n; i++)
            if (mask >> i & 1) {
                all[i] = rec;
                all[i].chnid = i;
            }
    }) != 0 || copy_event_actions(motion_dialog_saver, 0, source, mask) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // The log and the notices follow the commit, so the core service hears only of stored values.
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_send_log_with_chn_mask(LOG_MAIN_TYPE_OPERATION, MOTION_LOG_SUB_TYPE, MOTION_LOG_PARAMETER, mask);
    // Notices go in fixed order: camera batch, recorder batch mask, camera switch, then the
    // full-day camera schedule only when enableMS is exactly 1.
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_BATCH, &batch, sizeof batch);
    event_notice(on_video_ipc_callback, REQUEST_SET_MOTION_BATCH, &mask, sizeof mask);
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_SWITCH, &sw, sizeof sw);
    if (enable_ms == 1)
        event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_SCHEDULE_BATCH, sched.get(),
                     sizeof *sched);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_movedetect_info(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body that does not parse gives -1 here, so it gets the same JSON error as an out-of-range
    // chnid.
    const int ch = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (ch < 0 || ch >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    motion m;
    read_motion(VODAVED_DB, &m, ch);
    json_ptr r(json_object_new_object());
    json_object *j = r.get();
    json_add_int(j, "chnid", m.chnid);
    json_add_int(j, "enable", m.enable);
    json_add_int(j, "sensitivity", m.sensitivity);
    json_object_object_add(j, "triChannels", json_field_text(m.triChannels));
    json_add_int(j, "triAlarms", m.triAlarms);
    json_add_int(j, "interval", m.interval);
    json_add_int(j, "enableMS", m.enableMS);
    json_object_object_add(j, "motionTable", json_field_text(m.motionTable));
    json_add_int(j, "email_enable", m.email_enable);
    json_add_int(j, "email_interval", m.email_interval);
    json_add_int(j, "email_pic_enable", m.email_pic_enable);
    json_object_object_add(j, "tri_channels_pic", json_field_text(m.tri_channels_pic));
    json_add_int(j, "ptz_interval", m.ptz_interval);
    json_add_int(j, "alarmout_interval", m.alarmout_interval);
    json_add_int(j, "http_notification_interval", m.http_notification_interval);
    // Schedules, white-LED and HTTP data are read with 0 as last argument, the same 0 the savers
    // are called with.
    add_event_schedules_json(j, kSchedules, ch, 0);
    json_object_object_add(j, "triChnAlarms", get_event_chn_alarmout_json(m.triChnAlarms));
    add_event_white_json(j, ch, motion_table_name, 0);
    json_add_int(j, "white_interval", m.white_interval);
    add_event_http_json(j, ch, motion_table_name, 0);
    json_add_int(j, "audioId", m.audioId);
    // audioIdMask is not part of the motion record; it comes from get_audio_file_id_mask.
    json_add_int(j, "audioIdMask", get_audio_file_id_mask());
    json_object_object_add(j, "ptzParams", get_ptz_params_json_object(1, m.chnid));
    return cgi_reply_json(j);
}

namespace {
// The body's "camId"; -1 when there is no body or it names no channel.
int body_cam_id(json_object *j) {
    int ch = -1;
    if (on_cgi_get_int_from_json(j, "camId", &ch) != 0 || ch < 0 || ch >= MAX_CHANNELS)
        return -1;
    return ch;
}

// 0 when every key "/6012" needs is there and in range.
int check_movedetect_info(json_object *o) {
    // v is shared by every check, and in() passes only when the key reads as an integer within
    // [lo, hi]. enable must be 0, 1 or 2 and camId a channel; triChannels, motionTable and
    // enableMS need only be present.
    int v = 0;
    auto in = [&](const char *key, int lo, int hi) {
        return on_cgi_get_int_from_json(o, key, &v) == 0 && v >= lo && v <= hi;
    };
    const int big = 0x7fffffff;
    if (!in("camId", 0, MAX_CHANNELS - 1) || !in("enable", 0, 2) || !in("sensitivity", 0, big) ||
        !json_member(o, "triChannels") || !in("triAlarms", 0, big) || !in("interval", 0, big) ||
        !json_member(o, "motionTable") || !json_member(o, "enableMS"))
        return -1;
    return 0;
}
} // namespace

// A bad or incomplete body returns -1 with no reply written.
int on_set_movedetect_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_movedetect_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    const int ch = json_key_or(j, "camId", 0);
    motion m{};
    if (edit_motion(VODAVED_DB, ch, [&](motion &r) {
        r.enable = json_int_or(j, "enable", 0);
        r.sensitivity = json_int_or(j, "sensitivity", 0);
        r.triAlarms = json_int_or(j, "triAlarms", 0);
        r.interval = json_int_or(j, "interval", 0);
        r.enableMS = json_int_or(j, "enableMS", 0);
        text_or_empty(j, "motionTable", r.motionTable);
        set_tri_channels(r, j);
        // The copy is taken inside the edit so the camera map, switch and log below use the values
        // just written.
        m = r;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notice_channel(ch);

    ipc_motion_map map{};
    map.chnid = ch;
    map.sensitivity = m.sensitivity;
    const std::string_view table = field_text(m.motionTable);
    // field_text gives a length, so %.*s copies without needing a terminator in motionTable, and
    // snprintf cuts anything past the 299 characters map.motionTable holds; map.enable stays 0
    // from the value-initialisation.
    std::snprintf(map.motionTable, sizeof map.motionTable, "%.*s", int(table.size()), table.data());
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_MOTION_MAP, &map, sizeof map);
    send_camera_switch(ch, m.enableMS);
    log_motion(ch);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_movedetect_params(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *j = o.get();
    // Only camId is checked; missing sensitivity, triAlarms, interval or enableMS are stored as 0.
    // Unlike on_set_movedetect_info, no camera map or switch is sent.
    const int ch = body_cam_id(j);
    if (ch < 0)
        return -1;
    if (edit_motion(VODAVED_DB, ch, [j](motion &m) {
        m.sensitivity = json_int_or(j, "sensitivity", 0);
        set_tri_channels(m, j);
        m.triAlarms = json_int_or(j, "triAlarms", 0);
        m.interval = json_int_or(j, "interval", 0);
        m.enableMS = json_int_or(j, "enableMS", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notice_channel(ch);
    log_motion(ch);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_movedetect_and_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *j = o.get();
    const int ch = body_cam_id(j);
    if (ch < 0)
        return -1;
    motion m{};
    // The record and the schedule are stored together or not at all; the
    // core service hears of each once both are.
    store::transaction txn(VODAVED_DB);
    // A transaction that cannot start and a failed edit give the same text error.
    if (!txn.ok() || edit_motion(VODAVED_DB, ch, [&](motion &r) {
        r.sensitivity = json_int_or(j, "sensitivity", 0);
        r.enableMS = json_int_or(j, "enableMS", 0);
        r.enable = json_int_or(j, "enable", 0);
        r.triAlarms = json_int_or(j, "triAlarms", 0);
        r.interval = json_int_or(j, "interval", 0);
        m = r;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    auto s = std::make_unique<schedule>();
    // parse_schedule_by_key clears the schedule first, so a body without "schedule" stores an
    // empty plan for the channel.
    parse_schedule_by_key(j, "schedule", s.get());
    if (write_motion_schedule(VODAVED_DB, s.get(), ch) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notice_channel(ch);
    notice_channel(ch);
    // The camera switch goes last, with the enableMS just stored; this handler writes no log
    // entry.
    send_camera_switch(ch, m.enableMS);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_move_action(const char *body) {
    json_ptr o = json_parse_body(body);
    const int ch = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (ch < 0 || ch >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The whole body, not a "dialog" member, is handed to the action saver.
    if (save_event_dialog(motion_action_saver, o.get(), 0, 0) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_move_others(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    const int ch = body_cam_id(j);
    // Unlike the other camId handlers, a bad camId here gets the text error reply rather than a
    // bare -1.
    if (ch < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // type 1 rewrites triChannels and its mask, type 2 rewrites triAlarms; any other type changes
    // nothing, yet the channel is still noticed, logged and answered OK.
    const int type = json_int_or(j, "type", 0);
    if (edit_motion(VODAVED_DB, ch, [j, type](motion &m) {
        if (type == 1)
            set_tri_channels(m, j);
        else if (type == 2)
            m.triAlarms = json_int_or(j, "triAlarms", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notice_channel(ch);
    log_motion(ch);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

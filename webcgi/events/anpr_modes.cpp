// Plate recognition's list-mode event actions ("/6179", "/6180"): per channel
// and list mode an event record, four schedules, white-light, HTTP and PTZ
// actions. Mode -1 (plate recognition as a whole) keeps only its record, its
// schedules and PTZ actions.
#include "anpr.h"
#include "anpr_store.h"

#include "event_action_json.h"
#include "event_action_saver.h"
#include "json_ptr.h"
#include "video_module.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The table names of list modes 0, 1 and 2 (any other mode takes the visitor's).
struct ModeTables {
    // Four table names for one list mode: the white-light schedule, the white-light entries, the
    // HTTP-notification schedule and the HTTP-notification parameters; anpr_table_name picks one
    // of them by event_table.
    const char *white_schedule, *white_entries, *http_schedule, *http_params;
};
// Row 0 is the black list, row 1 the white list and row 2 the visitor list, matching list modes 0,
// 1 and 2.
constexpr ModeTables kTables[] = {
    {"lpr_black_whiteled_esche", "lpr_black_white_led_params", "lpr_black_mode_http_notification_sche",
     "lpr_black_mode_http_notification_params"},
    {"lpr_white_whiteled_esche", "lpr_white_white_led_params", "lpr_white_mode_http_notification_sche",
     "lpr_white_mode_http_notification_params"},
    {"lpr_vistor_whiteled_esche", "lpr_vistor_white_led_params", "lpr_visitor_mode_http_notification_sche",
     "lpr_visitor_mode_http_notification_params"},
};
// Modes 0 and 1 index their own rows, and every other value falls to row 2. For example, mode 2
// gives kTables[2], and so does mode -1.
const ModeTables &tables_of(int mode) { return kTables[mode == 0 || mode == 1 ? mode : 2]; }

// The saver's selector is the mode + 1.
int mode_of(unsigned selector) { return int(selector) - 1; }

// Builds a 32-bit integer field whose JSON key is the member name, spelled exactly as in
// anpr_event, with its offset in the record. Renaming a member therefore changes the dialog key.
#define ANPR_INT(key) {#key, event_field_kind::int32, offsetof(anpr_event, key)}
// Same as ANPR_INT, but for a text member of anpr_event.
#define ANPR_TEXT(key) {#key, event_field_kind::text, offsetof(anpr_event, key)}
// "enable" is the route's own key, not the dialog's.
const event_field kAnprFields[] = {
    {"triChnAlarms", event_field_kind::chn_alarmout, offsetof(anpr_event, triChnAlarms),
     offsetof(anpr_event, triChnAlarms) + CHN_MASK_TEXT},
    ANPR_INT(triAlarms),
    ANPR_INT(interval),
    ANPR_INT(audioId),
    ANPR_INT(email_interval),
    ANPR_INT(email_pic_enable),
    ANPR_TEXT(tri_channels_pic),
    ANPR_INT(ptz_interval),
    ANPR_INT(alarmout_interval),
    ANPR_INT(white_interval),
    ANPR_INT(http_notification_interval),
    {"triChannels", event_field_kind::tri_channels, offsetof(anpr_event, triChannels),
     offsetof(anpr_event, tri_channels_mask)},
};

// R and W are template arguments so that the lambdas below need no captures and can serve as plain
// function pointers. Each lambda uses VODAVED_DB and turns the saver's selector back into a list
// mode.
template <int (*R)(const char *, schedule *, int, int), int (*W)(const char *, const schedule *, int, int)>
constexpr event_schedule_slot slot(const char *key) {
    // The selector is mode + 1, so selector 0 reads mode -1 and selector 3 reads mode 2 (visitor).
    return {key, [](schedule *s, int ch, unsigned sel) { return R(VODAVED_DB, s, ch, mode_of(sel)); },
            [](const schedule *s, int ch, unsigned sel) { return W(VODAVED_DB, s, ch, mode_of(sel)); }, nullptr};
}

// In the order of get_anpr_schedule's `which`.
const event_schedule_slot kAnprSchedules[] = {
    slot<read_anpr_audible_schedule, write_anpr_audible_schedule>("audible"),
    slot<read_anpr_mail_schedule, write_anpr_mail_schedule>("email"),
    slot<read_anpr_ptz_schedule, write_anpr_ptz_schedule>("ptz"),
    slot<read_anpr_effective_schedule, write_anpr_effective_schedule>("effective"),
};

// Resolves a table kind for the mode behind `selector`. Any event_table value other than the first
// three gives the HTTP parameters table.
void anpr_table_name(event_table t, unsigned selector, char name[64]) {
    const ModeTables &m = tables_of(mode_of(selector));
    const char *n = t == event_table::white_schedule  ? m.white_schedule
                    : t == event_table::white_entries ? m.white_entries
                    : t == event_table::http_schedule ? m.http_schedule
                                                      : m.http_params;
    // snprintf always NUL-terminates within the 64-byte buffer and cuts longer names; all the
    // names above are shorter than 64.
    std::snprintf(name, 64, "%s", n);
}

// Mode -1 gives PTZ type 14, and modes 0, 1 and 2 give 15, 16 and 17. on_get_anpr_mode_params
// reads PTZ parameters with the same 15 + m, so the two must stay equal.
int anpr_ptz_type(unsigned selector) { return 15 + mode_of(selector); }

// Steps of modes 0..2, including the white-light and HTTP tables that anpr_table_name resolves per
// mode.
constexpr event_step kListSteps[] = {event_step::white_schedule, event_step::white_entries, event_step::http_schedule,
                                     event_step::http_params,    event_step::record,        event_step::ptz};
// Mode -1 has no white-light or HTTP tables of its own.
constexpr event_step kWholeSteps[] = {event_step::record, event_step::ptz};

// The caller holds the record and sends 1416 itself.
const event_saver_desc anpr_list_saver = {
    .name = "plate recognition",
    .selectors = ANPR_MODES,
    .record_size = sizeof(anpr_event),
    .channel_offset = offsetof(anpr_event, chnid),
    .edit_record = nullptr,
    .fields = kAnprFields,
    .schedules = kAnprSchedules,
    .skip_schedule = nullptr,
    .table_name = anpr_table_name,
    .ptz_type = anpr_ptz_type,
    .steps = kListSteps,
    .copy = nullptr,
    .notice_code = 0,
    .notice_payload = event_notice_payload::none,
    .dispatcher = on_video_ipc_callback,
    .channel_source = event_channel_source::caller,
    .caller_record = true,
};
// A copy of anpr_list_saver with only the name and steps replaced, so any other change to the list
// saver carries over. It is defined after that saver in the same file, so the saver is initialized
// before it is copied.
const event_saver_desc anpr_whole_saver = [] {
    event_saver_desc d = anpr_list_saver;
    d.name = "plate recognition (whole)";
    d.steps = kWholeSteps;
    return d;
}();

// Accepts -1 (whole) through 2 (visitor).
bool mode_ok(int m) { return m >= ANPR_MODE_MIN && m <= ANPR_MODE_MAX; }

// (channel, mode) of a body, false when it does not parse or either is out of range.
bool channel_and_mode(json_object *o, int &c, int &m) {
    // A null object, left by a failed parse, is rejected here.
    if (!o)
        return false;
    // A missing "chnid" or "mode" reads as 0, so a body with neither addresses channel 0 in
    // black-list mode.
    c = json_key_or(o, "chnid", 0);
    m = json_int_or(o, "mode", 0);
    // The channel must lie in 0..MAX_CHANNELS-1.
    return c >= 0 && c < MAX_CHANNELS && mode_ok(m);
}

} // namespace

json_object *get_anpr_schedule(int c, int m, int which) {
    auto s = std::make_unique<schedule>();
    std::memset(s.get(), 0, sizeof *s);
    if (which >= 0 && which < int(std::size(kAnprSchedules)))
        kAnprSchedules[which].read(s.get(), c, unsigned(m + 1));
    return get_schedule_json_object(s.get());
}

// Returns 0 and saves nothing when the dialog or record is missing or the mode is out of range.
// Mode -1 uses the saver that keeps only the record and PTZ steps. The saver fills the caller's
// record for the channel `c` it is given, because both savers set caller_record and take the
// channel from the caller.
int save_anpr_dialog_data(json_object *dialog, smart_event *record, int m, int c) {
    if (!dialog || !record || !mode_ok(m))
        return 0;
    event_caller caller;
    caller.channel = c;
    caller.record = record;
    return save_event_dialog(m == -1 ? anpr_whole_saver : anpr_list_saver, dialog, unsigned(m + 1), 0, &caller);
}

// The reply echoes chnid and mode, then the record's fields and the mode's schedules and tables.
int on_get_anpr_mode_params(const char *body) {
    json_ptr o = json_parse_body(body);
    int c = 0, m = 0;
    if (!channel_and_mode(o.get(), c, m))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_ptr reply(json_object_new_object());
    json_object *j = reply.get();
    json_add_int(j, "chnid", c);
    json_add_int(j, "mode", m);
    // Mode -1 replies with its effective schedule only.
    if (m == -1) {
        json_object_object_add(j, "effective", get_anpr_schedule(c, m, 3));
        return cgi_reply_json(j);
    }
    anpr_event e;
    read_anpr_event(VODAVED_DB, &e, c, m);
    json_add_int(j, "enable", e.enable);
    json_add_int(j, "triAlarms", e.triAlarms);
    json_add_int(j, "interval", e.interval);
    json_add_int(j, "email_interval", e.email_interval);
    json_add_int(j, "email_pic_enable", e.email_pic_enable);
    json_object_object_add(j, "tri_channels_pic", json_field_text(e.tri_channels_pic));
    json_add_int(j, "ptz_interval", e.ptz_interval);
    json_add_int(j, "alarmout_interval", e.alarmout_interval);
    json_add_int(j, "white_interval", e.white_interval);
    json_add_int(j, "http_notification_interval", e.http_notification_interval);
    json_object_object_add(j, "triChannels", json_field_text(e.triChannels));
    // The schedules are read by kAnprSchedules index: 3 effective, 0 audible, 1 email, 2 ptz.
    json_object_object_add(j, "effective", get_anpr_schedule(c, m, 3));
    json_object_object_add(j, "audible", get_anpr_schedule(c, m, 0));
    json_object_object_add(j, "email", get_anpr_schedule(c, m, 1));
    json_object_object_add(j, "ptz", get_anpr_schedule(c, m, 2));
    json_object_object_add(j, "triChnAlarms", get_event_chn_alarmout_json(e.triChnAlarms));
    // Looks up the white-light and HTTP tables under the same selector m + 1 that saving uses, so
    // both routes read and write the same tables.
    add_event_white_json(j, c, anpr_table_name, unsigned(m + 1));
    add_event_http_json(j, c, anpr_table_name, unsigned(m + 1));
    json_add_int(j, "audioId", e.audioId);
    json_add_int(j, "audioIdMask", get_audio_file_id_mask());
    // Same PTZ type as anpr_ptz_type, 15 + mode.
    json_object_object_add(j, "ptzParams", get_ptz_params_json_object(15 + m, c));
    return cgi_reply_json(j);
}

int on_set_anpr_mode_params(const char *body) {
    json_ptr o = json_parse_body(body);
    int c = 0, m = 0;
    if (!channel_and_mode(o.get(), c, m))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    int enable = 0;
    // "enable" counts only when it reads as an integer; otherwise the stored value stays.
    const bool enable_given = json_read_int(o.get(), "enable", enable) == JsonInt::ok;
    // The record, the dialog's schedules and tables in one store transaction;
    // the edit writes the record only when the dialog or "enable" changed it.
    if (edit_anpr_event(VODAVED_DB, c, m, [&](anpr_event &e) {
        // A negative save result aborts the edit. A missing "dialog" returns 0, so a body without
        // one changes only "enable".
        if (save_anpr_dialog_data(json_member(o.get(), "dialog"), &e, m, c) < 0)
            return -1;
        // Applied after the dialog, because "enable" is the route's own key and kAnprFields has no
        // entry for it.
        if (enable_given)
            e.enable = enable;
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Sent only after the edit succeeded; the saver's notice_code is 0, so this route sends
    // request 1416 itself with {channel, mode}.
    const int32_t notice[2] = {c, m};
    event_notice(on_video_ipc_callback, REQUEST_SET_ANPR_EVENT, notice, sizeof notice);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// OSD: the recorder's own OSD of a channel (settings store) and the camera's
// OSD (asked of and handed to the core service).
#include "json_ptr.h"
#include "video_module.h"
#include "video_records.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstdlib>

namespace {
// Handles two kinds of OSD settings: the recorder's own per-channel OSD, read and written in the
// settings store with read_osd and edit_osd, and the camera's OSD config, which is asked of or
// sent to the core service through on_video_ipc_callback. Check helpers reject a bad body with -1
// before any store or IPC work. For a waiting IPC call the reply is written by the matching
// callback, which then sets g_callback_done. The caller reads that flag after cgi_start_ipc, sends
// the text error when it is still 0, and then calls cgi_stop_ipc.
bool double_not_negative(json_object *o, const char *key) {
    double v = 0;
    return json_read_number(o, key, v) && v >= 0.0;
}

// A missing or non-numeric key reads as 0.
double number_of(json_object *o, const char *key) {
    double v = 0;
    return json_read_number(o, key, v) ? v : 0;
}

// The field is cleared first so a missing key leaves it empty; room caps what the reader may write
// and defaults to the whole field.
template <size_t N> void set_text(char (&field)[N], json_object *o, const char *key, size_t room = N) {
    field[0] = '\0';
    on_cgi_get_string_from_json(o, key, field, int(room));
}

bool valid_channel(int ch) { return ch >= 0 && ch < CAMERA_MAX_CHANNELS; }

// camId must be a channel, dateFormat 0..3, alpha non-negative, the four flags 0 or 1, and the
// four positions non-negative numbers that may be fractional; camName need only be present.
int check_osd_info(json_object *o) {
    static const char *const flags[] = {"showName", "showDate", "showWeek", "timeFormat"};
    static const char *const positions[] = {"datePosX", "datePosY", "namePosX", "namePosY"};
    if (!json_int_in(o, "camId", 0, CAMERA_MAX_CHANNELS - 1) || !json_member(o, "camName") || !json_int_in(o, "dateFormat", 0, 3) ||
        !json_int_in(o, "alpha", 0, INT32_MAX))
        return -1;
    for (const char *k : flags)
        if (!json_int_in(o, k, 0, 1))
            return -1;
    for (const char *k : positions)
        if (!double_not_negative(o, k))
            return -1;
    return 0;
}

// All eight keys must be present, but only ch is range-checked; those, type and every *_sub key
// are read later with default 0.
int check_osdconfig_info(json_object *o) {
    static const char *const required[] = {"ch",      "enable_text", "text_name",  "textpos",
                                           "enable_date", "datepos", "dateformat", "fontSize"};
    for (const char *k : required)
        if (!json_member(o, k))
            return -1;
    return valid_channel(json_key_or(o, "ch", 0)) ? 0 : -1;
}

// The id of {"id": n}, bounded to the channels; -1 when it is not a channel.
int body_channel(json_object *o, const char *key) {
    int ch = -1;
    return on_cgi_get_int_from_json(o, key, &ch) == 0 && valid_channel(ch) ? ch : -1;
}

// Ask and wait; the text error reply when no builder answered.
void ask(int code, int32_t channel) {
    cgi_start_ipc(on_video_ipc_callback, code, sizeof channel, &channel, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_stop_ipc();
}
} // namespace

// Always returns 0: any failure has already been answered inside ask.
int video_ask_channel(int code, int32_t channel) {
    ask(code, channel);
    return 0;
}

int video_body_channel(json_object *o, const char *key) { return body_channel(o, key); }

// The body is the bare channel number; a body without one names no channel.
int on_get_osd_info(const char *body) {
    int ch = -1;
    if (!body_number(body, ch) || ch < 0 || ch >= CAMERA_MAX_CHANNELS)
        return -1;
    // The record is zeroed and given the asked id before reading; read_osd's result is not
    // checked, so the reply is built from whatever rec then holds.
    osd rec{};
    rec.id = int32_t(ch);
    read_osd(VODAVED_DB, &rec, int(ch));
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "camId", rec.id);
    json_object_object_add(r, "camName", json_field_text(rec.name));
    json_add_int(r, "showName", rec.showName);
    json_add_int(r, "showDate", rec.showDate);
    json_add_int(r, "showWeek", rec.showWeek);
    json_add_int(r, "dateFormat", rec.dateFormat);
    json_add_int(r, "timeFormat", rec.timeFormat);
    // Positions go out as JSON doubles, matching the fractional values check_osd_info accepts.
    json_object_object_add(r, "datePosX", json_object_new_double(rec.datePosX));
    json_object_object_add(r, "datePosY", json_object_new_double(rec.datePosY));
    json_object_object_add(r, "namePosX", json_object_new_double(rec.namePosX));
    json_object_object_add(r, "namePosY", json_object_new_double(rec.namePosY));
    json_add_int(r, "alpha", rec.alpha);
    return cgi_reply_json(r);
}

int on_set_osd_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_osd_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    int ch = json_key_or(j, "camId", 0);
    if (edit_osd(VODAVED_DB, ch, [j](osd &rec) {
        set_text(rec.name, j, "camName");
        rec.showName = json_int_or(j, "showName", 0);
        rec.showDate = json_int_or(j, "showDate", 0);
        rec.showWeek = json_int_or(j, "showWeek", 0);
        rec.dateFormat = json_int_or(j, "dateFormat", 0);
        rec.timeFormat = json_int_or(j, "timeFormat", 0);
        rec.datePosX = number_of(j, "datePosX");
        rec.datePosY = number_of(j, "datePosY");
        rec.namePosX = number_of(j, "namePosX");
        rec.namePosY = number_of(j, "namePosY");
        rec.alpha = json_int_or(j, "alpha", 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Sent with CGI_IPC_NO_WAIT, so no callback or flag is involved and OK is answered right
    // after.
    osd_notice notice{ch, 1, 0};
    cgi_start_ipc(on_video_ipc_callback, REQUEST_SET_OSD, sizeof notice, &notice, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// The rename keeps the shorter name of the old pages: 31 characters.
int OnSetOSDName(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || !json_int_in(o.get(), "camId", 0, CAMERA_MAX_CHANNELS - 1))
        return -1;
    json_object *j = o.get();
    // Only the name changes, and unlike on_set_osd_info no OSD notice goes to the core service.
    if (edit_osd(VODAVED_DB, json_key_or(j, "camId", 0), [j](osd &rec) { set_text(rec.name, j, "camName", 32); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// A channel outside 0..63 is not sent to the core service; it gets the same
// text error as a camera that does not answer.
int on_get_osdconfig(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int ch = body_channel(o.get(), "id");
    if (ch < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The reply comes from on_get_osdconfig_cb or, when it does not run, from ask's text error;
    // this handler returns 0 either way.
    ask(REQUEST_GET_IPC_OSD_CONFIG, ch);
    return 0;
}

int on_set_osdconfig(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_osdconfig_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    ipc_osd_config rec{};
    rec.type = json_int_or(j, "type", 0);
    rec.ch = json_key_or(j, "ch", 0);
    rec.enable_text = json_int_or(j, "enable_text", 0);
    set_text(rec.text_name, j, "text_name");
    rec.textpos = json_int_or(j, "textpos", 0);
    rec.enable_date = json_int_or(j, "enable_date", 0);
    rec.datepos = json_int_or(j, "datepos", 0);
    rec.dateformat = json_int_or(j, "dateformat", 0);
    rec.fontSize = json_int_or(j, "fontSize", 0);
    rec.enable_text_sub = json_int_or(j, "enable_text_sub", 0);
    set_text(rec.text_name_sub, j, "text_name_sub");
    rec.textpos_sub = json_int_or(j, "textpos_sub", 0);
    rec.enable_date_sub = json_int_or(j, "enable_date_sub", 0);
    rec.datepos_sub = json_int_or(j, "datepos_sub", 0);
    rec.dateformat_sub = json_int_or(j, "dateformat_sub", 0);
    rec.fontSizeSub = json_int_or(j, "fontSizeSub", 0);

    // Same wait-and-check as ask, with the whole config record as payload; on_set_osdconfig_cb
    // writes the answer.
    cgi_start_ipc(on_video_ipc_callback, REQUEST_SET_IPC_OSD_CONFIG, sizeof rec, &rec, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_stop_ipc();
    return 0;
}

int on_get_osdconfig_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    ipc_osd_config rec;
    memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    // A negative ch marks the camera as not connected, and only "disconnect": 0 is sent; otherwise
    // the fields follow with "disconnect": 1. fontSize and fontSizeSub are not part of this reply.
    if (rec.ch < 0) {
        json_add_int(r, "disconnect", 0);
    } else {
        json_add_int(r, "enable_text", rec.enable_text);
        json_object_object_add(r, "text_name", json_field_text(rec.text_name));
        json_add_int(r, "textpos", rec.textpos);
        json_add_int(r, "enable_date", rec.enable_date);
        json_add_int(r, "datepos", rec.datepos);
        json_add_int(r, "dateformat", rec.dateformat);
        json_add_int(r, "enable_text_sub", rec.enable_text_sub);
        json_object_object_add(r, "text_name_sub", json_field_text(rec.text_name_sub));
        json_add_int(r, "textpos_sub", rec.textpos_sub);
        json_add_int(r, "enable_date_sub", rec.enable_date_sub);
        json_add_int(r, "datepos_sub", rec.datepos_sub);
        json_add_int(r, "dateformat_sub", rec.dateformat_sub);
        json_add_int(r, "disconnect", 1);
    }
    cgi_reply_json(r);
    // The flag is set only after the reply is written, so the waiting handler sees it and sends no
    // second reply.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_set_osdconfig_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t result;
    memcpy(&result, data, sizeof result);
    // Result 0 reads as OK, -1 as NO_SUPPORT, any other value as ERROR.
    cgi_writeback_webserver(CGI_REPLY_TEXT, result == 0 ? "OK" : result == -1 ? "NO_SUPPORT" : "ERROR");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

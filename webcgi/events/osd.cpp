// OSD: the recorder's own OSD of a channel (settings store) and the camera's
// OSD (asked of and handed to the core service).
#include "video_json.h"
#include "video_module.h"
#include "video_records.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstdlib>

int video_reply_json(json_object *o) { return cgi_writeback_webserver(CGI_REPLY_JSON, json_object_to_json_string(o)); }

namespace {
VideoJson parse(const char *body) { return VideoJson(body ? get_request_tokener_json_object(body) : nullptr); }

json_object *member(json_object *o, const char *key) {
    json_object *v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

int int_or_0(json_object *o, const char *key) {
    int v = 0;
    on_cgi_get_int_from_json(o, key, &v);
    return v;
}

bool int_in(json_object *o, const char *key, int lo, int hi) {
    int v = 0;
    return on_cgi_get_int_from_json(o, key, &v) == 0 && v >= lo && v <= hi;
}

bool double_not_negative(json_object *o, const char *key) {
    json_object *v = member(o, key);
    return v && json_object_get_double(v) >= 0.0;
}

template <size_t N> void set_text(char (&field)[N], json_object *o, const char *key, size_t room = N) {
    field[0] = '\0';
    on_cgi_get_string_from_json(o, key, field, int(room));
}

bool valid_channel(int ch) { return ch >= 0 && ch < CAMERA_MAX_CHANNELS; }

int check_osd_info(json_object *o) {
    static const char *const flags[] = {"showName", "showDate", "showWeek", "timeFormat"};
    static const char *const positions[] = {"datePosX", "datePosY", "namePosX", "namePosY"};
    if (!int_in(o, "camId", 0, CAMERA_MAX_CHANNELS - 1) || !member(o, "camName") || !int_in(o, "dateFormat", 0, 3) ||
        !int_in(o, "alpha", 0, INT32_MAX))
        return -1;
    for (const char *k : flags)
        if (!int_in(o, k, 0, 1))
            return -1;
    for (const char *k : positions)
        if (!double_not_negative(o, k))
            return -1;
    return 0;
}

int check_osdconfig_info(json_object *o) {
    static const char *const required[] = {"ch",      "enable_text", "text_name",  "textpos",
                                           "enable_date", "datepos", "dateformat", "fontSize"};
    for (const char *k : required)
        if (!member(o, k))
            return -1;
    return valid_channel(int_or_0(o, "ch")) ? 0 : -1;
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

int video_ask_channel(int code, int32_t channel) {
    ask(code, channel);
    return 0;
}

int video_body_channel(json_object *o, const char *key) { return body_channel(o, key); }

// The body is the bare channel number; a body without one names no channel.
int on_get_osd_info(const char *body) {
    if (!body)
        return -1;
    char *end = nullptr;
    long ch = strtol(body, &end, 10);
    if (end == body || ch < 0 || ch >= CAMERA_MAX_CHANNELS)
        return -1;
    osd rec{};
    rec.id = int32_t(ch);
    read_osd(VODAVED_DB, &rec, int(ch));
    VideoJson reply(json_object_new_object());
    json_object *r = reply.get();
    video_json_add_int(r, "camId", rec.id);
    video_json_add(r, "camName", video_json_text(rec.name));
    video_json_add_int(r, "showName", rec.showName);
    video_json_add_int(r, "showDate", rec.showDate);
    video_json_add_int(r, "showWeek", rec.showWeek);
    video_json_add_int(r, "dateFormat", rec.dateFormat);
    video_json_add_int(r, "timeFormat", rec.timeFormat);
    video_json_add(r, "datePosX", json_object_new_double(rec.datePosX));
    video_json_add(r, "datePosY", json_object_new_double(rec.datePosY));
    video_json_add(r, "namePosX", json_object_new_double(rec.namePosX));
    video_json_add(r, "namePosY", json_object_new_double(rec.namePosY));
    video_json_add_int(r, "alpha", rec.alpha);
    return video_reply_json(r);
}

int on_set_osd_info(const char *body) {
    VideoJson o = parse(body);
    if (!o || check_osd_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    int ch = int_or_0(j, "camId");
    osd rec{};
    rec.id = ch;
    read_osd(VODAVED_DB, &rec, ch);
    rec.id = ch;
    set_text(rec.name, j, "camName");
    rec.showName = int_or_0(j, "showName");
    rec.showDate = int_or_0(j, "showDate");
    rec.showWeek = int_or_0(j, "showWeek");
    rec.dateFormat = int_or_0(j, "dateFormat");
    rec.timeFormat = int_or_0(j, "timeFormat");
    rec.datePosX = json_object_get_double(member(j, "datePosX"));
    rec.datePosY = json_object_get_double(member(j, "datePosY"));
    rec.namePosX = json_object_get_double(member(j, "namePosX"));
    rec.namePosY = json_object_get_double(member(j, "namePosY"));
    rec.alpha = int_or_0(j, "alpha");
    write_osd(VODAVED_DB, &rec);

    osd_notice notice{ch, 1, 0};
    cgi_start_ipc(on_video_ipc_callback, REQUEST_SET_OSD, sizeof notice, &notice, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// The rename keeps the shorter name of the old pages: 31 characters.
int OnSetOSDName(const char *body) {
    VideoJson o = parse(body);
    if (!o || !int_in(o.get(), "camId", 0, CAMERA_MAX_CHANNELS - 1))
        return -1;
    int ch = int_or_0(o.get(), "camId");
    osd rec{};
    rec.id = ch;
    read_osd(VODAVED_DB, &rec, ch);
    rec.id = ch;
    set_text(rec.name, o.get(), "camName", 32);
    write_osd(VODAVED_DB, &rec);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// A channel outside 0..63 is not sent to the core service; it gets the same
// text error as a camera that does not answer.
int on_get_osdconfig(const char *body) {
    VideoJson o = parse(body);
    if (!o)
        return -1;
    int ch = body_channel(o.get(), "id");
    if (ch < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ask(REQUEST_GET_IPC_OSD_CONFIG, ch);
    return 0;
}

int on_set_osdconfig(const char *body) {
    VideoJson o = parse(body);
    if (!o || check_osdconfig_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    ipc_osd_config rec{};
    rec.type = int_or_0(j, "type");
    rec.ch = int_or_0(j, "ch");
    rec.enable_text = int_or_0(j, "enable_text");
    set_text(rec.text_name, j, "text_name");
    rec.textpos = int_or_0(j, "textpos");
    rec.enable_date = int_or_0(j, "enable_date");
    rec.datepos = int_or_0(j, "datepos");
    rec.dateformat = int_or_0(j, "dateformat");
    rec.fontSize = int_or_0(j, "fontSize");
    rec.enable_text_sub = int_or_0(j, "enable_text_sub");
    set_text(rec.text_name_sub, j, "text_name_sub");
    rec.textpos_sub = int_or_0(j, "textpos_sub");
    rec.enable_date_sub = int_or_0(j, "enable_date_sub");
    rec.datepos_sub = int_or_0(j, "datepos_sub");
    rec.dateformat_sub = int_or_0(j, "dateformat_sub");
    rec.fontSizeSub = int_or_0(j, "fontSizeSub");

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
    VideoJson reply(json_object_new_object());
    json_object *r = reply.get();
    if (rec.ch < 0) {
        video_json_add_int(r, "disconnect", 0);
    } else {
        video_json_add_int(r, "enable_text", rec.enable_text);
        video_json_add(r, "text_name", video_json_text(rec.text_name));
        video_json_add_int(r, "textpos", rec.textpos);
        video_json_add_int(r, "enable_date", rec.enable_date);
        video_json_add_int(r, "datepos", rec.datepos);
        video_json_add_int(r, "dateformat", rec.dateformat);
        video_json_add_int(r, "enable_text_sub", rec.enable_text_sub);
        video_json_add(r, "text_name_sub", video_json_text(rec.text_name_sub));
        video_json_add_int(r, "textpos_sub", rec.textpos_sub);
        video_json_add_int(r, "enable_date_sub", rec.enable_date_sub);
        video_json_add_int(r, "datepos_sub", rec.datepos_sub);
        video_json_add_int(r, "dateformat_sub", rec.dateformat_sub);
        video_json_add_int(r, "disconnect", 1);
    }
    video_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_set_osdconfig_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t result;
    memcpy(&result, data, sizeof result);
    cgi_writeback_webserver(CGI_REPLY_TEXT, result == 0 ? "OK" : result == -1 ? "NO_SUPPORT" : "ERROR");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

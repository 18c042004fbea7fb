// The plate-recognition camera's settings, support, zoom state and plate
// wildcards ("/6181", "/6182", "/6186", "/6189", "/6190", "/6191"), relayed
// by the core service. The camera's posting password is never shown: a
// setter without one sends the camera's own back.
#include "anpr.h"
#include "anpr_store.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "video_module.h"
#include "web_utils.h"
#include "utf8_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace {

// Pairs a JSON key with the byte offset of an int32_t field of anpr_settings. The three tables
// drive both the reply and the setter, so a field listed here is handled in both directions.
struct IntKey {
    const char *key;
    size_t offset;
};
// The member name is stringised, so each JSON key is exactly the field name.
#define S_INT(k) {#k, offsetof(anpr_settings, k)}
// The integers before the posting texts, in the reply's order.
const IntKey kHead[] = {
    S_INT(chnid), S_INT(enable), S_INT(resolution_width), S_INT(resolution_height), S_INT(area_x), S_INT(area_y),
    S_INT(area_width), S_INT(area_height), S_INT(day_night_mode_enable), S_INT(scene), S_INT(direction_enable),
    S_INT(region_enable), S_INT(roiid_enable), S_INT(process_mode), S_INT(repeat_check_time_value),
    S_INT(repeat_check_time_unit), S_INT(post_enable), S_INT(post_type), S_INT(post_tcp_port),
};
// These are emitted after "post_http_url" and before "region".
const IntKey kNight[] = {
    S_INT(confidence), S_INT(night_mode_enable), S_INT(night_mode_level), S_INT(night_mode_starthour),
    S_INT(night_mode_startminute), S_INT(night_mode_stophour), S_INT(night_mode_stopminute),
    S_INT(night_mode_effective_mode),
};
// These are emitted after "preset" and before "normalPolygons".
const IntKey kTail[] = {
    S_INT(platecolorEnable), S_INT(vehicletypeEnable), S_INT(vehiclecolorEnable), S_INT(jsonSupport),
    S_INT(irLedExternalSupport), S_INT(vehicleEnhancement), S_INT(vehicleBrandEnable), S_INT(aitype),
};
// Keys the setter takes (the reply-only ones stay 0).
bool reply_only(const IntKey &k) {
    // Despite the comment above, this returns true for the keys the setter skips. chnid comes from
    // the validated channel, and irLedExternalSupport stays 0.
    return k.offset == offsetof(anpr_settings, irLedExternalSupport) || k.offset == offsetof(anpr_settings, chnid);
}

// Every offset comes from S_INT, and each listed field is read and written as int32_t.
int32_t &int_at(anpr_settings &s, size_t offset) { return *reinterpret_cast<int32_t *>(reinterpret_cast<char *>(&s) + offset); }

// The caller picks the end-Y key: the roi uses "endY" and the presets use "endy".
json_object *area_json(const anpr_area &a, const char *end_y_key) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "name", json_field_text(a.name));
    json_add_int(o, "startX", a.startX);
    json_add_int(o, "startY", a.startY);
    json_add_int(o, "endX", a.endX);
    json_add_int(o, end_y_key, a.endY);
    return o;
}

// A missing or non-object entry leaves the area as it was, which is zero in the setter.
void area_from(anpr_area &a, json_object *o) {
    if (!o || !json_object_is_type(o, json_type_object))
        return;
    a.startX = json_int_or(o, "startX", 0);
    a.endX = json_int_or(o, "endX", 0);
    a.startY = json_int_or(o, "startY", 0);
    a.endY = json_int_or(o, "endY", 0);
    copy_member_text(a.name, o, "name");
}

// The record the 8289 builder fills instead of replying while "/6182" reads
// the camera's password; null otherwise.
std::atomic<anpr_settings *> g_password_read{nullptr};

// Sends `code` with `payload` and waits; the JSON error when nothing answered.
void ask_wait(int code, const void *payload, int size) {
    // The callback sets g_callback_done when it writes a reply. If it is still 0 after the call,
    // this sends the JSON error. cgi_stop_ipc runs in both cases.
    cgi_start_ipc(on_video_ipc_callback, code, size, payload, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
}

// "chnid" (missing: 0) of a body, or -1 when the body does not parse or the
// channel is outside 0..63.
int body_channel(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    const int c = json_key_or(o.get(), "chnid", 0);
    return c >= 0 && c < MAX_CHANNELS ? c : -1;
}

// A refused channel gets the JSON error without any request. An accepted one is sent as a single
// int32_t.
int ask_channel(const char *body, int code) {
    const int32_t c = body_channel(body);
    if (c < 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ask_wait(code, &c, sizeof c);
    return 0;
}

// The wildcards of a JSON object; false when its channel is refused.
bool wildcards_from(json_object *o, anpr_wildcards &w) {
    // The record is zeroed first, so refused input and missing list entries leave zeros. Entries
    // beyond ANPR_WILDCARDS are ignored.
    std::memset(&w, 0, sizeof w);
    if (!o)
        return false;
    const int c = json_key_or(o, "chnid", 0);
    if (c < 0 || c >= MAX_CHANNELS)
        return false;
    w.chnid = c;
    w.filter = json_int_or(o, "filter", 0);
    w.maxPlateCharNum = json_int_or(o, "maxPlateCharNum", 0);
    json_object *list = json_member(o, "wildcards");
    for (size_t i = 0; i < ANPR_WILDCARDS; i++) {
        json_object *e = json_array_at(list, i);
        if (!e)
            continue;
        w.enable[i] = json_int_or(e, "enable", 0);
        w.cr_count[i] = json_int_or(e, "cr_count", 0);
        copy_member_text(w.format[i], e, "format");
    }
    return true;
}

int anpr_result_reply(int count, const void *data) {
    // The default of 1 makes a missing answer reply "FAILED". Only 0 replies "OK". Unlike the
    // other callbacks, this marks the call done even without data.
    int32_t result = 1;
    if (count >= 1 && data)
        std::memcpy(&result, data, sizeof result);
    cgi_writeback_webserver(CGI_REPLY_TEXT, result == 0 ? "OK" : "FAILED");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Three integers {chnid, a, b} as JSON under the given keys.
int triple_reply(int count, const void *data, const char *k1, const char *k2) {
    // The data is read as three int32_t values: chnid and then the two named keys.
    if (count < 1 || !data)
        return -1;
    int32_t v[3];
    std::memcpy(v, data, sizeof v);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "chnid", v[0]);
    json_add_int(o.get(), k1, v[1]);
    json_add_int(o.get(), k2, v[2]);
    cgi_reply_json(o.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

} // namespace

int on_get_anpr_settings(const char *body) { return ask_channel(body, REQUEST_GET_ANPR_SETTINGS); }
int on_get_anpr_support_anpr(const char *body) { return ask_channel(body, REQUEST_GET_ANPR_SUPPORT); }
int on_get_ipc_zoom_state(const char *body) { return ask_channel(body, REQUEST_GET_IPC_ZOOM_STATE); }
int on_get_ipc_anpr_wildcards(const char *body) { return ask_channel(body, REQUEST_GET_IPC_ANPR_WILDCARDS); }

int on_get_anpr_settings_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    auto s = std::make_unique<anpr_settings>();
    std::memcpy(s.get(), data, sizeof *s);
    // During the password read, only the camera's password is copied into the waiting record, and
    // no reply is written.
    if (anpr_settings *into = g_password_read.load(std::memory_order_acquire)) {
        std::memcpy(into->post_http_password, s->post_http_password, sizeof into->post_http_password);
        // The terminator is forced because the copied field may lack one.
        into->post_http_password[sizeof into->post_http_password - 1] = '\0';
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    json_ptr o(json_object_new_object());
    json_object *j = o.get();
    for (const IntKey &k : kHead)
        json_add_int(j, k.key, int_at(*s, k.offset));
    json_object_object_add(j, "post_http_user", json_field_text(s->post_http_user));
    // The camera's password is write-only.
    json_add_text(j, "post_http_password", "");
    json_object_object_add(j, "post_http_url", json_field_text(s->post_http_url));
    for (const IntKey &k : kNight)
        json_add_int(j, k.key, int_at(*s, k.offset));
    json_object *regions = json_object_new_array();
    for (const auto &r : s->region)
        json_object_array_add(regions, json_field_text(r));
    json_object_object_add(j, "region", regions);
    json_object_object_add(j, "cur_area", json_field_text(s->cur_area));
    json_add_int(j, "in_night_mode", s->in_night_mode);
    json_object *roi = json_object_new_array();
    for (const anpr_area &a : s->roi)
        json_object_array_add(roi, area_json(a, "endY"));
    json_object_object_add(j, "roi", roi);
    json_object *presets = json_object_new_array();
    // Each preset is itself an array of areas, so "preset" is emitted as an array of arrays.
    for (const auto &group : s->preset) {
        json_object *g = json_object_new_array();
        for (const anpr_area &a : group)
            json_object_array_add(g, area_json(a, "endy"));
        json_object_array_add(presets, g);
    }
    json_object_object_add(j, "preset", presets);
    for (const IntKey &k : kTail)
        json_add_int(j, k.key, int_at(*s, k.offset));
    // Polygons are listed only when jsonSupport is nonzero and on_cgi_is_kx_lpr accepts aitype.
    if (s->jsonSupport != 0 && on_cgi_is_kx_lpr(s->aitype) == 1) {
        json_object *polys = json_object_new_array();
        for (const anpr_polygon &p : s->normalPolygons) {
            json_object *e = json_object_new_object();
            json_object_object_add(e, "name", json_field_text(p.name));
            json_object_object_add(e, "polygonX", json_field_text(p.polygonX));
            json_object_object_add(e, "polygonY", json_field_text(p.polygonY));
            json_object_array_add(polys, e);
        }
        json_object_object_add(j, "normalPolygons", polys);
    }
    cgi_reply_json(j);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_set_anpr_settings_cb(int count, const void *data) { return anpr_result_reply(count, data); }
int on_set_ipc_anpr_wildcards_cb(int count, const void *data) { return anpr_result_reply(count, data); }
int on_get_anpr_support_anpr_cb(int count, const void *data) {
    return triple_reply(count, data, "vca_support", "vca_version");
}
int on_get_ipc_zoom_state_cb(int count, const void *data) { return triple_reply(count, data, "state", "zoomNumber"); }

// Every one of the ANPR_WILDCARDS entries is emitted, including empty ones.
int on_get_ipc_anpr_wildcards_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    anpr_wildcards w;
    std::memcpy(&w, data, sizeof w);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "chnid", w.chnid);
    json_add_int(o.get(), "filter", w.filter);
    json_add_int(o.get(), "maxPlateCharNum", w.maxPlateCharNum);
    json_object *list = json_object_new_array();
    for (size_t i = 0; i < ANPR_WILDCARDS; i++) {
        json_object *e = json_object_new_object();
        json_add_int(e, "enable", w.enable[i]);
        json_add_int(e, "cr_count", w.cr_count[i]);
        json_object_object_add(e, "format", json_field_text(w.format[i]));
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "wildcards", list);
    cgi_reply_json(o.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// The request is sent without waiting, and no reply is written. The result is -1 for a null object
// or a refused channel, in which case nothing is sent.
int set_ipc_anpr_wildcards_by_json(json_object *object) {
    anpr_wildcards w;
    if (!wildcards_from(object, w))
        return -1;
    cgi_start_ipc(on_video_ipc_callback, REQUEST_SET_IPC_ANPR_WILDCARDS, sizeof w, &w, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return 0;
}

int on_set_ipc_anpr_wildcards(const char *body) {
    json_ptr o = json_parse_body(body);
    anpr_wildcards w;
    if (!o || !wildcards_from(o.get(), w))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The parse tree is freed before the wait, since only w is needed from here on.
    o.reset();
    ask_wait(REQUEST_SET_IPC_ANPR_WILDCARDS, &w, sizeof w);
    return 0;
}

int on_set_anpr_settings(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_object *j = o.get();
    const int c = json_key_or(j, "chnid", 0);
    if (c < 0 || c >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    auto s = std::make_unique<anpr_settings>();
    // Everything starts at zero, so any field missing from the body is sent as 0 or empty.
    std::memset(s.get(), 0, sizeof *s);
    s->chnid = c;
    copy_member_text(s->post_http_password, j, "post_http_password");
    // With no password in the body, the settings are read from the camera first, and only that
    // read's password is kept in s.
    if (!s->post_http_password[0]) {
        // Keep the camera's password: ask for its settings first.
        const int32_t ch = c;
        // The pointer is published before the request, so the callback fills s instead of
        // replying. It is cleared after the stop, so later answers reply normally.
        g_password_read.store(s.get(), std::memory_order_release);
        cgi_start_ipc(on_video_ipc_callback, REQUEST_GET_ANPR_SETTINGS, sizeof ch, &ch, 0);
        const bool answered = g_callback_done.load(std::memory_order_acquire) != 0;
        cgi_stop_ipc();
        g_password_read.store(nullptr, std::memory_order_release);
        if (!answered)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }

    // The actions of the channel's plate recognition as a whole (mode -1),
    // read, changed and written in one store transaction.
    if (json_object *dialog = json_member(j, "dialog"); dialog && edit_anpr_event(VODAVED_DB, c, -1, [&](anpr_event &e) {
            // A negative change count makes the lambda return -1. A nonzero result from
            // edit_anpr_event ends the handler with the JSON error before any setting is sent.
            return save_anpr_dialog_data(dialog, &e, -1, c) < 0 ? -1 : 0;
        }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The wildcards are sent before the settings, without waiting. A missing or refused
    // "formatData" sends nothing and does not stop the handler.
    set_ipc_anpr_wildcards_by_json(json_member(j, "formatData"));

    for (std::span<const IntKey> table : {std::span<const IntKey>(kHead), std::span<const IntKey>(kNight),
                                          std::span<const IntKey>(kTail)})
        for (const IntKey &k : table)
            if (!reply_only(k))
                int_at(*s, k.offset) = json_int_or(j, k.key, 0);
    copy_member_text(s->post_http_user, j, "post_http_user");
    copy_member_text(s->post_http_url, j, "post_http_url");
    copy_member_text(s->cur_area, j, "cur_area");
    json_object *regions = json_member(j, "region");
    for (size_t i = 0; i < ANPR_REGIONS; i++)
        nvr_copy_text(s->region[i], sizeof s->region[i], json_text_or_empty(json_array_at(regions, i)));
    json_object *roi = json_member(j, "roi");
    for (size_t i = 0; i < ANPR_AREAS; i++)
        area_from(s->roi[i], json_array_at(roi, i));
    json_object *presets = json_member(j, "preset");
    // Presets are read as an ANPR_AREAS by ANPR_AREAS grid. Missing rows or entries leave zero
    // areas.
    for (size_t i = 0; i < ANPR_AREAS; i++)
        for (size_t k = 0; k < ANPR_AREAS; k++)
            area_from(s->preset[i][k], json_array_at(json_array_at(presets, i), k));
    json_object *polys = json_member(j, "normalPolygons");
    // Polygons are taken only under the same condition under which they are shown. Missing entries
    // are skipped.
    if (s->jsonSupport != 0 && on_cgi_is_kx_lpr(s->aitype) == 1 && polys)
        for (size_t i = 0; i < ANPR_AREAS; i++) {
            json_object *p = json_array_at(polys, i);
            if (!p)
                continue;
            copy_member_text(s->normalPolygons[i].name, p, "name");
            copy_member_text(s->normalPolygons[i].polygonX, p, "polygonX");
            copy_member_text(s->normalPolygons[i].polygonY, p, "polygonY");
        }
    o.reset();
    // The finished settings are sent, and the handler waits for the answer as the getters do.
    ask_wait(REQUEST_SET_ANPR_SETTINGS, s.get(), int(sizeof *s));
    return 0;
}

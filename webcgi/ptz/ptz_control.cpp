// Preset calls, zoom, PTZ control commands, the LED status and the PTZ
// basic settings of a camera: all done by the core service, nothing stored.
#include "ptz_module.h"
#include "ptz_records.h"

#include "json_ptr.h"

#include <cstdio>
#include <cstring>

namespace {
// Each reply comes back under its request code + 5000 (1270 as 6270, 3361 as 8361), and the
// module's reply table maps it to a builder below; 1266 and 1267 are sent without waiting and have
// no builder.
#define REQUEST_PTZ_PRESET_CALL 1266
#define REQUEST_PTZ_ZOOM 1267
#define REQUEST_GET_PTZ_BASIC 1270
#define REQUEST_SET_PTZ_BASIC 1271
#define REQUEST_PTZ_CONTROL 3361
#define REQUEST_GET_LED_STATUS 3363

// A pointer to member lets one table drive both the request fill and the reply build of ptz_basic.
struct BasicField {
    const char *key;
    int32_t ptz_basic::*field;
};

// The basic settings in record order; "/5012" sets them from "chnId" on.
const BasicField basic_fields[] = {
    {"status", &ptz_basic::status},
    {"chnId", &ptz_basic::chnId},
    {"zoomStatus", &ptz_basic::zoomStatus},
    {"panTiltStatus", &ptz_basic::panTiltStatus},
    {"presetStatus", &ptz_basic::presetStatus},
    {"patrolStatus", &ptz_basic::patrolStatus},
    {"patternStatus", &ptz_basic::patternStatus},
    {"autoScanStatus", &ptz_basic::autoScanStatus},
    {"presetFreezing", &ptz_basic::presetFreezing},
    {"presetSpeed", &ptz_basic::presetSpeed},
    {"manualSpeed", &ptz_basic::manualSpeed},
    {"patrolRecovering", &ptz_basic::patrolRecovering},
    {"patrolRecoveryTime", &ptz_basic::patrolRecoveryTime},
    {"focusMode", &ptz_basic::focusMode},
    {"minFocusDistance", &ptz_basic::minFocusDistance},
    {"resumeTime", &ptz_basic::resumeTime},
    {"fanWorkingMode", &ptz_basic::fanWorkingMode},
};
// 17 rows for the 17 int32 fields that come before channelMask at offset 68 (17 × 4).
static_assert(sizeof(basic_fields) / sizeof(basic_fields[0]) == 17);

// The JSON routes answer a body that is not JSON or a channel outside 0..63
// with the error reply and send nothing.
json_ptr json_body_on_channel(const char *body, const char *key, int32_t &channel) {
    json_ptr o = json_parse_body(body);
    // ptz_channel runs only on a parsed object; an out-of-range channel is still written to
    // `channel` before the error reply.
    if (!o || !ptz_channel(o.get(), key, channel)) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
        return nullptr;
    }
    return o;
}

int reply_json_int(const char *key, int32_t value) {
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), key, value);
    return cgi_reply_json(reply.get());
}
} // namespace

// Unlike the JSON routes, a bad body or channel returns -1 with no reply written; a good one gets
// "OK" at once, because the call is sent without waiting for the core service.
int on_set_ptz_preset_call(const char *body) {
    json_ptr o = json_parse_body(body);
    ptz_preset_call call;
    memset(&call, 0, sizeof call);
    if (!o || !ptz_channel(o.get(), "channelId", call.channel))
        return -1;
    call.action = json_int_or(o.get(), "action", 0);
    ptz_send(REQUEST_PTZ_PRESET_CALL, &call, int(sizeof call));
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    ptz_log(PTZ_LOG_CONTROL, call.channel);
    return 0;
}

// The channel is read from "camId"; "Zoom" and "ZoomSpeed" default to 0 when absent.
int on_set_ptz_zomm(const char *body) {
    json_ptr o = json_parse_body(body);
    ptz_zoom zoom;
    memset(&zoom, 0, sizeof zoom);
    if (!o || !ptz_channel(o.get(), "camId", zoom.camera))
        return -1;
    zoom.zoom = json_int_or(o.get(), "Zoom", 0);
    zoom.zoom_speed = json_int_or(o.get(), "ZoomSpeed", 0);
    ptz_send(REQUEST_PTZ_ZOOM, &zoom, int(sizeof zoom));
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    ptz_log(PTZ_LOG_CONTROL, zoom.camera);
    return 0;
}

int on_cgi_set_ptz_control(const char *body) {
    ptz_control c;
    memset(&c, 0, sizeof c);
    json_ptr o = json_body_on_channel(body, "chnid", c.channel);
    if (!o)
        return -1;
    c.command = json_int_or(o.get(), "ptzCmd", 0);
    // The reply is written by on_cgi_set_ptz_control_cb, or as the JSON error if no builder
    // answers; the log entry is written either way.
    ptz_request(REQUEST_PTZ_CONTROL, &c, int(sizeof c), CGI_REPLY_JSON);
    ptz_log(PTZ_LOG_SETTING, c.channel);
    return 0;
}

int on_cgi_get_led_status(const char *body) {
    int32_t chn = 0;
    if (!json_body_on_channel(body, "chnid", chn))
        return -1;
    // The payload is the channel alone, 4 bytes.
    ptz_request(REQUEST_GET_LED_STATUS, &chn, int(sizeof chn), CGI_REPLY_JSON);
    return 0;
}

int on_cgi_get_ptz_basic(const char *body) {
    int32_t chn = 0;
    if (!json_body_on_channel(body, "chnId", chn))
        return -1;
    ptz_request(REQUEST_GET_PTZ_BASIC, &chn, int(sizeof chn), CGI_REPLY_JSON);
    return 0;
}

int on_cgi_set_ptz_basic(const char *body) {
    ptz_basic b;
    memset(&b, 0, sizeof b);
    json_ptr o = json_body_on_channel(body, "chnId", b.chnId);
    if (!o)
        return -1;
    // status is reply only and chnId is already set by the channel check, so only the 15 keys from
    // "zoomStatus" on are read, and each absent key gives 0.
    for (const auto &f : basic_fields)
        if (f.field != &ptz_basic::status && f.field != &ptz_basic::chnId)
            b.*f.field = json_int_or(o.get(), f.key, 0);
    json_get_text(o.get(), "channelMask", b.channelMask, sizeof b.channelMask); // absent: the empty text
    ptz_request(REQUEST_SET_PTZ_BASIC, &b, int(sizeof b), CGI_REPLY_JSON);
    return 0;
}

int on_cgi_set_ptz_control_cb(int count, const void *data) {
    int32_t res = 0;
    if (count < 1 || !data)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    else {
        // memcpy rather than a cast, since reply data carries no alignment promise; count >= 1
        // means at least 4 bytes.
        memcpy(&res, data, sizeof res);
        reply_json_int("res", res);
    }
    // Set on the error branch too, so ptz_request sees an answer and does not write a second error
    // reply.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_get_led_status_cb(int count, const void *data) {
    if (count < 1 || !data) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
    } else {
        ptz_led_status s;
        // The reply table's record size for 8363 is 8, so count >= 1 guarantees the 8 bytes copied
        // here.
        memcpy(&s, data, sizeof s);
        json_ptr reply(json_object_new_object());
        json_add_int(reply.get(), "chnid", s.channel);
        json_add_int(reply.get(), "status", s.status);
        cgi_reply_json(reply.get());
    }
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_get_ptz_basic_cb(int count, const void *data) {
    // A short reply returns without writing anything or setting the done flag, which leaves
    // ptz_request to write the JSON error reply.
    if (count < 1 || !data)
        return -1;
    ptz_basic b;
    memcpy(&b, data, sizeof b);
    json_ptr reply(json_object_new_object());
    for (const auto &f : basic_fields)
        json_add_int(reply.get(), f.key, b.*f.field);
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_set_ptz_basic_cb(int count, const void *data) { return on_cgi_common_json_cb(count, data); }

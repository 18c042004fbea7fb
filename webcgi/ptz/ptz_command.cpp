// Live PTZ commands, presets, the camera's PTZ speed and the PTZ support
// question.
#include "ptz_module.h"
#include "ptz_records.h"

#include "json_ptr.h"
#include "shared_records.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
#define REQUEST_PTZ_COMMAND 1251
#define REQUEST_PTZ_PRESET 1253
#define REQUEST_PTZ_SUPPORT 1262
#define REQUEST_SET_IPC_COMMON_PARAM 3226

// Passed as get_param_int's default; max_cameras then clamps whatever it returns to
// 0..MAX_CHANNELS.
constexpr int kDefaultMaxCameras = 32;

// The channel limit of the live routes: the "max_cameras" setting, held to
// the recorder's 64 channels.
int max_cameras() { return std::clamp(get_param_int(VODAVED_DB, "max_cameras", kDefaultMaxCameras), 0, MAX_CHANNELS); }

// Reads the limit on every call; true only for an integer channelId in [0, limit): with a limit of
// 32, channel 31 passes and 32 fails.
bool channel_below_max(json_object *o) {
    int32_t ch = 0;
    return json_get_int(o, "channelId", ch) && ch >= 0 && ch < max_cameras();
}

// A missing or non-integer key fails just as a negative value does.
bool not_negative(json_object *o, const char *key) {
    int32_t v = 0;
    return json_get_int(o, key, v) && v >= 0;
}

// The camera's own speed scale starts at 0 and its slowest setting is 1.
int camera_speed_value(int v) { return v > 0 ? v - 1 : 1; }

// The memset leaves every unset field and byte zero; each snprintf cuts its text to its field and
// always terminates it.
ipc_common_param camera_param(int channel, const char *key, const char *value) {
    ipc_common_param p;
    memset(&p, 0, sizeof p);
    p.id = channel;
    snprintf(p.httpname, sizeof p.httpname, "%s", "vsetting.html");
    snprintf(p.key, sizeof p.key, "%s", key);
    snprintf(p.value, sizeof p.value, "%s", value);
    return p;
}

// The speed is sent shifted by camera_speed_value: 5 becomes "4", 1 becomes "0", and 0 or less
// becomes "1".
bool set_camera_speed(int channel, int speed) {
    char value[16];
    snprintf(value, sizeof value, "%d", camera_speed_value(speed));
    ipc_common_param p = camera_param(channel, "ptzspeed", value);
    return ptz_request(REQUEST_SET_IPC_COMMON_PARAM, &p, int(sizeof p), CGI_REPLY_TEXT);
}

// The keys every command carries; the preset field is the caller's.
ptz_command command_from(json_object *o) {
    // Absent keys read as 0; c.preset and c.name stay zeroed from the memset.
    ptz_command c;
    memset(&c, 0, sizeof c);
    c.channel = json_key_or(o, "channelId", 0);
    c.action = json_int_or(o, "action", 0);
    c.pan_speed = json_int_or(o, "panSpeed", 0);
    c.tilt_speed = json_int_or(o, "tiltSpeed", 0);
    c.zoom_speed = json_int_or(o, "zoomSpeed", 0);
    c.focus_speed = json_int_or(o, "focusSpeed", 0);
    c.fisheye_type = json_int_or(o, "fisheyeType", 0);
    c.stream = json_key_or(o, "streamId", 0);
    return c;
}
} // namespace

// Only the channel and action are checked; speeds may be anything here, unlike in a preset
// request.
int check_ptz_cmd_info(json_object *o) { return channel_below_max(o) && not_negative(o, "action") ? 0 : -1; }

// Unlike a plain command, a preset request fails when any of these five keys is missing or
// negative.
int check_preset_info(json_object *o) {
    if (!channel_below_max(o) || !json_int_in(o, "presetId", 0, PTZ_PRESET_MAX))
        return -1;
    for (const char *key : {"action", "panSpeed", "tiltSpeed", "zoomSpeed", "focusSpeed"})
        if (!not_negative(o, key))
            return -1;
    return 0;
}

int on_send_ptz_cmd(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ptz_cmd_info(o.get()) != 0)
        return -1;
    ptz_command c = command_from(o.get());
    // A streamId that json_key_or answers with kNoKey refuses the command before anything is sent.
    if (c.stream == kNoKey)
        return -1;
    ptz_send(REQUEST_PTZ_COMMAND, &c, int(sizeof c));
    // The auto-focus switch with isAutoFocus 1 is followed by a second command, the same in every
    // field but its action.
    if (c.action == PTZ_ACTION_AUTO_FOCUS_SWITCH && json_int_or(o.get(), "isAutoFocus", 0) == 1) {
        c.action = PTZ_ACTION_AUTO_FOCUS;
        ptz_send(REQUEST_PTZ_COMMAND, &c, int(sizeof c));
    }
    // Each command also sets the camera speed from panSpeed, whatever its action; that request's
    // result is ignored and the handler still returns 0.
    set_camera_speed(c.channel, json_int_or(o.get(), "panSpeed", 0));
    ptz_log(PTZ_LOG_CONTROL, c.channel);
    return 0;
}

int on_preset_op(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_preset_info(o.get()) != 0)
        return -1;
    ptz_command c = command_from(o.get());
    if (c.stream == kNoKey)
        return -1;
    c.preset = json_key_or(o.get(), "presetId", 0);
    // Sized for the longer fisheye name: c.name keeps at most PTZ_PRESET_NAME_CHARS of it, while
    // the fisheye value below carries it whole.
    char name[PTZ_FISH_NAME_CHARS + 1] = "";
    bool naming = c.action == PTZ_ACTION_SET_PRESET_NAME;
    if (naming) {
        json_get_text(o.get(), "name", name, sizeof name); // absent: the empty name
        nvr_copy_text(c.name, PTZ_PRESET_NAME_CHARS + 1, name);
    }
    ptz_send(REQUEST_PTZ_PRESET, &c, int(sizeof c));
    // Naming a fisheye preset also sends "stream:preset:name" to the camera, e.g. "0:3:door", and
    // that request answers the client; otherwise "OK" is written here.
    if (naming && c.fisheye_type == 1) {
        char value[IPC_PARAM_TEXT];
        snprintf(value, sizeof value, "%d:%d:%s", c.stream, c.preset, name);
        ipc_common_param p = camera_param(c.channel, "ipncptz=setfishpreset", value);
        ptz_request(REQUEST_SET_IPC_COMMON_PARAM, &p, int(sizeof p), CGI_REPLY_TEXT);
    } else {
        cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    }
    ptz_log(PTZ_LOG_SETTING, c.channel);
    return 0;
}

int on_set_ipc_speed(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t chn = 0;
    if (!o || !ptz_channel(o.get(), "chn", chn))
        return -1;
    // An absent "Speed" reads as 0, which reaches the camera as 1.
    set_camera_speed(chn, json_int_or(o.get(), "Speed", 0));
    ptz_log(PTZ_LOG_SETTING, chn);
    return 0;
}

int on_get_ptzsupport_info(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t cam = 0;
    if (!o || !ptz_channel(o.get(), "camId", cam))
        return -1;
    ptz_request(REQUEST_PTZ_SUPPORT, &cam, int(sizeof cam), CGI_REPLY_TEXT);
    return 0;
}

// The camera's answer to a web parameter is not read: any whole answer is
// "OK". An answer shorter than its int is no acknowledgement.
int on_set_ipc_common_cb(int count, const void *) {
    // The done flag is stored with release ordering after the reply, so a thread that reads it
    // with acquire ordering sees the reply already written.
    cgi_writeback_webserver(CGI_REPLY_TEXT, count < 1 ? CGI_ERROR_TEXT : "OK");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_ip_ptzsupport_cb(int count, const void *data) {
    // Returns -1 with no reply written and the done flag left unset.
    if (count < 1 || !data)
        return -1;
    int32_t v;
    memcpy(&v, data, sizeof v);
    // Only -1 is passed on as such; any other value answers "0".
    cgi_writeback_webserver(CGI_REPLY_TEXT, v == -1 ? "-1" : "0");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

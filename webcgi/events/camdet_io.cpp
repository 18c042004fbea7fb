// A camera's own alarm input and audio-level alarm (trigger targets stored
// here, detection parameters relayed to the camera) and its motion map.
#include "camdet.h"
#include "event_kinds.h"
#include "json_ptr.h"
#include "log_record.h"
#include "video_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "event_action_saver.h"

#include <cstdlib>
#include <cstring>

namespace {

// The body is the bare channel number, 0..63, and nothing else.
int bare_channel(const char *body) {
    // Returns -1 when body_number refuses the body or the number is out of range. For example,
    // "70" gives -1 and "5" gives 5.
    int v = -1;
    return body_number(body, v) && v >= 0 && v < MAX_CHANNELS ? v : -1;
}

// Sends the channel as a 4-byte int32 and waits the same way as camdet_send_and_wait. An error of
// error_kind is written only when no builder set g_callback_done.
int ask_channel(int code, int32_t channel, int error_kind) {
    cgi_start_ipc(on_video_ipc_callback, code, sizeof channel, &channel, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(error_kind);
    cgi_stop_ipc();
    return 0;
}

// A bad body returns -1 with no reply, while a valid channel is asked with JSON as its error kind.
int get_by_bare_channel(const char *body, int code) {
    const int ch = bare_channel(body);
    if (ch < 0)
        return -1;
    return ask_channel(code, ch, CGI_REPLY_JSON);
}

void log_camera_event(int channel, int parameter) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = 204;
    entry.parameter = parameter;
    // The log's channel is 1-based: camera 0 is logged as 1.
    entry.chanNo = channel + 1;
    event_notice(on_video_ipc_callback, REQUEST_WRITE_LOG, &entry, sizeof entry);
}

// Returns false when the key is absent or negative. On a negative value, out still holds what was
// read.
bool present_not_negative(json_object *o, const char *key, int32_t &out) {
    return json_get_int(o, key, out) && out >= 0;
}

// The fields both setters share: "camId" 0..63, "enable" 0/1, "type" not
// negative, "triActions" and "triChannels" present.
bool read_common(json_object *o, cameraio &rec, int32_t &type) {
    // Zeroing first makes tri_channels_mask start empty and leaves the bytes after the text's
    // terminator at 0 in the stored row.
    std::memset(&rec, 0, sizeof rec);
    // Every field is checked before any is copied, so a refused body leaves rec all zero. "type"
    // goes to the caller's variable because cameraio has no type field.
    if (!json_int_in(o, "camId", 0, MAX_CHANNELS - 1) || !json_int_in(o, "enable", 0, 1) ||
        !present_not_negative(o, "type", type) || !json_get_int(o, "triActions", rec.triActions) ||
        !json_get_text(o, "triChannels", rec.triChannels, sizeof rec.triChannels))
        return false;
    rec.camId = json_key_or(o, "camId", 0);
    rec.enable = json_int_or(o, "enable", 0);
    // Scans at most 32 characters, stopping at the first NUL, and sets bit i for each '1'. For
    // example, "1010" gives bits 0 and 2, a mask of 5. Characters past the 32nd do not enter the
    // mask.
    for (int i = 0; i < 32 && rec.triChannels[i]; ++i)
        if (rec.triChannels[i] == '1')
            rec.tri_channels_mask |= uint32_t(1) << i;
    return true;
}

} // namespace

int on_get_cameraio(const char *body) { return get_by_bare_channel(body, REQUEST_GET_IPC_CAMERAIO); }

int on_get_volumedetect(const char *body) { return get_by_bare_channel(body, REQUEST_GET_IPC_VOLUMEDETECT); }

// The row is stored first, and only then is the camera told and the change logged. A refused store
// answers a text error before any notice is sent.
int on_set_cameraio(const char *body) {
    json_ptr o = json_parse_body(body);
    cameraio rec;
    int32_t type = 0;
    if (!o || !read_common(o.get(), rec, type))
        return -1;
    if (write_cameraio(VODAVED_DB, &rec) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const cameraio_notice n{rec.camId, rec.enable, type};
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_CAMERAIO, &n, sizeof n);
    log_camera_event(rec.camId, CAMERAIO_LOG_PARAMETER);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_volumedetect(const char *body) {
    json_ptr o = json_parse_body(body);
    volumedetect rec;
    // n{} zeroes the notice so read_common can write "type" straight into it.
    volumedetect_notice n{};
    if (!o || !read_common(o.get(), rec, n.type))
        return -1;
    json_object *j = o.get();
    // All five parameters must be present and not negative. They are checked before the row is
    // written, so a refused body changes nothing.
    if (!present_not_negative(j, "volume", n.volume) || !present_not_negative(j, "duration", n.duration) ||
        !present_not_negative(j, "onEvent", n.onEvent) || !present_not_negative(j, "offEvent", n.offEvent) ||
        !present_not_negative(j, "ongoingEvent", n.ongoingEvent))
        return -1;
    // The stored row holds only the trigger targets. Volume, duration and the three event values
    // reach the camera only through the notice.
    if (write_volumedetect(VODAVED_DB, &rec) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    n.camId = rec.camId;
    n.enable = rec.enable;
    event_notice(on_video_ipc_callback, REQUEST_SET_IPC_VOLUMEDETECT, &n, sizeof n);
    log_camera_event(rec.camId, VOLUMEDETECT_LOG_PARAMETER);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_motion_map(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || !json_int_in(o.get(), "id", 0, MAX_CHANNELS - 1))
        return -1;
    // Unlike the two readers above, a motion map that gets no answer is reported as a text error.
    return ask_channel(REQUEST_GET_IPC_MOTION_MAP, json_key_or(o.get(), "id", 0), CGI_REPLY_TEXT);
}

// Builds the camera-input reply from the 92-byte record; its reserved words are not reported.
int on_get_cameraio_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    ipc_cameraio_info rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "camId", rec.camId);
    json_add_int(r, "enable", rec.enable);
    json_add_int(r, "type", rec.type);
    json_add_int(r, "triActions", rec.triActions);
    json_object_object_add(r, "triChannels", json_field_text(rec.triChannels));
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_volumedetect_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    ipc_volumedetect_info rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "camId", rec.camId);
    json_add_int(r, "enable", rec.enable);
    json_add_int(r, "type", rec.type);
    json_add_int(r, "volume", rec.volume);
    json_add_int(r, "duration", rec.duration);
    json_add_int(r, "onEvent", rec.onEvent);
    json_add_int(r, "offEvent", rec.offEvent);
    json_add_int(r, "ongoingEvent", rec.ongoingEvent);
    json_add_int(r, "triActions", rec.triActions);
    json_object_object_add(r, "triChannels", json_field_text(rec.triChannels));
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_motion_map_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    ipc_motion_map_info rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_object_object_add(r, "map", json_field_text(rec.map));
    json_add_int(r, "sensitivity", rec.sensitivity);
    json_add_int(r, "result", rec.result);
    json_add_int(r, "enable", rec.enable);
    json_add_int(r, "modelType", rec.modelType);
    json_add_int(r, "fishdisplay", rec.fishdisplay);
    json_add_int(r, "fishtransfer", rec.fishtransfer);
    json_add_int(r, "fishinstall", rec.fishinstall);
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Small questions about one camera or all of them, about the recorder, and a
// command text relayed to the local display application. Nothing is stored.
#include "camera_common.h"
#include "camera_records.h"

#include <algorithm>

namespace {
// Routes whose body is {"chnid"}: a missing body, a parse failure or a
// channel outside 0..63 answers `bad` and sends nothing.
int ask_channel(const char *body, int code, int bad) {
    json_ptr o = json_parse_body(body);
    // An absent "chnid" reads as 0, so a body without it asks about channel 0.
    int32_t chnid = json_key_or(o.get(), "chnid", 0);
    if (!o || !camera_channel_ok(chnid))
        return cgi_error_to_webserver(bad);
    // Only the 4-byte channel travels with the request.
    return camera_ask(code, &chnid, sizeof chnid, CGI_REPLY_JSON);
}

// Converts one camera's address, model and firmware to JSON. The text members go through
// json_field_text, since they are fixed-size arrays.
json_object *model_info_json(const ipc_model_info &m) {
    json_object *o = json_object_new_object();
    json_add_int(o, "chnid", m.chnid);
    json_object_object_add(o, "ipaddr", json_field_text(m.ipaddr));
    json_object_object_add(o, "model", json_field_text(m.model));
    json_object_object_add(o, "fwversion", json_field_text(m.fwversion));
    return o;
}

// Answers with the first 32-bit value of the reply data under the given key.
int reply_int(const char *key, const void *data) {
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), key, reply_record<int32_t>(data));
    return camera_reply_json(reply.get());
}
} // namespace

// The Part passes "id" on unchecked; a channel outside 0..63 is refused here.
int on_web_get_ipc_model_type(const char *body) {
    // A body that fails to parse returns -1 without an error reply, while a bad id gets a text
    // error.
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // An absent "id" reads as 0.
    int32_t id = json_key_or(o.get(), "id", 0);
    if (!camera_channel_ok(id))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return camera_ask(REQUEST_GET_IPC_MODEL_TYPE, &id, sizeof id, CGI_REPLY_TEXT);
}

int on_web_get_ipc_model_type_cb(int count, const void *data) {
    // An empty reply or missing data returns -1 and no JSON is built.
    if (count < 1 || !data)
        return -1;
    return reply_int("type", data);
}

// The command is data for the core service; webcgi never runs it.
int on_web_sendto_qt_cmd(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // The whole QT_CMD_SIZE buffer (100 bytes) is sent, whatever the command's length.
    char cmd[QT_CMD_SIZE];
    body_text(cmd, o.get(), "cmd");
    return camera_ask(REQUEST_SEND_QT_CMD, cmd, sizeof cmd, CGI_REPLY_TEXT);
}

// The result text starts at byte 16 and ends at a NUL or the data's end.
int on_get_qt_cmd_result_cb(int count, const void *data) {
    // The reply's byte size, as opposed to count, bounds the result text.
    size_t bytes = camera_reply_bytes();
    // A reply shorter than 16 bytes has no room for a result and returns -1.
    if (count < 1 || !data || bytes < QT_CMD_RESULT_OFFSET)
        return -1;
    json_ptr reply(json_object_new_object());
    // The text is bounded by the bytes after the offset. For example, a 40-byte reply gives at
    // most 24 characters, taken from bytes 16..39.
    json_object_object_add(reply.get(), "result",
                           json_bounded_text(static_cast<const char *>(data) + QT_CMD_RESULT_OFFSET,
                                             bytes - QT_CMD_RESULT_OFFSET));
    return camera_reply_json(reply.get());
}

// The request carries no payload; the chip code comes back as the whole reply.
int on_web_get_chip_code(const char *) { return camera_ask(REQUEST_GET_CHIP_CODE, nullptr, 0, CGI_REPLY_TEXT); }

int on_get_get_chip_code_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    // The whole reply, bounded by its byte count, becomes "chip_code".
    json_object_object_add(reply.get(), "chip_code", json_bounded_text(data, camera_reply_bytes()));
    return camera_reply_json(reply.get());
}

int on_web_get_motion_status(const char *) {
    return camera_ask(REQUEST_GET_MOTION_STATUS, nullptr, 0, CGI_REPLY_TEXT);
}

// The 64-bit mask needs two 4-byte units.
int on_web_get_motion_status_cb(int count, const void *data) {
    if (count < 2 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    // The 64-bit motion mask goes out as the text form camera_mask_text produces.
    json_add_text(reply.get(), "Motion", camera_mask_text(reply_record<uint64_t>(data)).c_str());
    return camera_reply_json(reply.get());
}

int on_web_get_channels_model(const char *) {
    return camera_ask(REQUEST_GET_CHANNELS_MODEL, nullptr, 0, CGI_REPLY_JSON);
}

int on_web_get_channels_model_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // Builds one JSON element per channel, CAMERA_MAX_CHANNELS of them, taking record i for
    // channel position i.
    for (int i = 0; i < CAMERA_MAX_CHANNELS; ++i)
        json_object_array_add(list, model_info_json(reply_record<ipc_model_info>(data, i)));
    json_object_object_add(reply.get(), "IPC", list);
    return camera_reply_json(reply.get());
}

// Sends a text query for one channel. "mainType" and "subType" default to 0, and "time" is copied
// into the record's 64-byte field.
int on_cgi_query_ipc_text(const char *body) {
    json_ptr o = json_parse_body(body);
    ipc_text_query q{};
    q.chnid = json_key_or(o.get(), "chnid", 0);
    if (!o || !camera_channel_ok(q.chnid))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    q.mainType = json_int_or(o.get(), "mainType", 0);
    q.subType = json_int_or(o.get(), "subType", 0);
    body_text(q.time, o.get(), "time");
    // The whole 76-byte ipc_text_query is sent.
    return camera_ask(REQUEST_QUERY_IPC_TEXT, &q, sizeof q, CGI_REPLY_TEXT);
}

// The count is the data size in bytes: exactly those bytes are the reply.
int on_cgi_query_ipc_text_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_TEXT);
    // The text header and the raw bytes are written only when the reply can begin; stdout is
    // flushed before the reply ends.
    if (cgi_reply_begin()) {
        cgi_reply_write(CGI_HEADER_TEXT, strlen(CGI_HEADER_TEXT));
        cgi_reply_write(data, size_t(count));
        fflush(stdout);
        cgi_reply_end();
    }
    // The done flag is set with release ordering whether or not the reply was written. Writes made
    // before it are visible to a reader that loads the flag with acquire.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_get_ptz_support(const char *body) { return ask_channel(body, REQUEST_GET_PTZ_SUPPORT, CGI_REPLY_JSON); }

int on_cgi_get_ptz_support_cb(int count, const void *data) {
    // An empty reply answers a JSON error rather than -1.
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    return reply_int("res", data);
}

int on_cgi_get_ipc_type(const char *body) { return ask_channel(body, REQUEST_GET_IPC_TYPE, CGI_REPLY_JSON); }

int on_cgi_get_ipc_type_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    // The reply holds a single ipc_model_info, shown with the same keys as each element of the
    // channel list.
    json_ptr reply(model_info_json(reply_record<ipc_model_info>(data)));
    return camera_reply_json(reply.get());
}

int on_cgi_get_ipc_system_info(const char *body) {
    return ask_channel(body, REQUEST_GET_IPC_SYSTEM_INFO, CGI_REPLY_JSON);
}

int on_cgi_get_ipc_system_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    // Only the named members are read; the reserved blocks never reach the reply.
    const auto s = reply_record<ipc_system_info>(data);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "res", s.res);
    json_add_int(r, "audioSupport", s.audioSupport);
    json_add_int(r, "audioSupportMode", s.audioSupportMode);
    json_add_int(r, "audioLineInputSupport", s.audioLineInputSupport);
    json_add_int(r, "systemSpeakerSupport", s.systemSpeakerSupport);
    json_add_int(r, "systemManualSpeedSupport", s.systemManualSpeedSupport);
    json_add_int(r, "systemAutoTrackingSupport", s.systemAutoTrackingSupport);
    return camera_reply_json(r);
}

int on_cgi_get_ipc_custom_param(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ipc_custom_param_query q{};
    q.chnid = json_key_or(o.get(), "chnid", 0);
    if (!camera_channel_ok(q.chnid))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The url is copied into the 256-byte field of the query.
    body_text(q.url, o.get(), "url");
    return camera_ask(REQUEST_GET_IPC_CUSTOM_PARAM, &q, sizeof q, CGI_REPLY_JSON);
}

int on_cgi_get_ipc_custom_param_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    // The reply is copied out as one ipc_custom_param_result; "data" is bounded by its 512-byte
    // field.
    const auto c = reply_record<ipc_custom_param_result>(data);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "res", c.res);
    json_add_int(reply.get(), "chnid", c.chnid);
    json_object_object_add(reply.get(), "data", json_field_text(c.data));
    return camera_reply_json(reply.get());
}

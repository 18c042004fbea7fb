// Firmware upgrades of the recorder and its cameras, from an uploaded image
// or the online upgrade service. The images themselves are placed by the web
// server (uploads) or by the core service (online downloads).
#include "system_maintenance.h"
#include "system_module.h"
#include "system_store_records.h"

#include "cgi_form.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "store_records.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// The recorder image path. Local file checks map it through nvr_path, but the online download is
// given it unmapped as its target.
#define UPGRADE_NVR_IMAGE "/dev/shm/updateFM.bin"
#define REQUEST_UPGRADE_INIT 1721
#define REQUEST_CHECK_NVR_ONLINE_UPGRADE 1715
#define REQUEST_GET_ONLINE_UPGRADE 1716
#define REQUEST_DEL_IPC_ONLINE_UPGRADE 1717
#define REQUEST_UPGRADE_CAMERA 3350
#define REQUEST_STOP_UPGRADE_CAMERA 3351
#define REQUEST_CHECK_IPC_ONLINE_UPGRADE 3365
#define LOG_SUB_UPGRADE 203
#define LOG_SUB_RESTART 200
#define LOG_PARAM_SYSTEM 900
// The width of the channel bit mask sent by on_check_ipc_online_upgrade, and the number of records
// its reply builder reads.
#define UPGRADE_CHANNELS 64

namespace {
bool image_exists(const char *path) { return ::access(nvr_path(path).c_str(), F_OK) == 0; }

// Sends a request and waits; false after a time-out.
bool ask(int code, const void *payload, int size) {
    cgi_start_ipc(on_system_ipc_callback, code, size, payload, 0);
    cgi_stop_ipc();
    return g_callback_done.load() != 0;
}

// The reset flag of "<word> & <word>": 1 when the second word holds "reset".
int reset_flag(const char *body) {
    // Example: "up & reset" skips "up", the spaces and the '&', and finds "reset" in the second
    // word, giving 1. "up reset" has no '&' and gives 0.
    const char *p = body;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p != '&')
        return 0;
    ++p;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *end = p;
    while (*end && !std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // find matches anywhere in the word, so "noreset" also gives 1.
    return std::string(p, end).find("reset") != std::string::npos ? 1 : 0;
}

// Logs, upgrades and, on success, restarts. The result as the dispatcher
// left it: 1 success, 0 no reply, else the core service's code.
int upgrade_recorder(int32_t reset, const char *ok_reply, int kind) {
    // The upgrade is logged before the request, so it is logged even when the core service refuses
    // or does not answer.
    system_send_log(LOG_SUB_UPGRADE, LOG_PARAM_SYSTEM);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_UPGRADE_SYSTEM, sizeof reset, &reset, 0);
    cgi_stop_ipc();
    int result = g_callback_done.load();
    // Only 1, the dispatcher's form of a success code 0, sends the OK reply and restarts. The
    // reply goes out before the restart notice.
    if (result == 1) {
        cgi_writeback_webserver(kind, ok_reply);
        system_send_log(LOG_SUB_RESTART, LOG_PARAM_SYSTEM);
        system_notify(REQUEST_RESTART_DEVICE, nullptr, 0);
    }
    return result;
}

json_object *upgrade_info_json(const online_upgrade_info &u) {
    json_object *o = json_object_new_object();
    json_add_int(o, "state", u.state);
    json_add_int(o, "fileSize", u.fileSize);
    json_object_object_add(o, "softversion", json_field_text(u.softversion));
    json_object_object_add(o, "url", json_field_text(u.url));
    json_object_object_add(o, "description", json_field_text(u.description));
    return o;
}

int reply_res(int res) {
    char text[32];
    std::snprintf(text, sizeof text, "{\"res\":%d}", res);
    return cgi_writeback_webserver(CGI_REPLY_JSON, text);
}

int word_reply_cb(int count, const void *data) {
    // A reply shorter than one whole word does not set g_callback_done, so ask reports a time-out
    // and the caller writes the error.
    if (count < 1 || !data)
        return -1;
    int32_t v;
    std::memcpy(&v, data, sizeof v);
    reply_res(v);
    g_callback_done = 1;
    return 0;
}
} // namespace

int on_upgrade_system(const char *body) {
    if (!body)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    int result = upgrade_recorder(reset_flag(body), "OK", CGI_REPLY_TEXT);
    // Any other result goes out as its number in text, e.g. a core code -2 is written as "-2" and
    // no reply as "0".
    if (result != 1)
        cgi_writeback_webserver(CGI_REPLY_TEXT, std::to_string(result).c_str());
    return 0;
}

int on_clean_upgrade_files(const char *) {
    // A leftover image counts as failure: the reply stays "Error" as long as the file exists.
    return cgi_writeback_webserver(CGI_REPLY_TEXT, image_exists(UPGRADE_NVR_IMAGE) ? "Error" : "OK");
}

int on_cgi_upgrade_system_init(const char *) {
    system_notify(REQUEST_UPGRADE_INIT, nullptr, 0);
    // Half a second scaled by nvr_time_scale(); e.g. a scale of 2 waits 1,000,000 µs before the
    // reply.
    usleep(useconds_t(500000 * nvr_time_scale()));
    return reply_res(0);
}

int on_nvr_online_upgrade(const char *) {
    system_notify(REQUEST_UPGRADE_INIT, nullptr, 0);
    int result = upgrade_recorder(0, "{\"res\":0}", CGI_REPLY_JSON);
    // No reply is no success: the page would wait for a restart that never comes.
    if (result != 1)
        reply_res(result == 0 ? -1 : result);
    return 0;
}

int on_check_nvr_online_upgrade(const char *) {
    if (!ask(REQUEST_CHECK_NVR_ONLINE_UPGRADE, nullptr, 0))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return 0;
}

int on_check_nvr_online_upgrade_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    online_upgrade_info u;
    // Only the first record is used; count only shows that at least one whole 328-byte record
    // arrived.
    std::memcpy(&u, data, sizeof u);
    json_ptr o(upgrade_info_json(u));
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_get_online_upgrade(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int type = json_int_or(json.get(), "type", 0);
    if (type != 0 && type != 1)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The payload is a fixed 256 bytes: the url in bytes 0 to 127 and the target path in bytes 128
    // to 255, with both zero-padded by the initializer.
    char payload[256] = {};
    json_get_text(json.get(), "url", payload, 128);
    // Type 0 downloads to the recorder image path and type 1 to the camera upload path.
    std::snprintf(payload + 128, 128, "%s", type == 0 ? UPGRADE_NVR_IMAGE : CGI_UPLOAD_CAMERA_IMAGE);
    system_notify(REQUEST_UPGRADE_INIT, nullptr, 0);
    if (!ask(REQUEST_GET_ONLINE_UPGRADE, payload, sizeof payload))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return 0;
}

int on_get_online_upgrade_cb(int count, const void *data) { return word_reply_cb(count, data); }

int on_del_online_upgrade(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    switch (json_int_or(json.get(), "type", 0)) {
    case 0:
        // Type 0 is handled here by deleting the recorder image. The reply is res 0 whether or not
        // a file was there.
        if (image_exists(UPGRADE_NVR_IMAGE))
            ::unlink(nvr_path(UPGRADE_NVR_IMAGE).c_str());
        return reply_res(0);
    case 1:
        if (!ask(REQUEST_DEL_IPC_ONLINE_UPGRADE, nullptr, 0))
            cgi_error_to_webserver(CGI_REPLY_TEXT);
        return 0;
    default:
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
}

int on_del_online_upgrade_cb(int count, const void *data) { return word_reply_cb(count, data); }

int on_check_ipc_online_upgrade(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    char ch[65] = "";
    json_get_text(json.get(), "ch", ch, sizeof ch);
    uint64_t mask = 0;
    // Each character of "ch" is one channel, character i for channel i, and the first character
    // that is not '0' or '1' stops the scan. Example: "101x1" sets bits 0 and 2, giving mask 5.
    for (int i = 0; i < UPGRADE_CHANNELS && (ch[i] == '0' || ch[i] == '1'); ++i)
        if (ch[i] == '1')
            mask |= uint64_t(1) << i;
    // The mask is sent as 8 bytes in host byte order.
    if (!ask(REQUEST_CHECK_IPC_ONLINE_UPGRADE, &mask, sizeof mask))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return 0;
}

int on_check_ipc_online_upgrade_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr o(json_object_new_object());
    json_object *list = json_object_new_array();
    // A count of at least 1 means one whole record of 64 * 328 bytes, so all 64 reads stay inside
    // the reply.
    for (int i = 0; i < UPGRADE_CHANNELS; ++i) {
        online_upgrade_info u;
        std::memcpy(&u, static_cast<const char *>(data) + size_t(i) * sizeof u, sizeof u);
        json_object_array_add(list, upgrade_info_json(u));
    }
    json_object_object_add(o.get(), "check", list);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_upgrade_camera(const char *) {
    // Only reports whether an uploaded camera image is present; the upgrade itself is started by
    // on_start_upgrade_camera.
    return cgi_writeback_webserver(CGI_REPLY_TEXT, image_exists(CGI_UPLOAD_CAMERA_IMAGE) ? "OK" : "Error");
}

int on_start_upgrade_camera(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    char payload[264] = {};
    int32_t chnid = json_key_or(json.get(), "chnid", 0), reset = json_int_or(json.get(), "reset", 0);
    // A channel outside 0 to 63 is refused before any request is sent.
    if (chnid < 0 || chnid >= UPGRADE_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Layout: bytes 0 to 3 hold the channel, 4 to 7 the reset flag, and 8 to 263 the camera image
    // path.
    std::memcpy(payload, &chnid, 4);
    std::memcpy(payload + 4, &reset, 4);
    std::snprintf(payload + 8, 256, "%s", CGI_UPLOAD_CAMERA_IMAGE);
    if (!ask(REQUEST_UPGRADE_CAMERA, payload, sizeof payload))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return 0;
}

int on_start_upgrade_camera_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    camera_upgrade_result r;
    std::memcpy(&r, data, sizeof r);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "chnid", r.channel);
    json_add_int(o.get(), "status", r.status);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_stop_upgrade_camera(const char *) {
    ::unlink(nvr_path(CGI_UPLOAD_CAMERA_IMAGE).c_str());
    system_notify(REQUEST_STOP_UPGRADE_CAMERA, nullptr, 0);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

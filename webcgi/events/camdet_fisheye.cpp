// Fisheye cameras: their modes read and set, a camera checked by address and
// set up, and the notice of which privacy mask of a channel is being edited.
#include "camdet.h"
#include "json_ptr.h"
#include "video_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"

#include <cstring>

namespace {

// Copies the four text fields into their 64-byte arrays, passing each array's own size as the
// limit of its copy, and reads "port" with 0 as its fallback value.
void access_from(json_object *o, fisheye_access &a) {
    json_get_text(o, "ddns", a.ddns, sizeof a.ddns);
    json_get_text(o, "ipaddr", a.ipaddr, sizeof a.ipaddr);
    json_get_text(o, "username", a.username, sizeof a.username);
    json_get_text(o, "password", a.password, sizeof a.password);
    a.port = json_int_or(o, "port", 0);
}

// Reads the first four bytes of a builder's record as its result. memcpy is used because the
// untyped buffer need not be aligned for an int32_t.
int32_t result_of(const void *data) {
    int32_t r;
    std::memcpy(&r, data, sizeof r);
    return r;
}

} // namespace

// With count below 1 or no data it returns -1 and leaves g_callback_done alone, so the waiting
// sender writes its own error. If the reply object cannot be made, a JSON error is written
// instead, and the flag is still set so the sender does not add a second error.
int camdet_res_reply(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    if (!reply) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
    } else {
        json_add_int(reply.get(), "res", result_of(data));
        cgi_reply_json(reply.get());
    }
    // The release store pairs with the acquire load in camdet_send_and_wait, so a sender that sees
    // 1 also sees the reply already written.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// A builder run during cgi_start_ipc sets g_callback_done. If the flag is still 0 once the
// exchange returns, no builder answered and the error of error_kind is written. It returns 0
// either way.
int camdet_send_and_wait(int code, const void *payload, int size, int error_kind) {
    cgi_start_ipc(on_video_ipc_callback, code, size, payload, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(error_kind);
    cgi_stop_ipc();
    return 0;
}

int on_get_fisheye_info(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body that is not JSON, or an "id" outside 0..MAX_CHANNELS-1, returns -1 and writes nothing
    // to the webserver.
    if (!o || !json_int_in(o.get(), "id", 0, MAX_CHANNELS - 1))
        return -1;
    const int32_t ch = json_key_or(o.get(), "id", 0);
    return camdet_send_and_wait(REQUEST_GET_IPC_FISHEYE_INFO, &ch, sizeof ch, CGI_REPLY_TEXT);
}

// The channel is bounded here: the core would be asked about one that does not exist.
int on_cgi_set_fisheye_mode(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    fisheye_mode m{};
    m.chnid = json_key_or(j, "chnid", 0);
    if (m.chnid < 0 || m.chnid >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Mount, display and correction default to 0 when absent. result keeps the 0 set by m{}, which
    // is what a 3231 request carries.
    m.fishmount = json_int_or(j, "fishmount", 0);
    m.fishdisplay = json_int_or(j, "fishdisplay", 0);
    m.fishcorrect = json_int_or(j, "fishcorrect", 0);
    return camdet_send_and_wait(REQUEST_SET_IPC_FISHEYE_MODE, &m, sizeof m, CGI_REPLY_JSON);
}

int on_cgi_check_fisheye_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    fisheye_access a{};
    access_from(o.get(), a);
    const int rc = camdet_send_and_wait(REQUEST_CHECK_FISHEYE_INFO, &a, sizeof a, CGI_REPLY_JSON);
    // Wipes the password from the stack copy after the exchange, whatever its outcome.
    // explicit_bzero is used so the clearing is not dropped as a dead store.
    explicit_bzero(a.password, sizeof a.password);
    return rc;
}

int on_cgi_set_fisheye_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    // f{} zeroes the record, so absent texts, the port and the three modes all go out as 0.
    fisheye_info f{};
    access_from(j, f.access);
    f.transfer = json_int_or(j, "transfer", 0);
    f.install = json_int_or(j, "install", 0);
    f.display = json_int_or(j, "display", 0);
    const int rc = camdet_send_and_wait(REQUEST_SET_FISHEYE_INFO, &f, sizeof f, CGI_REPLY_JSON);
    explicit_bzero(f.access.password, sizeof f.access.password);
    return rc;
}

int on_cgi_set_privacy_edit(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    privacy_edit p{};
    p.chnid = json_key_or(o.get(), "chnid", 0);
    if (p.chnid < 0 || p.chnid >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    p.maskid = json_key_or(o.get(), "maskid", 0);
    // Only a maskid equal to kNoKey is refused. Any other value, including a negative one, is
    // sent.
    if (p.maskid == kNoKey)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return camdet_send_and_wait(REQUEST_SET_PRIVACY_EDIT, &p, sizeof p, CGI_REPLY_JSON);
}

int on_get_fisheye_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    // Copies the 20-byte record out of the buffer before its fields are read.
    ipc_fisheye_info rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "chnid", rec.chnid);
    json_add_int(r, "result", rec.result);
    json_add_int(r, "fishmount", rec.fishmount);
    json_add_int(r, "fishdisplay", rec.fishdisplay);
    json_add_int(r, "fishcorrect", rec.fishcorrect);
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_set_fisheye_mode_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    // The answer is text, not JSON: result 0 gives "OK" and any other value, for example -1 or 2,
    // gives "FAILED".
    cgi_writeback_webserver(CGI_REPLY_TEXT, result_of(data) == 0 ? "OK" : "FAILED");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_check_fisheye_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    fisheye_support s;
    std::memcpy(&s, data, sizeof s);
    json_ptr reply(json_object_new_object());
    if (!reply) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
    } else {
        json_object *r = reply.get();
        // Only a support value of exactly 1 is reported as 1. Values such as 2 or -1 become 0.
        json_add_int(r, "support", s.support == 1 ? 1 : 0);
        json_add_int(r, "transfer", s.transfer);
        json_add_int(r, "install", s.install);
        json_add_int(r, "display", s.display);
        json_add_int(r, "streamCnt", s.streamCnt);
        cgi_reply_json(r);
    }
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Both setters answer {"res": n} through camdet_res_reply, n being the first word of the record.
int on_cgi_set_fisheye_info_cb(int count, const void *data) { return camdet_res_reply(count, data); }
int on_cgi_set_privacy_edit_cb(int count, const void *data) { return camdet_res_reply(count, data); }

// Camera firmware upgrade: start from the uploaded image, progress, online
// upgrade from a URL, stop and acknowledge. The core service does the work.
#include "camera_common.h"
#include "camera_records.h"

#include <algorithm>
#include <cstdio>

namespace {
// "fileSize" as the body gives it (absent: 0); a size of another type, or
// beyond 32 bits, is refused rather than read as 0 or cut.
bool file_size_of(json_object *o, int32_t &size) {
    int n = 0;
    // A negative size is refused as well, so a body with "fileSize": -1 makes the caller answer
    // with the JSON error without sending anything.
    if (json_read_int(o, "fileSize", n) == JsonInt::wrong || n < 0)
        return false;
    size = n;
    return true;
}
} // namespace

int on_cgi_start_upgrade_ipc(const char *body) {
    json_ptr o = json_parse_body(body);
    ipc_upgrade_request r{};
    // When the body does not parse or its size is refused, the error reply goes out and the core
    // service is never asked.
    if (!o || !file_size_of(o.get(), r.fileSize))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    r.chnMask = camera_text_mask(o.get(), "chnMask");
    // The reset field carries the complement of the resetMask bits, so in the low bits a resetMask
    // of 0b101 becomes 0b010, and every channel named in resetMask ends up as a cleared bit.
    r.reset = int64_t(~camera_text_mask(o.get(), "resetMask"));
    // The answer arrives in on_cgi_start_upgrade_ipc_cb.
    return camera_ask(REQUEST_START_UPGRADE_IPC, &r, sizeof r, CGI_REPLY_JSON);
}

int on_cgi_start_upgrade_ipc_cb(int count, const void *data) { return camera_reply_res(count, data); }

int on_cgi_get_upgrade_ipc_status(const char *) {
    return camera_ask(REQUEST_GET_UPGRADE_IPC_STATUS, nullptr, 0, CGI_REPLY_JSON);
}

int on_cgi_get_upgrade_ipc_status_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_TEXT);
    // The record is taken only after the count and null checks, so a reply without a whole record
    // gets the text error instead.
    const auto s = reply_record<ipc_upgrade_status>(data);
    char text[2048];
    size_t n = 0;
    // snprintf returns the length it wanted, not what fit, so n is clamped to the last byte. Once
    // the buffer is full, each later append writes only the terminator and the text stays
    // terminated.
    auto append = [&](const char *format, auto... args) {
        if (n < sizeof text) {
            int w = snprintf(text + n, sizeof text - n, format, args...);
            if (w > 0)
                n = std::min(sizeof text - 1, n + size_t(w));
        }
    };
    // The mask is printed as signed 64 bits, so a mask with channel 63 set prints a negative
    // chnid.
    append("chnid=%lld\r\n", static_cast<long long>(int64_t(s.chnMask)));
    // There is one line per set bit, named by the bit's index; a mask of 0b101 gives status0 and
    // status2.
    for (int i = 0; i < 64; ++i)
        if (s.chnMask >> i & 1)
            append("status%d=%d\r\n", i, s.status[i]);
    append("chnMask=%s\r\n", camera_mask_text(s.chnMask).c_str());
    return camera_reply_text(text);
}

int on_cgi_ipc_online_upgrade(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ipc_upgrade_request r{};
    json_object *list = json_member(o.get(), "chnAry");
    for (size_t i = 0; i < json_array_len(list); ++i) {
        int n = 0;
        // Entries that are not integers or fail camera_channel_ok are skipped silently, and
        // repeats set the same bit. For example, [1,3,3] gives a mask of 0b1010.
        if (json_list_int(list, i, n) && camera_channel_ok(n))
            r.chnMask |= uint64_t(1) << n;
    }
    r.reset = json_int_or(o.get(), "reset", 0);
    body_text(r.url, o.get(), "url");
    // The image path is always IPC_UPGRADE_IMAGE, whatever the body says, and "%s" cuts it to the
    // field's size.
    snprintf(r.path, sizeof r.path, "%s", IPC_UPGRADE_IMAGE);
    return camera_ask(REQUEST_IPC_ONLINE_UPGRADE, &r, sizeof r, CGI_REPLY_JSON);
}

int on_cgi_ipc_online_upgrade_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    const auto s = reply_record<ipc_upgrade_status>(data);
    json_ptr reply(json_object_new_object());
    // chnid holds only the low 32 bits of the mask, read as signed. Channel 31 makes it negative,
    // and channels 32 to 63 show only in status and chnMask.
    json_add_int(reply.get(), "chnid", int32_t(uint32_t(s.chnMask & 0xffffffffu)));
    json_object *status = json_object_new_array();
    // Statuses go out in ascending channel order without channel numbers, so the k-th entry
    // belongs to the k-th set bit of chnMask.
    for (int i = 0; i < 64; ++i)
        if (s.chnMask >> i & 1)
            json_object_array_add(status, json_object_new_int(s.status[i]));
    // json-c's object_add hands the array's reference to the reply, which frees it with the reply.
    json_object_object_add(reply.get(), "status", status);
    json_add_text(reply.get(), "chnMask", camera_mask_text(s.chnMask).c_str());
    return camera_reply_json(reply.get());
}

// No reply text: the page does not wait for one.
int on_cgi_stop_upgrade_ipc(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // The value is forwarded as given, 0 when the key is absent.
    int32_t stop = json_int_or(o.get(), "stop", 0);
    camera_notify(REQUEST_STOP_UPGRADE_IPC, &stop, sizeof stop);
    return 0;
}

int on_cgi_ack_request(const char *body) {
    // The body's content is not examined: any non-empty body gets "CGI SUCCESS", and a null or
    // empty body gets "CGI ERROR".
    return cgi_writeback_webserver(CGI_REPLY_TEXT, body && *body ? "CGI SUCCESS" : "CGI ERROR");
}

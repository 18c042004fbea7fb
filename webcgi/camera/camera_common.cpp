/*
 * Implements the shared camera helpers. A waiting request goes out through camera_ask, and the IPC
 * callback's builder writes the reply and sets g_callback_done through camera_reply_json,
 * camera_reply_text or camera_reply_error. The handler writes its time-out error only while that
 * flag is still 0. The rest converts between 64-bit channel masks and '0'/'1' texts, moves
 * table-driven record fields by byte offset, and filters body channel lists.
 */
#include "camera_common.h"

int camera_ask(int code, const void *payload, int size, int timeout_reply) {
    cgi_start_ipc(on_camera_ipc_callback, code, size, payload, 0);
    // CAMERA_NO_REPLY leaves a time-out silent.
    if (g_callback_done.load(std::memory_order_acquire) == 0 && timeout_reply != CAMERA_NO_REPLY)
        cgi_error_to_webserver(timeout_reply);
    cgi_stop_ipc();
    return 0;
}

void camera_notify(int code, const void *payload, int size) {
    cgi_start_ipc(on_camera_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

std::string camera_mask_text(uint64_t mask) {
    // Bit i sets character i. For example, mask 5 gives "101" followed by 61 '0' characters.
    std::string s(64, '0');
    for (int i = 0; i < 64; ++i)
        if (mask >> i & 1)
            s[size_t(i)] = '1';
    return s;
}

int camera_reply_json(json_object *o, int flag) {
    cgi_reply_json(o);
    // The flag is set after the reply is written, so the waiting handler skips its own error
    // reply.
    g_callback_done.store(flag, std::memory_order_release);
    return 0;
}

int camera_reply_text(const char *text, int flag) {
    cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    g_callback_done.store(flag, std::memory_order_release);
    return 0;
}

int camera_reply_res(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "res", reply_record<int32_t>(data));
    return camera_reply_json(reply.get());
}

bool camera_text_not_empty(json_object *o, const char *key) {
    // Two bytes are enough, since only the first character is tested.
    char text[2] = "";
    return on_cgi_get_string_from_json(o, key, text, sizeof text) == 0 && text[0] != '\0';
}

int camera_reply_error(int kind) {
    cgi_error_to_webserver(kind);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

void camera_read_fields(void *record, json_object *o, const CameraField *fields, size_t n) {
    auto *base = static_cast<unsigned char *>(record);
    for (size_t i = 0; i < n; ++i) {
        const CameraField &f = fields[i];
        if (f.size == 0) {
            int32_t v = json_int_or(o, f.key, 0);
            memcpy(base + f.offset, &v, sizeof v);
        } else {
            char *field = reinterpret_cast<char *>(base + f.offset);
            memset(field, 0, f.size);
            on_cgi_get_string_from_json(o, f.key, field, int(f.size));
        }
    }
}

void camera_write_fields(json_object *out, const void *record, const CameraField *fields, size_t n) {
    const auto *base = static_cast<const unsigned char *>(record);
    for (size_t i = 0; i < n; ++i) {
        const CameraField &f = fields[i];
        if (f.size == 0) {
            int32_t v;
            memcpy(&v, base + f.offset, sizeof v);
            json_add_int(out, f.key, v);
        } else {
            json_object_object_add(out, f.key, json_bounded_text(base + f.offset, f.size));
        }
    }
}

void camera_channel_list(int32_t (&list)[64], json_object *array) {
    size_t n = 0;
    // Entries that are not ints or are out of range are dropped and take no slot. For example, [3,
    // 70, 5] gives 3, 5 and then -1 for every remaining slot.
    for (size_t i = 0; i < json_array_len(array) && n < 64; ++i) {
        int ch = 0;
        if (json_list_int(array, i, ch) && camera_channel_ok(ch))
            list[n++] = ch;
    }
    for (; n < 64; ++n)
        list[n] = -1;
}

bool camera_body_channel(json_object *o, const char *key, int32_t &ch) {
    ch = json_key_or(o, key, 0);
    return o && camera_channel_ok(ch);
}

uint64_t camera_text_mask(json_object *o, const char *key) {
    char text[65] = "";
    on_cgi_get_string_from_json(o, key, text, sizeof text);
    uint64_t mask = 0;
    // Reading stops at the first NUL. For example, "0110" sets bits 1 and 2, giving 6.
    for (int i = 0; i < 64 && text[i]; ++i)
        if (text[i] == '1')
            mask |= uint64_t(1) << i;
    return mask;
}

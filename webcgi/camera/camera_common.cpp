#include "camera_common.h"

int camera_ask(int code, const void *payload, int size, int timeout_reply) {
    cgi_start_ipc(on_camera_ipc_callback, code, size, payload, 0);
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
    std::string s(64, '0');
    for (int i = 0; i < 64; ++i)
        if (mask >> i & 1)
            s[size_t(i)] = '1';
    return s;
}

int camera_reply_json(json_object *o, int flag) {
    cgi_reply_json(o);
    g_callback_done.store(flag, std::memory_order_release);
    return 0;
}

int camera_reply_text(const char *text, int flag) {
    cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    g_callback_done.store(flag, std::memory_order_release);
    return 0;
}

int camera_reply_error(int kind) {
    cgi_error_to_webserver(kind);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

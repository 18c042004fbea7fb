// What the video-analysis handlers share: asking the core service and the
// result of every video-analysis set request.
#include "vca.h"
#include "video_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "shared_records.h"

#include <cstring>

// Valid channels run from 0 to MAX_CHANNELS - 1.
bool vca_valid_channel(int channel) { return channel >= 0 && channel < MAX_CHANNELS; }

int vca_send_and_wait(int code, const void *payload, int size, int error_kind) {
    // The answer reaches the builders through on_video_ipc_callback. This function returns 0
    // whether a reply or the error was written.
    cgi_start_ipc(on_video_ipc_callback, code, size, payload, 0);
    // Builders set the done flag only after writing their reply, so 0 here means nothing has been
    // written and the error must go out.
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(error_kind);
    cgi_stop_ipc();
    return 0;
}

int vca_ask_channel(int code, int32_t channel) {
    return vca_send_and_wait(code, &channel, sizeof channel, CGI_REPLY_JSON);
}

int on_vca_set_result_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t result;
    // Only the first 4 bytes count: 0 answers OK, and any other value answers FAILED.
    std::memcpy(&result, data, sizeof result);
    cgi_writeback_webserver(CGI_REPLY_TEXT, result == 0 ? "OK" : "FAILED");
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int vca_get_by_channel(const char *body, const char *key, int code) {
    json_ptr o = json_parse_body(body);
    // A body that is not JSON returns -1 without any reply; an absent key reads as channel 0.
    if (!o)
        return -1;
    const int ch = json_key_or(o.get(), key, 0);
    if (!vca_valid_channel(ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return vca_ask_channel(code, ch);
}

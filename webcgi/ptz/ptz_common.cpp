// What the PTZ handlers share: the core-service calls, the log entry and the
// channel key.
#include "ptz_module.h"

#include "json_ptr.h"
#include "log_record.h"
#include "shared_records.h"

// Passes CGI_IPC_NO_WAIT and closes the channel right after; any reply still goes to
// on_ptz_ipc_callback, but the caller learns nothing of it.
void ptz_send(int code, const void *payload, int size) {
    cgi_start_ipc(on_ptz_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

bool ptz_request(int code, const void *payload, int size, int error_kind) {
    cgi_start_ipc(on_ptz_ipc_callback, code, size, payload, 0);
    // Builders store 1 with release order after writing their reply; this acquire load pairs with
    // that store.
    bool answered = g_callback_done.load(std::memory_order_acquire) != 0;
    if (!answered)
        cgi_error_to_webserver(error_kind);
    cgi_stop_ipc();
    return answered;
}

void ptz_log(int parameter, int channel) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = PTZ_LOG_SUB_TYPE;
    entry.parameter = parameter;
    // Log channels count from 1, so channel 0 is logged as 1.
    entry.chanNo = channel + 1;
    ptz_send(REQUEST_WRITE_LOG, &entry, int(sizeof entry));
}

bool ptz_channel(json_object *body, const char *key, int32_t &channel) {
    channel = json_key_or(body, key, 0);
    return channel >= 0 && channel < MAX_CHANNELS;
}

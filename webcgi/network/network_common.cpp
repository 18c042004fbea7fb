// Helpers the network module's handlers share: notices, waited requests,
// operation-log entries and JSON field reading.
#include "network_module.h"

#include "cgi_reply.h"
#include "log_record.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstring>

// Sent with CGI_IPC_NO_WAIT: no reply is awaited, and no callback decides anything for the caller.
void network_notify(int request_code, const void *payload, int size) {
    cgi_start_ipc(on_network_ipc_callback, request_code, size, payload, CGI_IPC_NO_WAIT);
}

bool network_request(int request_code, const void *payload, int size) {
    cgi_start_ipc(on_network_ipc_callback, request_code, size, payload, 0);
    // The request waits for a reply, and the result is true only if a reply callback set
    // g_callback_done; callers answer an error on false and then still call cgi_stop_ipc.
    return g_callback_done.load() != 0;
}

void network_apply_service(const char *name) {
    char payload[SERVICE_NAME_SIZE] = {};
    // The name is cut to SERVICE_NAME_SIZE - 1 characters and the rest is zero-filled; the whole
    // fixed-size buffer is sent.
    std::snprintf(payload, sizeof payload, "%s", name);
    network_notify(REQUEST_APPLY_SERVICE, payload, sizeof payload);
}

void network_send_log(int32_t main_type, int32_t sub_type, int32_t parameter) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.mainType = main_type;
    entry.subType = sub_type;
    entry.parameter = parameter;
    network_notify(REQUEST_WRITE_LOG, &entry, sizeof entry);
}

int network_reply_ok() {
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    return cgi_stop_ipc();
}

void json_take_int_if(json_object *body, const char *key, int32_t &field) { json_get_int(body, key, field); }

int32_t reply_word(const void *data) {
    int32_t v;
    // memcpy reads the first four reply bytes without assuming they are aligned; callers check
    // count >= 1 before calling this.
    std::memcpy(&v, data, sizeof v);
    return v;
}

int network_reply_json_word(int count, const void *data, const char *key) {
    if (count < 1)
        return -1;
    json_ptr o(json_object_new_object());
    if (o) {
        json_add_int(o.get(), key, reply_word(data));
        cgi_reply_json(o.get());
    } else {
        // The error reply still marks the callback done, so the waiting request ends either way.
        cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    g_callback_done = 1;
    return 0;
}

int is_poe_reserved_port(int port) {
    int poe = get_param_int(VODAVED_DB, "max_poe_num", 0);
    // Only 4, 8 or 16 reserve ports. For example, with 8 the ports POE_RESERVED_FIRST_PORT to
    // POE_RESERVED_FIRST_PORT + 7 are reserved, and the next one is not.
    if (poe != 4 && poe != 8 && poe != 16)
        return 0;
    return port >= POE_RESERVED_FIRST_PORT && port < POE_RESERVED_FIRST_PORT + poe ? 1 : 0;
}

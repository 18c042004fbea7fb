// The service switches: SSH, automatic local login, the record mode of all
// channels, the start-up wizard and one camera channel's address and login.
// Every route answers "OK" and notifies the core service without waiting.
#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "json_ptr.h"
#include "store_records.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#define SERVICES_DB "/mnt/nand/app/kxdb.db"
#define REQUEST_APPLY_SERVICE 1702
#define REQUEST_SET_RECORD_MODE 1407
#define REQUEST_ADD_IPC 1201
#define REQUEST_DEL_IPC 1202
#define SERVICE_NAME_SIZE 32
#define SERVICES_CHANNELS 64

// The module's requests get no replies.
void on_aging_callback(void *, const ipc_msg_header *, const void *) {}

namespace {
void notify(int code, const void *payload, int size) {
    cgi_start_ipc(on_aging_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

int reply_ok() { return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK"); }

// A setting stored even where the store holds no such key yet. 0, or -1
// when the store refused both.
[[nodiscard]] int store_param_int(const char *key, int value) {
    const int r = set_param_int(SERVICES_DB, key, value);
    return r == 1 ? add_param_value(SERVICES_DB, key, std::to_string(value).c_str()) : r;
}

// Channel ids 0..63: the validator of the recorder admitted 64, which
// neither the camera table nor the add and delete requests hold.
int check_ipc_parms(json_object *o) {
    int32_t port = -1;
    const char *ip = json_text_or_empty(json_member(o, "ipAddr"));
    bool ok = json_int_in(o, "id", 0, SERVICES_CHANNELS - 1) && json_int_in(o, "enable", 0, 1) && *ip &&
              json_get_int(o, "managePort", port) && port >= 0;
    return ok ? 0 : -1;
}
} // namespace

int on_set_ssh_enable(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    const int enable = json_int_or(json.get(), "sshEnable", 0);
    if (edit_port(SERVICES_DB, [&](port &p) {
        p.enableSsh = enable;
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    reply_ok();
    char service[SERVICE_NAME_SIZE] = "more";
    notify(REQUEST_APPLY_SERVICE, service, sizeof service);
    return 0;
}

int on_set_auto_login_enable(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    if (store_param_int("local_auth_enable", json_int_or(json.get(), "autoLoginEnable", 0)) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return reply_ok();
}

int on_set_record_mode_all(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    const int mode = json_int_or(json.get(), "recordMode", 0);
    if (edit_records(SERVICES_DB, [&](record *rows, int n) {
        for (int i = 0; i < n; ++i)
            rows[i].mode = mode;
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    reply_ok();
    for (int32_t ch = 0; ch < SERVICES_CHANNELS; ++ch)
        notify(REQUEST_SET_RECORD_MODE, &ch, sizeof ch);
    return 0;
}

int on_set_wizard_enable(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    if (store_param_int("wizard_enable", json_int_or(json.get(), "wizardEnable", 0)) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return reply_ok();
}

int on_set_ipc_parms(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_ipc_parms(json.get()) != 0)
        return -1;
    json_object *o = json.get();
    int32_t channel = json_key_or(o, "id", 0);
    const int enable = json_int_or(o, "enable", 0);
    if (edit_camera(SERVICES_DB, channel, [&](camera &c) {
        c.enable = enable;
        std::memset(c.ipAddr, 0, sizeof c.ipAddr);
        json_get_text(o, "ipAddr", c.ipAddr, sizeof c.ipAddr);
        c.managePort = json_int_or(o, "managePort", 0);
        c.protocol = 0;
        std::memset(c.userName, 0, sizeof c.userName);
        json_get_text(o, "userName", c.userName, sizeof c.userName);
        // The stored password stays unless a new one is given.
        const char *password = json_text_or_empty(json_member(o, "password"));
        if (*password) {
            std::memset(c.password, 0, sizeof c.password);
            nvr_copy_text(c.password, sizeof c.password, password);
        }
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notify(enable == 1 ? REQUEST_ADD_IPC : REQUEST_DEL_IPC, &channel, sizeof channel);
    return reply_ok();
}

namespace {
const WebRes aging_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "aging_routes.def"
#undef ROUTE
};
} // namespace

WEBRES_MODULE_TABLE(aging, aging_web_res)

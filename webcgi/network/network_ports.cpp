// The service ports, the push-message settings, the channel-access flag and
// the number of PoE ports.
#include "network_module.h"
#include "network_store.h"

#include "cgi_reply.h"
#include "net_utils.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdio>

// Size of the text buffer that carries the push-message switch as a decimal string. The whole
// buffer, "0" or "1" followed by zero bytes, goes to the core service in REQUEST_SET_PUSH_MSG.
#define PUSH_MSG_PAYLOAD 10

namespace {
// Reads enable_push_msg from the store, defaulting to 0 when absent. Any stored value other than 0
// or 1 is reported as 0; a stored 5, for example, reads back as 0.
int stored_push_enable() {
    int v = get_param_int(VODAVED_DB, "enable_push_msg", 0);
    return v == 0 || v == 1 ? v : 0;
}

// A changed SSH, HTTP or HTTPS port must lie outside the PoE cameras' range
// and be free; an unchanged one is not tested (the recorder's services hold it).
bool port_refused(int32_t stored, int32_t asked) {
    // Short-circuits on equality, so neither check runs for a kept port. For example, stored 80
    // and asked 80 gives false without a call. A reserved result counts only when it equals 1, and
    // any nonzero result from is_port_use counts as taken.
    return asked != stored && (is_poe_reserved_port(asked) == 1 || is_port_use(asked) != 0);
}
} // namespace

// Checks the body's shape only: enableSsh must be 0 or 1, and each key in the loop must be present
// as an integer of at least 0. Returns 0 or -1; there is no upper bound on ports here.
int check_port_info(json_object *body) {
    if (!json_int_in(body, "enableSsh", 0, 1))
        return -1;
    for (const char *key : {"sshPort", "httpPort", "rtspPort", "servicePort", "enableMsg"}) {
        int v = 0;
        if (on_cgi_get_int_from_json(body, key, &v) != 0 || v < 0)
            return -1;
    }
    return 0;
}

int on_get_port_info(const char *) {
    port rec{};
    read_port(VODAVED_DB, &rec);
    int access = get_param_int(VODAVED_DB, "ch_access", 0);
    // Clamped so the loop below never reads past the MAX_CHANNELS entries. A negative or missing
    // max_cameras gives an empty PushTypeArr.
    int cameras = std::clamp(get_param_int(VODAVED_DB, "max_cameras", 0), 0, MAX_CHANNELS);
    push_msg_entry entries[MAX_CHANNELS] = {};
    int count = 0;
    // The array's length follows the camera count, not count. Entries the read does not fill stay
    // zero and are reported as type 0.
    read_push_msg_events(VODAVED_DB, entries, &count);
    push_nvr_text text{};
    read_push_msg_nvr_event(VODAVED_DB, &text);

    json_ptr o(json_object_new_object());
    json_object *types = json_object_new_array();
    // types is not yet owned by o, so on failure it is released here.
    if (!o || !types) {
        json_object_put(types);
        return -1;
    }
    json_object *b = o.get();
    json_add_int(b, "enableSsh", rec.enableSsh);
    json_add_int(b, "sshPort", rec.sshPort);
    json_add_int(b, "httpPort", rec.httpPort);
    json_add_int(b, "httpsPort", rec.httpsPort);
    json_add_int(b, "rtspPort", rec.rtspPort);
    json_add_int(b, "servicePort", rec.servicePort);
    json_add_int(b, "enable_access", access);
    for (int i = 0; i < cameras; ++i)
        json_object_array_add(types, json_object_new_int(entries[i].type));
    // From here o owns types, and releasing o frees both.
    json_object_object_add(b, "PushTypeArr", types);
    json_add_int(b, "PushNvrAlarmInType", get_param_int(VODAVED_DB, "pushmsg_alarmin_type", 65535));
    json_add_int(b, "enableMsg", stored_push_enable());
    json_add_int(b, "push_stream", get_param_int(VODAVED_DB, "video_push_stream", 0));
    json_object_object_add(b, "pushNvrPos", json_field_text(text.text));
    return cgi_reply_json(b);
}

// Order is: validate, store the ports and all push settings in one transaction, commit, then
// notify the core service, reply "OK", apply the services, and restart if asked.
int on_set_port_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_port_info(o.get()) != 0)
        return -1;
    json_object *b = o.get();
    int enable_access = json_int_or(b, "enableAccess", 0);
    int need_reboot = json_int_or(b, "needReboot", 0);
    // Limits how many per-channel push entries are written. Entries absent from the array are
    // stored as 0.
    int channels = std::clamp(json_key_or(b, "channel_num", 0), 0, MAX_CHANNELS);

    // The port test comes first, so a refused port leaves everything as it
    // was; the settings are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    bool refused = false;
    // The store's edit returns 0 when written, 1 when the change declined, and -1 on store
    // failure. The refused flag separates a refused port from a failure.
    const int stored = edit_port([&](port &rec) {
        // Starts from the stored record, so any field not taken from the body keeps its stored
        // value.
        port asked = rec;
        asked.enableSsh = json_int_or(b, "enableSsh", 0);
        asked.sshPort = json_int_or(b, "sshPort", 0);
        asked.httpPort = json_int_or(b, "httpPort", 0);
        asked.rtspPort = json_int_or(b, "rtspPort", 0);
        asked.httpsPort = json_int_or(b, "httpsPort", 0);
        // The service port is validated but not taken: the stored one stays.
        if (port_refused(rec.sshPort, asked.sshPort) || port_refused(rec.httpPort, asked.httpPort) ||
            port_refused(rec.httpsPort, asked.httpsPort)) {
            refused = true;
            return false;
        }
        rec = asked;
        return true;
    });
    // Returns before the commit, so nothing from this request is committed.
    if (refused)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "POE_Port_Error");
    if (stored != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Each later write is skipped by the short-circuit once one has failed.
    bool failed = set_param_int(VODAVED_DB, "push_type", json_int_or(b, "pushType", 0)) != 0;
    failed = failed || set_param_int(VODAVED_DB, "pushmsg_alarmin_type", json_int_or(b, "PushTypeNvrAlarmIn", 0)) != 0;
    // The body key starts with a lower-case p, unlike the PushTypeArr key of the get reply. Each
    // entry's chnid is its index i.
    json_object *types = json_member(b, "pushTypeArr");
    for (int i = 0; i < channels; ++i) {
        push_msg_entry e{i, json_list_int_or(types, size_t(i), 0)};
        failed = failed || write_push_msg_event(VODAVED_DB, &e) != 0;
    }

    int enable_msg = json_int_or(b, "enableMsg", 0);
    char msg[PUSH_MSG_PAYLOAD] = {};
    // Any value other than 0 or 1 is stored as "0"; enableMsg 7, for example, becomes "0".
    std::snprintf(msg, sizeof msg, "%d", enable_msg == 0 || enable_msg == 1 ? enable_msg : 0);
    if (!failed) {
        const int r = set_param_value(VODAVED_DB, "enable_push_msg", msg);
        // When set_param_value returns 1, add_param_value is tried and its result decides. Any
        // other nonzero result counts as failure.
        failed = (r == 1 ? add_param_value(VODAVED_DB, "enable_push_msg", msg) : r) != 0;
    }
    // The change always answers true, so the edit yields 0 or -1, never 1.
    failed = failed || edit_push_msg_nvr_event([&](push_nvr_text &text) {
        json_take_text(b, "pushNvrPos", text.text);
        return true;
    }) != 0;
    failed = failed || set_param_int(VODAVED_DB, "video_push_stream", json_int_or(b, "pushVideoStream", 0)) != 0;
    if (failed || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The core service hears of the settings once all of them are stored.
    if (enable_access != get_param_int(VODAVED_DB, "ch_access", 0)) {
        // Copied into a fixed 4-byte integer so the payload size is exact.
        int32_t v = enable_access;
        network_notify(REQUEST_SET_CH_ACCESS, &v, sizeof v);
    }

    network_notify(REQUEST_SET_PUSH_MSG, msg, sizeof msg);
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_NETWORK, LOG_PARAM_PORTS);
    // Replies before the service restart and the optional reboot, so the browser gets its answer
    // first.
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    network_apply_service("more");
    // The restart is logged before it is requested.
    if (need_reboot) {
        network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_RESTART, LOG_PARAM_SYSTEM);
        network_notify(REQUEST_RESTART_DEVICE, nullptr, 0);
    }
    return cgi_stop_ipc();
}

int on_get_poe_max(const char *) {
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "max_poe_num", get_param_int(VODAVED_DB, "max_poe_num", 0));
    return cgi_reply_json(o.get());
}

int on_get_access_info(const char *) {
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "access", get_param_int(VODAVED_DB, "ch_access", 0));
    return cgi_reply_json(o.get());
}

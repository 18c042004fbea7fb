// UPnP port mapping, PoE camera passwords, automatic reboot, the client
// access filter and the two settings flags cleared after an update.
#include "system_misc.h"
#include "system_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "store_records.h"
#include "system_store.h"
#include "vodaved.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Sets an integer setting, creating the key when the store lacks it. 0, or
// -1 when the store refused both.
[[nodiscard]] int store_int(const char *key, int value) {
    // A result of 1 from set_param_int is taken as a missing key, which is then added with the
    // value as decimal text (0 becomes "0"); any other result is returned unchanged.
    const int r = set_param_int(KXDB_PATH, key, value);
    return r == 1 ? add_param_value(KXDB_PATH, key, std::to_string(value).c_str()) : r;
}

int reply_ok() { return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK"); }

// Starts the request without waiting for the core service and ends the IPC at once, so no callback
// result reaches the caller; with the defaults only the code is sent.
void notify(int code, const void *payload = nullptr, int size = 0) {
    cgi_start_ipc(on_system_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

// v starts at 0 and the result of json_get_int is not checked, so the value is 0 unless
// json_get_int wrote to it; every optional integer field of the bodies below goes through here.
int32_t int_or_zero(json_object *body, const char *key) {
    int32_t v = 0;
    json_get_int(body, key, v);
    return v;
}
} // namespace

// The store's list is read into a zeroed heap copy first; entries must have room for
// ACCESS_FILTER_MAX elements, since up to that many are copied into it.
int read_access_filter(const char *db, access_filter_entry *entries, int *count) {
    auto list = std::make_unique<access_filter_list>();
    std::memset(list.get(), 0, sizeof *list);
    *count = 0;
    // *count is already 0 here, so a failed read returns -1 with an empty result and entries
    // untouched.
    if (read_access_filter_list(db, list.get()) != 0)
        return -1;
    // The stored count is clamped to 0..ACCESS_FILTER_MAX before it sizes the copy: a count of -3
    // copies nothing, and one above the limit copies only ACCESS_FILTER_MAX entries.
    const int n = list->count < 0 ? 0 : list->count > ACCESS_FILTER_MAX ? ACCESS_FILTER_MAX : list->count;
    std::memcpy(entries, list->entries, sizeof(access_filter_entry) * size_t(n));
    *count = n;
    return 0;
}

int write_access_filter(const char *db, const access_filter_entry *entries, int count) {
    // Counts outside 0..ACCESS_FILTER_MAX are refused before anything is written; the list is
    // zeroed first, so slots past count go to the store as zeros.
    if (count < 0 || count > ACCESS_FILTER_MAX)
        return -1;
    auto list = std::make_unique<access_filter_list>();
    std::memset(list.get(), 0, sizeof *list);
    list->count = count;
    std::memcpy(list->entries, entries, sizeof(access_filter_entry) * size_t(count));
    return write_access_filter_list(db, list.get());
}

// Resets the kxfs_dbup setting, which on_get_system_info_cb reports as kxfsDbup, to 0; a store
// failure answers the error reply instead of OK.
int on_clear_dbup_flag(const char *) {
    if (store_int("kxfs_dbup", 0) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return reply_ok();
}

// Same steps as on_clear_dbup_flag, for the permission_update setting.
int on_clear_permission_update(const char *) {
    if (store_int("permission_update", 0) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return reply_ok();
}

int on_get_upnp_info(const char *) {
    // Both records start value-initialised and the read results are not checked; the reply carries
    // the UPnP settings and statuses next to the device's own HTTP and RTSP ports from the port
    // record.
    upnp u{};
    port p{};
    read_upnp(KXDB_PATH, &u);
    read_port(KXDB_PATH, &p);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "enable", u.enable);
    json_add_int(reply.get(), "type", u.type);
    json_add_int(reply.get(), "external_http_port", u.external_http_port);
    json_add_int(reply.get(), "http_status", u.http_status);
    json_add_int(reply.get(), "external_rtsp_port", u.external_rtsp_port);
    json_add_int(reply.get(), "rtsp_status", u.rtsp_status);
    json_add_int(reply.get(), "http_port", p.httpPort);
    json_add_int(reply.get(), "rtsp_port", p.rtspPort);
    return cgi_reply_json(reply.get());
}

// The record goes to the core service only; the store keeps its own copy.
int on_set_upnp_info(const char *body) {
    // A body that does not parse ends the request with 0 and no reply.
    json_ptr json = json_parse_body(body);
    if (!json)
        return 0;
    upnp u{};
    // The stored record is read first so the fields the body does not set, such as the two status
    // values, keep their stored values; each of the four settable keys becomes 0 when absent.
    read_upnp(KXDB_PATH, &u);
    u.enable = int_or_zero(json.get(), "enable");
    u.type = int_or_zero(json.get(), "type");
    u.external_http_port = int_or_zero(json.get(), "external_http_port");
    u.external_rtsp_port = int_or_zero(json.get(), "external_rtsp_port");
    // OK is written before the IPC is stopped, without waiting for the core service; the result of
    // cgi_stop_ipc becomes the handler's result.
    cgi_start_ipc(on_system_ipc_callback, REQUEST_SET_UPNP, sizeof u, &u, CGI_IPC_NO_WAIT);
    reply_ok();
    return cgi_stop_ipc();
}

int on_modify_poe_camera_pwd(const char *) {
    // Flag 0 instead of CGI_IPC_NO_WAIT: the handler waits for on_modify_poe_camera_pwd_cb, which
    // writes the reply.
    cgi_start_ipc(on_system_ipc_callback, REQUEST_MODIFY_POE_CAMERA_PWD, 0, nullptr, 0);
    // g_callback_done still 0 means the callback wrote no reply, so a JSON error is sent in its
    // place.
    if (!g_callback_done.load())
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_modify_poe_camera_pwd_cb(int count, const void *data) {
    // Without data the callback returns -1 and leaves g_callback_done unset, so the handler sends
    // the error reply.
    if (count < 1 || !data)
        return -1;
    int32_t result;
    // The first four bytes of the payload are the result; copying them instead of dereferencing
    // makes the payload's alignment irrelevant.
    std::memcpy(&result, data, sizeof result);
    // 16 bytes hold any int32_t in decimal: the longest, -2147483648, takes 11 characters plus the
    // NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(result));
    cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    // Set after the reply is written, telling on_modify_poe_camera_pwd not to send its error
    // reply.
    g_callback_done.store(1);
    return 0;
}

int on_notify_poe_camera_pwd(const char *) {
    // Unlike the modify request this one does not wait: OK is answered before the core service has
    // handled it.
    cgi_start_ipc(on_system_ipc_callback, REQUEST_NOTIFY_POE_CAMERA_PWD, 0, nullptr, CGI_IPC_NO_WAIT);
    reply_ok();
    return cgi_stop_ipc();
}

int on_get_auto_reboot(const char *) {
    autoreboot_conf c{};
    read_autoreboot_conf(KXDB_PATH, &c);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "enable", c.enable);
    json_add_int(reply.get(), "wday", c.wday);
    json_add_int(reply.get(), "hour", c.hour);
    json_add_int(reply.get(), "minutes", c.minutes);
    json_add_int(reply.get(), "seconds", c.seconds);
    return cgi_reply_json(reply.get());
}

int on_set_auto_reboot(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return 0;
    // edit_autoreboot_conf hands the lambda the record to change; all five fields are replaced,
    // absent keys becoming 0, and a nonzero result from the edit answers the error reply without
    // notifying the core service.
    if (edit_autoreboot_conf(KXDB_PATH, [&](autoreboot_conf &c) {
        c.enable = int_or_zero(json.get(), "enable");
        c.wday = int_or_zero(json.get(), "wday");
        c.hour = int_or_zero(json.get(), "hour");
        c.minutes = int_or_zero(json.get(), "minutes");
        c.seconds = int_or_zero(json.get(), "seconds");
        return 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The core service is told only after the stored record changed.
    notify(REQUEST_SET_AUTO_REBOOT);
    return reply_ok();
}

int on_get_access_filter(const char *) {
    // Room for ACCESS_FILTER_MAX zeroed entries; when the allocation fails the handler returns 0
    // without a reply.
    std::unique_ptr<access_filter_entry[]> entries(new (std::nothrow) access_filter_entry[ACCESS_FILTER_MAX]());
    if (!entries)
        return 0;
    int count = 0;
    // A failed read leaves count at 0, so the reply carries an empty filterList.
    read_access_filter(KXDB_PATH, entries.get(), &count);
    json_ptr reply(json_object_new_object());
    // Defaults when the keys are missing: filterEnable 0 and filterType 1.
    json_add_int(reply.get(), "filterEnable", get_param_int(KXDB_PATH, "access_filter_enable", 0));
    json_add_int(reply.get(), "filterType", get_param_int(KXDB_PATH, "access_filter_type", 1));
    // json_object_object_add and json_object_array_add pass ownership to the container, so the
    // array and its objects are freed with reply and need no release of their own.
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        json_object *o = json_object_new_object();
        json_add_int(o, "address_type", entries[i].address_type);
        json_object_object_add(o, "address", json_field_text(entries[i].address));
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "filterList", list);
    return cgi_reply_json(reply.get());
}

// The whole body is checked before anything is stored: a "filterList" that
// is no array or holds more than the 100 entries the store keeps changes
// nothing; without one the two settings change and the stored list stays.
int on_set_access_filter(const char *body) {
    json_ptr json = json_parse_body(body);
    std::unique_ptr<access_filter_entry[]> entries(new (std::nothrow) access_filter_entry[ACCESS_FILTER_MAX]());
    // A body that does not parse or a failed allocation ends the request with 0 and no reply.
    if (!json || !entries)
        return 0;
    json_object *list = json_member(json.get(), "filterList");
    if (list && (!json_object_is_type(list, json_type_array) || json_object_array_length(list) > ACCESS_FILTER_MAX))
        return 0;
    // The two settings and the list are stored together or not at all.
    store::transaction txn(KXDB_PATH);
    // An absent filterEnable or filterType is stored as 0; any store failure here or below returns
    // before commit, answering the error reply.
    if (!txn.ok() || store_int("access_filter_enable", int_or_zero(json.get(), "filterEnable")) != 0 ||
        store_int("access_filter_type", int_or_zero(json.get(), "filterType")) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (list) {
        // The check above keeps n at most ACCESS_FILTER_MAX, so entries[i] stays within the array
        // and write_access_filter accepts the count.
        const int n = int(json_object_array_length(list));
        for (int i = 0; i < n; ++i) {
            json_object *e = json_object_array_get_idx(list, size_t(i));
            // Elements that are not objects keep their zeroed slot yet still count: [obj, 5, obj]
            // stores three entries, the middle one all zero.
            if (!json_object_is_type(e, json_type_object))
                continue;
            json_get_int(e, "address_type", entries[i].address_type);
            json_get_text(e, "address", entries[i].address, sizeof entries[i].address);
        }
        if (write_access_filter(KXDB_PATH, entries.get(), n) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The core service is notified only after the commit succeeded.
    notify(REQUEST_SET_ACCESS_FILTER);
    return reply_ok();
}

// Network disks, recycling, S.M.A.R.T. and disk deletion: "/6200" ... "/6207".
#include "disk_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "kxfs.h"
#include "kxstd.h"
#include "store_records.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Disk ports are 1-based: port p lives in row p-1 of the DISK_ROWS table. For example,
// 1..DISK_ROWS is accepted, while 0 and negative values are refused.
bool valid_port(int port) { return port >= 1 && port <= DISK_ROWS; }

// The size passed is the smaller of the field size N and max+1 (max characters plus the
// terminator). A null text is treated as "".
template <size_t N> void copy_text(char (&field)[N], const char *text, size_t max) {
    nvr_copy_text(field, std::min(N, max + 1), text ? text : "");
}

// Element i of the body's array `key` as a text ("" when missing).
const char *entry_text(json_object *json, const char *key, size_t i) {
    return json_text_or_empty(json_array_at(json_member(json, key), i));
}

// User name and password arrive URL-encoded: cut to their field, then decoded.
void take_credentials(disk &row, const char *user, const char *password) {
    // Decoding happens in place after the cut, so the stored text can end up shorter than 32
    // characters.
    copy_text(row.userName, user, 32);
    get_url_decode(row.userName);
    copy_text(row.password, password, 32);
    get_url_decode(row.password);
}

// The detail is zero-initialised, and at most size-1 bytes are copied into each field, so every
// field keeps a terminating zero.
void log_nas(int sub_type, int port, int detail_type, const char *kind, const char *address, size_t address_size,
             const char *directory, size_t directory_size) {
    nas_log_detail detail{};
    snprintf(detail.kind, sizeof detail.kind, "%s", kind);
    // strnlen is bounded by the source field size, so a source field without a terminator is not
    // read past its end.
    memcpy(detail.address, address, std::min(sizeof detail.address - 1, strnlen(address, address_size)));
    memcpy(detail.directory, directory, std::min(sizeof detail.directory - 1, strnlen(directory, directory_size)));
    storage_send_log(sub_type, 0, port, detail_type, &detail, sizeof detail);
}

// Any type other than HDD_TYPE_NFS is logged as "SMB/CIFS". on_update_disk_nas uses "" for unknown
// types instead.
const char *add_kind(int type) { return type == HDD_TYPE_NFS ? "NFS" : "SMB/CIFS"; }

} // namespace

// Returns -1 only when the body does not parse. Every other outcome returns 0, including a failed
// request.
int on_del_disk_nas(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    // A count above NAS_LIST_MAX is cut to it, so list.port cannot be overrun. A negative count
    // becomes 0, which sends an empty list.
    const int n = std::clamp(json_key_or(json.get(), "num", 0), 0, NAS_LIST_MAX);
    std::vector<disk> stored(DISK_ROWS);
    int count = 0;
    // The rows are read before the request so the log can still show the address and directory of
    // each disk being removed.
    read_disks(VODAVED_DB, stored.data(), &count);

    nas_list list{};
    json_object *ports = json_member(json.get(), "port");
    // Entries of "port" that are not integers are skipped, so accepted ports are packed from slot
    // 0 and list.count can be smaller than n.
    for (int i = 0; i < n; ++i)
        if (int port = 0; json_list_int(ports, size_t(i), port))
            list.port[list.count++] = port;
    // When the request fails, nothing is logged.
    if (!storage_request(REQUEST_DEL_DISK_NAS, &list, sizeof list, CGI_REPLY_TEXT))
        return 0;
    // The stored rows are left for the core service to remove.
    for (int i = 0; i < list.count; ++i) {
        const int port = list.port[i];
        // The range check guards the port-1 index. A stored port of 0 marks an empty slot, which
        // is not logged.
        if (!valid_port(port) || stored[size_t(port - 1)].port == 0)
            continue;
        const disk &row = stored[size_t(port - 1)];
        log_nas(LOG_SUB_NAS_DEL, port, LOG_DETAIL_NETDISK, add_kind(row.type), row.address, sizeof row.address,
                row.directory, sizeof row.directory);
    }
    return 0;
}

// Each accepted entry is written to the store first. All accepted entries are then sent in one
// request and finally logged. One "type" applies to every entry and defaults to NFS.
int on_add_disk_nas(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_object *j = json.get();
    const int type = json_int_or(j, "type", HDD_TYPE_NFS);
    const int n = std::clamp(json_key_or(j, "num", 0), 0, NAS_LIST_MAX);

    nas_list list{};
    std::vector<disk> added;
    for (int i = 0; i < n; ++i) {
        disk row{};
        // A slot the table does not have, or a port of another type: neither
        // stored nor sent.
        if (!json_list_int(json_member(j, "port"), size_t(i), row.port) || !valid_port(row.port))
            continue;
        // Every added row is enabled and has property 1. The stored type is the request-wide one.
        row.enable = 1;
        row.type = type;
        row.property = 1;
        // Vendor and address are cut at 63 characters and directory at 127, or earlier if the
        // field is smaller.
        copy_text(row.vendor, entry_text(j, "vendor", size_t(i)), 63);
        copy_text(row.address, entry_text(j, "address", size_t(i)), 63);
        copy_text(row.directory, entry_text(j, "directory", size_t(i)), 127);
        take_credentials(row, entry_text(j, "userName", size_t(i)), entry_text(j, "password", size_t(i)));
        // A failed write stops the loop. Rows already written stay in the store, but no request is
        // sent and nothing is logged.
        if (write_disk(VODAVED_DB, &row) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        // list.count cannot exceed n, which is at most NAS_LIST_MAX.
        list.port[list.count++] = row.port;
        added.push_back(row);
    }
    if (!storage_request(REQUEST_ADD_DISK_NAS, &list, sizeof list, CGI_REPLY_TEXT))
        return 0;
    // Only rows that were both stored and sent are logged, all with the request-wide type.
    for (const disk &row : added)
        log_nas(LOG_SUB_NAS_ADD, row.port, LOG_DETAIL_NETDISK, add_kind(type), row.address, sizeof row.address,
                row.directory, sizeof row.directory);
    return 0;
}

int on_search_disk_nas(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    nas_search_request req{};
    // The request is refused when json_key_or yields kNoKey for "port".
    req.port = json_key_or(json.get(), "port", 0);
    if (req.port == kNoKey)
        return -1;
    // The server address is cut to its field.
    json_get_text(json.get(), "serverAddr", req.serverAddr, sizeof req.serverAddr);
    storage_request(REQUEST_SEARCH_DISK_NAS, &req, sizeof req, CGI_REPLY_JSON);
    return 0;
}

// Only the first reply record is read. Its count is clamped to 0..NAS_SEARCH_PATHS so path[] is
// never indexed past its end.
int on_search_disk_nas_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    std::vector<nas_search_reply> reply(1);
    memcpy(reply.data(), data, sizeof(nas_search_reply));
    const int n = std::clamp<int>(reply[0].count, 0, NAS_SEARCH_PATHS);
    json_ptr o(json_object_new_object());
    // For example, a count of 0 gives "NO" with an empty "NAS" array, and a count of 2 gives "OK"
    // with two file paths.
    json_add_text(o.get(), "resultString", n >= 1 ? "OK" : "NO");
    json_object *list = json_object_new_array();
    for (int i = 0; i < n; ++i) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "filePath", json_field_text(reply[0].path[i]));
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "NAS", list);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

// The stored row is rebuilt from the body, not merged. Any field missing from the body becomes
// empty or 0, except the password. "type" defaults to 0 here, not to NFS.
int on_update_disk_nas(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_object *j = json.get();
    const int port = json_key_or(j, "port", 0);
    if (!valid_port(port))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // The password is read outside the lambda, in its still-encoded form, so the check below tests
    // what the body sent.
    char password[33] = {};
    json_get_text(j, "password", password, sizeof password);
    disk edited{};
    // edit_disk passes the stored row in. A copy of the result is kept so the log can be written
    // after the request.
    if (edit_disk(VODAVED_DB, port, [&](disk &row) {
        // The copy must be taken before the reset on the next line, which wipes the stored
        // password.
        const disk stored = row;
        row = disk{};
        row.port = port;
        row.enable = 1;
        row.type = json_int_or(j, "type", 0);
        row.property = 1;
        json_get_text(j, "vendor", row.vendor, sizeof row.vendor);
        json_get_text(j, "address", row.address, sizeof row.address);
        json_get_text(j, "directory", row.directory, sizeof row.directory);
        char user[33] = {};
        json_get_text(j, "userName", user, sizeof user);
        // User name and password are cut to 32 characters, then URL-decoded.
        take_credentials(row, user, password);
        if (password[0] == '\0') // absent or empty: the stored password stays
            memcpy(row.password, stored.password, sizeof row.password);
        edited = row;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (!storage_request(REQUEST_UPDATE_DISK_NAS, &port, sizeof port, CGI_REPLY_TEXT))
        return 0;
    // A type that is neither NFS nor SMB is logged with an empty kind.
    const char *kind = edited.type == HDD_TYPE_NFS ? "NFS" : edited.type == HDD_TYPE_SMB ? "SMB/CIFS" : "";
    log_nas(LOG_SUB_NAS_EDIT, port, LOG_DETAIL_NETDISK_EDIT, kind, edited.address, sizeof edited.address,
            edited.directory, sizeof edited.directory);
    return 0;
}

// "status" is always 0. "res" is the integer the core service returned.
int on_update_disk_nas_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t res;
    memcpy(&res, data, sizeof res);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "status", 0);
    json_add_int(o.get(), "res", res);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_del_disk_nas_cb(int count, const void *data) { return storage_result_text_cb(count, data); }

// Mode and esata default to 0 and are passed on without any range check.
int on_set_recycle(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    recycle_info r{json_int_or(json.get(), "mode", 0), json_int_or(json.get(), "esata", 0)};
    storage_request(REQUEST_SET_RECYCLE, &r, sizeof r, CGI_REPLY_JSON);
    return 0;
}

// The reply is "OK" whatever the count and data are.
int on_set_recycle_cb(int, const void *) {
    cgi_writeback_webserver(CGI_REPLY_JSON, "{ \"status\": \"OK\" }");
    g_callback_done = 1;
    return 0;
}

int on_get_recycle_mode(const char *) {
    int32_t zero = 0;
    // The payload is a single zero integer.
    storage_request(REQUEST_GET_RECYCLE_MODE, &zero, sizeof zero, CGI_REPLY_JSON);
    return 0;
}

int on_get_recycle_mode_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    recycle_info r;
    memcpy(&r, data, sizeof r);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "mode", r.mode);
    json_add_int(o.get(), "esata", r.esata);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_get_smart_attr(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    // The disk asked about is the last of the first "num" ports listed.
    json_object *ports = json_member(json.get(), "port");
    // n is the smaller of "num" and the array length. For example, num 3 with ports [2,5] gives
    // n=2 and asks about port 5.
    const int n = std::min<int>(json_key_or(json.get(), "num", 0), int(json_array_len(ports)));
    // When n is 0 or less, no port is read and the request goes out for port 0.
    int32_t port = 0;
    if (n > 0 && !json_list_int(ports, size_t(n - 1), port))
        return -1; // a port of another type names no disk
    storage_request(REQUEST_GET_SMART_ATTR, &port, sizeof port, CGI_REPLY_JSON);
    return 0;
}

int on_get_smart_attr_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    smart_attr s;
    memcpy(&s, data, sizeof s);
    const std::string_view text = field_text(s.evaluation);
    json_ptr o(json_object_new_object());
    // selfEvaluation is 1 when "PASSED" appears anywhere in the evaluation text, otherwise 0.
    json_add_int(o.get(), "selfEvaluation", text.find("PASSED") != std::string_view::npos ? 1 : 0);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

// The request is routed by "hddType". RAID uses the port as the array id, NFS and SMB use a
// one-entry NAS list, and any other type is treated as a local disk.
int on_del_disk(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    const int32_t port = json_key_or(json.get(), "port", 0);
    if (port == kNoKey)
        return -1;
    const int type = json_int_or(json.get(), "hddType", 0);
    if (type == HDD_TYPE_RAID) {
        raid_info raid{};
        raid.id = port;
        storage_request(REQUEST_REMOVE_RAID, &raid, sizeof raid, CGI_REPLY_TEXT);
    } else if (type == HDD_TYPE_NFS || type == HDD_TYPE_SMB) {
        nas_list list{};
        list.count = 1;
        list.port[0] = port;
        storage_request(REQUEST_DEL_DISK_NAS, &list, sizeof list, CGI_REPLY_TEXT);
        // This return skips the disk-deletion log below, so NAS deletions made here are never
        // logged.
        return 0;
    } else {
        // The slot is cleared before the core service is asked, so that
        // whatever it answers the row is gone; a refused clear asks nothing.
        disk cleared{};
        // The cleared row keeps only its port and property 1. Enable is 0 and every text is empty.
        cleared.port = port;
        cleared.property = 1;
        if (write_disk(VODAVED_DB, &cleared) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        storage_request(REQUEST_DEL_LOCAL_DISK, &port, sizeof port, CGI_REPLY_TEXT);
    }
    // The log is written for RAID and local disks whatever the request did.
    storage_send_log(LOG_SUB_DISK_DEL, LOG_PARAM_DISK, port);
    return 0;
}

// The log-type catalogue of the log search, and the automatic maintenance
// settings (how long logs and pictures are kept).
#include "system_module.h"
#include "system_status_routes.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "store_records.h"
#include "system_store.h"
#include "trans.h"
#include "vodaved.h"

#include <cstdio>
#include <vector>

// Request code of the IPC sent by on_set_auto_maintenance.
#define REQUEST_SET_DISK_MAINTAIN 2102

namespace {
// The order of this table sets the order of both the mainType and subType arrays, so subType[i]
// belongs to mainType[i].
constexpr int kLogMainTypes[] = {1, 2, 4, 8, 32, 64};

void range(std::vector<int> &keys, int first, int last) {
    // Both ends are included: range(keys, 600, 603) adds 600, 601, 602 and 603.
    for (int k = first; k <= last; ++k)
        keys.push_back(k);
}

// The sub-type keys of a main type after key 10, in the page's order.
std::vector<int> sub_type_keys(int main_type) {
    std::vector<int> keys;
    switch (main_type) {
    case 2: {
        // Keys 15 and 16 are listed only when oem_type is 90, and 31 and 32 never are: 22 keys
        // from 11..36 without that setting, 24 with it, then the eight fixed keys with 37 after
        // 41.
        const bool oem = get_param_int(KXDB_PATH, "oem_type", 0) == 90;
        for (int k = 11; k <= 36; ++k)
            if (k != 31 && k != 32 && (oem || (k != 15 && k != 16)))
                keys.push_back(k);
        keys.insert(keys.end(), {38, 39, 40, 41, 37, 42, 43, 44});
        break;
    }
    case 4:
        // 43 keys 101..143, then 26 keys 200..225: 69 in all.
        range(keys, 101, 143);
        range(keys, 200, 225);
        break;
    case 8:
        // 500..519 without 507..510: 16 keys.
        for (int k = 500; k <= 519; ++k)
            if (k < 507 || k > 510)
                keys.push_back(k);
        break;
    case 32:
        // 400..413 without 408: 13 keys.
        for (int k = 400; k <= 413; ++k)
            if (k != 408)
                keys.push_back(k);
        break;
    case 64:
        range(keys, 600, 603);
        break;
    // Main type 1 and any unknown type get no keys, so their list in the reply holds only key 10.
    default:
        break;
    }
    return keys;
}

// {"key", "name"}: the name is the translation of name_key.
json_object *entry(int key, int name_key) {
    char name[256] = "";
    trans_get_value(name_key, name, sizeof name);
    json_object *o = json_object_new_object();
    json_add_int(o, "key", key);
    json_add_text(o, "name", name);
    return o;
}

// The member must be a JSON integer; then -1, 0, 1 and the even values 2 to 12 pass, so 3, 14, a
// missing key or "4" given as text all fail.
bool allowed_retention(json_object *body, const char *key) {
    int32_t v = 0;
    if (!json_object_is_type(json_member(body, key), json_type_int) || !json_get_int(body, key, v))
        return false;
    return v == -1 || (v >= 0 && v <= 12 && (v == 1 || v % 2 == 0));
}
} // namespace

int on_get_log_type_list(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    char lan[16] = "";
    json_get_text(json.get(), "lan", lan, sizeof lan);
    // The parsed body is released once lan is copied (at most 15 bytes), before the translations
    // are loaded.
    json.reset();
    trans_init(lan);
    json_ptr reply(json_object_new_object());
    json_object *mains = json_object_new_array();
    json_object *subs = json_object_new_array();
    for (int main_type : kLogMainTypes) {
        // A main type is named through its index, so 8 takes the text of key 4; each sub-type list
        // starts with key 10, then the keys of sub_type_keys.
        json_object_array_add(mains, entry(main_type, log_main_type_to_index(main_type)));
        json_object *list = json_object_new_array();
        json_object_array_add(list, entry(10, 10));
        for (int key : sub_type_keys(main_type))
            json_object_array_add(list, entry(key, key));
        json_object_array_add(subs, list);
    }
    json_object_object_add(reply.get(), "mainType", mains);
    json_object_object_add(reply.get(), "subType", subs);
    // The reply is written before trans_deinit, and the handler returns 0 whatever cgi_reply_json
    // returns.
    cgi_reply_json(reply.get());
    trans_deinit();
    return 0;
}

int on_get_auto_maintenance(const char *) {
    disk_maintain_info info{};
    read_disk_maintain_info(KXDB_PATH, &info);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "logRetention", info.logRetention);
    json_add_int(reply.get(), "photoRetention", info.photoRetention);
    return cgi_reply_json(reply.get());
}

int check_auto_maintenance(json_object *body) {
    return allowed_retention(body, "logRetention") && allowed_retention(body, "photoRetention") ? 0 : -1;
}

int on_set_auto_maintenance(const char *body) {
    json_ptr json = json_parse_body(body);
    // An unparsable or out-of-range body returns 0 with no reply.
    if (!json || check_auto_maintenance(json.get()) != 0)
        return 0;
    disk_maintain_info info{};
    json_get_int(json.get(), "logRetention", info.logRetention);
    json_get_int(json.get(), "photoRetention", info.photoRetention);
    // A store failure answers the error reply before the core service hears of any change.
    if (write_disk_maintain_info(KXDB_PATH, &info) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_SET_DISK_MAINTAIN, 0, nullptr, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

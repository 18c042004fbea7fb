// RAID arrays, hot spares and the RAID mode switch: "/6104" ... "/6109".
#include "disk_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstdlib>
#include <string>

int check_raid_info(json_object *json) {
    // id must pass json_int_in between 10 and 15, and "enable" must be present.
    if (!json || !json_int_in(json, "id", 10, 15) || !json_has(json, "enable"))
        return -1;
    // The member count travels beside 16 member slots: a larger count would
    // name members the record cannot hold.
    if (!json_int_in(json, "sata_port", 0, INT32_MAX) || !json_int_in(json, "sata_cnt", 0, RAID_MEMBERS) ||
        !json_int_in(json, "level", 0, INT32_MAX))
        return -1;
    return 0;
}

// "sata_port" is a bit mask. Each set bit b below RAID_MEMBERS becomes member port b, in ascending
// order, and higher bits are ignored.
int on_create_raid(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_raid_info(json.get()) != 0)
        return -1;
    raid_info raid{};
    raid.id = json_key_or(json.get(), "id", 0);
    raid.enable = json_int_or(json.get(), "enable", 0);
    raid.level = json_int_or(json.get(), "level", 0);
    // count comes from "sata_cnt", not from the number of set bits, so the two can differ.
    raid.count = json_key_or(json.get(), "sata_cnt", 0);
    const unsigned ports = unsigned(json_key_or(json.get(), "sata_port", 0));
    int n = 0;
    for (int bit = 0; bit < RAID_MEMBERS; ++bit)
        if (ports >> bit & 1)
            raid.ports[n++] = bit;
    storage_request(REQUEST_CREATE_RAID, &raid, sizeof raid, CGI_REPLY_TEXT);
    return 0;
}

// The id is a bare number, which parses as JSON though it is no object.
int on_remove_raid(const char *body) {
    // The tokener parse only checks that the body is JSON. The id itself is read from the raw body
    // text, and 10..16 is accepted.
    json_ptr json(body ? get_request_tokener_json_object(body) : nullptr);
    int id = 0;
    if (!json || !storage_body_number(body, &id) || id < 10 || id > 16)
        return -1;
    raid_info raid{};
    raid.id = id;
    storage_request(REQUEST_REMOVE_RAID, &raid, sizeof raid, CGI_REPLY_TEXT);
    return 0;
}

int on_set_hot_space(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    int32_t port = json_key_or(json.get(), "port", 0);
    if (port == kNoKey)
        return -1;
    // A missing or 0 "hotflag" removes the hot spare. Any other value creates one.
    const int code = json_int_or(json.get(), "hotflag", 0) == 0 ? REQUEST_REMOVE_HOT_SPACE : REQUEST_CREATE_HOT_SPACE;
    storage_request(code, &port, sizeof port, CGI_REPLY_TEXT);
    return 0;
}

int on_rebuild_raid(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    raid_rebuild rebuild{json_key_or(json.get(), "diskport", 0), json_key_or(json.get(), "raidport", 0)};
    // Both ports must be present before the rebuild is asked for.
    if (rebuild.diskport == kNoKey || rebuild.raidport == kNoKey)
        return -1;
    storage_request(REQUEST_REBUILD_RAID, &rebuild, sizeof rebuild, CGI_REPLY_TEXT);
    return 0;
}

int on_get_raid_mode(const char *) {
    // Replies with the stored mode as decimal text, or "0" when it is unset.
    return cgi_writeback_webserver(CGI_REPLY_TEXT, std::to_string(get_param_int(VODAVED_DB, "raidmode", 0)).c_str());
}

// A body that is no number sets nothing; a number other than 0 or 1 is 0.
int on_set_raid_mode(const char *body) {
    int mode = 0;
    if (!body_number(body, mode))
        return -1;
    // For example, a body of "2" stores 0.
    if (mode != 0 && mode != 1)
        mode = 0;
    if (storage_set_param("raidmode", mode) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_create_raid_cb(int count, const void *data) { return storage_result_text_cb(count, data); }
int on_remove_raid_cb(int count, const void *data) { return storage_result_text_cb(count, data); }
int on_create_space_cb(int count, const void *data) { return storage_result_text_cb(count, data); }
int on_remove_space_cb(int count, const void *data) { return storage_result_text_cb(count, data); }
int on_rebuild_raid_cb(int count, const void *data) { return storage_result_text_cb(count, data); }

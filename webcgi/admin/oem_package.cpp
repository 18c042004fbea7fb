// The OEM area's accounts, bulk camera addressing and the download stub.
#include "system_misc.h"
#include "system_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "store_records.h"
#include "vodaved.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Stores the channel's camera address; the rest of the record stays.
int write_camera_ip(const char *db, int channel, const char *address) {
    return edit_camera(db, channel, [&](camera &c) {
        std::snprintf(c.ipAddr, sizeof c.ipAddr, "%s", address);
        return 0;
    });
}
} // namespace

int read_users_oem(const char *db, oem_user *records, int *count) {
    return read_oem_users(db, records, count);
}

int on_get_oem_user_list(const char *) {
    std::unique_ptr<oem_user[]> users(new (std::nothrow) oem_user[OEM_USER_ROWS]());
    if (!users || ::access(nvr_path(VODAVED_OEM_DB).c_str(), F_OK) != 0)
        return 0;
    int count = 0;
    read_users_oem(VODAVED_OEM_DB, users.get(), &count);
    if (count < 0 || count > OEM_USER_ROWS)
        count = count < 0 ? 0 : OEM_USER_ROWS;
    json_ptr list(json_object_new_array());
    for (int i = 0; i < count; ++i) {
        const oem_user &u = users[i];
        if (!u.enable)
            continue;
        json_object *o = json_object_new_object();
        json_add_int(o, "id", u.id);
        json_add_int(o, "enable", u.enable);
        json_object_object_add(o, "name", json_field_text(u.name));
        json_add_int(o, "type", u.type);
        json_add_int(o, "permission", u.permission);
        json_add_int(o, "remotePermission", u.remotePermission);
        json_object_array_add(list.get(), o);
    }
    return cgi_reply_json(list.get());
}

// A body that is no JSON or a "startip" that is no dotted IPv4 address
// stores nothing. The loops stop at the recorder's channels (at most 64),
// and at once when there are no channels per address.
int on_assign_ipc_ip(const char *body) {
    if (!body)
        return 0;
    json_ptr json = json_parse_body(body);
    char start[32] = {};
    in_addr addr{};
    if (!json || !json_get_text(json.get(), "startip", start, sizeof start) || ::inet_pton(AF_INET, start, &addr) != 1)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    int32_t num = 0, per = 0;
    json_get_int(json.get(), "chnNum", num);
    json_get_int(json.get(), "chnFre", per);
    int limit = get_param_int(KXDB_PATH, "max_cameras", 32);
    if (limit > 64)
        limit = 64;
    const auto *octets = reinterpret_cast<const unsigned char *>(&addr);
    int channel = 0;
    for (int i = 0; per > 0 && i < num && channel < limit; ++i) {
        char ip[32];
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", octets[0], octets[1], octets[2], unsigned(octets[3] + i) % 256u);
        for (int j = 0; j < per && channel < limit; ++j)
            write_camera_ip(KXDB_PATH, channel++, ip);
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_dw_download(const char *) { return cgi_writeback_webserver(CGI_REPLY_TEXT, "NG download"); }

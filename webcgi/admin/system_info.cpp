// The device information page: the core service's device record, a few
// settings and the recorder's uptime.
#include "system_maintenance.h"
#include "system_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "runner.h"
#include "vodaved.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// A text field that ends at its NUL or where the next field begins.
template <size_t N> void add_field(json_object *o, const char *key, const char (&field)[N]) {
    json_object_object_add(o, key, json_field_text(field));
}
} // namespace

// Cuts the uptime text before the user count: with "users" present it ends 5 bytes before that
// word, so " 10:00:00 up 3 days,  2:15,  2 users,  load average: 0.00" becomes " 10:00:00 up 3
// days,  2:15".
int cut_uptime_text(char *text) {
    if (char *users = std::strstr(text, "users")) {
        // Fewer than 5 bytes before "users" cuts at 0, leaving empty text.
        text[users - text >= 5 ? users - text - 5 : 0] = '\0';
        return 0;
    }
    // Without "users" the cut falls two bytes before the first 'l'; when neither applies the
    // result is -1 and the text stays whole.
    if (char *l = std::strchr(text, 'l')) {
        if (l - text >= 2) {
            text[l - text - 2] = '\0';
            return 0;
        }
    }
    return -1;
}

int get_system_uptime(char *text, int size) {
    if (!text || size < 1)
        return -1;
    // The buffer is zeroed and at most size - 1 bytes are copied in, so the text always ends with
    // a NUL; a failed run leaves it empty.
    std::memset(text, 0, size_t(size));
    std::string out;
    RunOptions opts;
    opts.stdout_data = &out;
    opts.max_output = size_t(size - 1);
    if (nvr_run({"uptime"}, opts) == -1)
        return -1;
    std::memcpy(text, out.data(), out.size() < size_t(size - 1) ? out.size() : size_t(size - 1));
    return cut_uptime_text(text);
}

int on_get_system_info(const char *) {
    // Waits for on_get_system_info_cb, which writes the reply; if the callback never set
    // g_callback_done a JSON error goes out instead.
    cgi_start_ipc(on_system_ipc_callback, REQUEST_GET_SYSTEM_INFO, 0, nullptr, 0);
    if (g_callback_done.load() == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_get_system_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    device_info d;
    std::memcpy(&d, data, sizeof d);
    const int stream_info = get_param_int(KXDB_PATH, "stream_information", 0);
    char plugin[32], mplugin[32], company[64];
    get_param_value(KXDB_PATH, "plugin_version", plugin, sizeof plugin, "1.0");
    get_param_value(KXDB_PATH, "mplugin_version", mplugin, sizeof mplugin, "1.0");
    char uptime[64];
    // The result is not checked: uptime holds the cut text, the whole output when no cut applied,
    // or empty text when the run failed.
    get_system_uptime(uptime, sizeof uptime);
    json_ptr o(json_object_new_object());
    // Returning -1 here leaves g_callback_done unset, so the handler answers the error.
    if (!o)
        return -1;
    json_add_text(o.get(), "hostName", "");
    add_field(o.get(), "deviceName", d.deviceName);
    json_add_int(o.get(), "deviceId", d.deviceId);
    // product repeats deviceName, and sncode below repeats sn.
    add_field(o.get(), "product", d.deviceName);
    add_field(o.get(), "hwver", d.hwver);
    add_field(o.get(), "software", d.software);
    json_add_int(o.get(), "oemversion", d.oemversion);
    add_field(o.get(), "sn", d.sn);
    add_field(o.get(), "prefix", d.prefix);
    json_add_text(o.get(), "pluginVersion", plugin);
    json_add_text(o.get(), "mpluginVersion", mplugin);
    add_field(o.get(), "macAddress", d.macAddress);
    json_add_int(o.get(), "kxddns", d.kxddns);
    json_add_text(o.get(), "uptime", uptime);
    add_field(o.get(), "sncode", d.sn);
    json_object *res = json_object_new_object();
    json_add_int(res, "displayNum", d.displayNum);
    json_add_int(res, "maxAudioOut", d.maxAudioOut);
    json_add_int(res, "maxNetworkLan", d.maxNetworkLan);
    json_add_int(res, "maxSensor", d.maxSensor);
    json_add_int(res, "maxAlarm", d.maxAlarm);
    json_add_int(res, "maxCameras", d.maxCameras);
    json_add_int(res, "masRs485", d.masRs485);
    json_object_object_add(o.get(), "resource", res);
    json_add_int(o.get(), "kxfsDbup", get_param_int(KXDB_PATH, "kxfs_dbup", 0));
    json_add_int(o.get(), "transProtocol", get_param_int(KXDB_PATH, "transport_protocol", 0));
    json_add_int(o.get(), "streamInfo", stream_info);
    json_add_int(o.get(), "oemonlineupdate", get_param_int(KXDB_PATH, "oemupdateonline", 0));
    get_param_value(KXDB_PATH, "company", company, sizeof company, "Kexmoor");
    json_add_text(o.get(), "company", company);
    json_add_int(o.get(), "isSupportTalk", d.isSupportTalk);
    cgi_reply_json(o.get());
    // Set only after the reply is written, so the waiting handler sends no error.
    g_callback_done = 1;
    return 0;
}

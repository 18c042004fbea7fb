// The general settings page: display outputs, audio, host name, device id,
// wizard, display mode, HDMI hot-plug and stream information.
#include "system_maintenance.h"
#include "system_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "store_records.h"
#include "system_store.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Serves the general settings page. The getter merges the display and network records with single
// stored parameters into one JSON object. The setter validates the body and writes records and
// parameters in one store transaction. Only after the commit does it notify the core service, log
// and reply, and when the homologous setting changed it requests a restart last.
#define REQUEST_SET_SUB_OUTPUT 1023
#define REQUEST_SET_OUTPUT_RESOLUTION 1001
#define REQUEST_APPLY_OUTPUT_RESOLUTION 1015
#define REQUEST_SET_AUDIO_OUTPUT 1002
#define LOG_SUB_GENERAL_SETTINGS 204
#define LOG_PARAM_GENERAL_SETTINGS 913

namespace {
// Reads a stored parameter as text with def as its default and converts it with atoi, so a value
// that is no number gives 0.
int text_param(const char *key, const char *def) {
    char text[8];
    get_param_value(KXDB_PATH, key, text, sizeof text, def);
    return std::atoi(text);
}

bool in_range(json_object *o, const char *key, int lo, int hi) { return json_int_in(o, key, lo, hi); }

// Returns 0 only when every required key is present and in range; audioVolume must be a multiple
// of 10 no greater than 100, so 30 passes and 35 fails, while homologous, hdmihotplug, streamInfo
// and audioStereo go unchecked and are read later with 0 as fallback.
int check_general_info(json_object *o) {
    int32_t volume = 0;
    bool ok = json_has(o, "mainResolution") && in_range(o, "audioOutputOn", 0, 1) &&
              json_get_int(o, "audioVolume", volume) && volume % 10 == 0 && volume <= 100 &&
              in_range(o, "hdmiAudioOn", 0, 1) && json_has(o, "subResolution") && in_range(o, "wizardEnable", 0, 1) &&
              json_has(o, "hostname") && in_range(o, "deviceId", 0, 256) && in_range(o, "displayMode", 0, 1) &&
              in_range(o, "subEnable", 0, 1);
    return ok ? 0 : -1;
}
} // namespace

int on_get_general_info(const char *) {
    display d{};
    read_display(KXDB_PATH, &d);
    network n{};
    read_network(KXDB_PATH, &n);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "displayMode", text_param("display_mode", "0"));
    json_add_int(o.get(), "hdmihotplug", text_param("hdmihotplug", "1"));
    json_add_int(o.get(), "mainResolution", d.mainResolution);
    json_add_int(o.get(), "hdmiAudioOn", d.hdmiAudioOn);
    json_add_int(o.get(), "homologous", get_param_int(KXDB_PATH, "homologous", 1));
    json_add_int(o.get(), "curControl", d.curControl);
    json_add_int(o.get(), "subEnable", d.subEnable);
    json_add_int(o.get(), "subResolution", d.subResolution);
    json_add_int(o.get(), "audioOutputOn", d.audioOutputOn);
    json_add_int(o.get(), "audioVolume", d.audioVolume);
    json_add_int(o.get(), "deviceId", text_param("deviceid", "255"));
    json_object_object_add(o.get(), "hostname", json_field_text(n.hostName));
    json_add_int(o.get(), "wizardEnable", text_param("wizard_enable", "0"));
    return cgi_reply_json(o.get());
}

int on_set_general_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_general_info(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    const int sub_enable = json_int_or(b, "subEnable", 0);
    const int homologous = json_int_or(b, "homologous", 0);
    // This flag alone decides whether subEnable is rewritten, the homologous and quick_screen
    // parameters are stored and a restart is requested.
    const bool homologous_changed = json_int_or(b, "isHomologousChanged", 0) != 0;
    int cur_control = 0, old_main = 0, old_sub = 0, stored_sub_enable = 0;
    display d{};
    store::transaction txn(KXDB_PATH);
    // Keeps the old control value and resolutions for the notices after the commit, and copies the
    // edited record into d.
    bool failed = !txn.ok() || edit_display(KXDB_PATH, [&](display &rec) {
        cur_control = rec.curControl;
        old_main = rec.mainResolution;
        old_sub = rec.subResolution;
        rec.mainResolution = json_int_or(b, "mainResolution", 0);
        rec.audioOutputOn = json_int_or(b, "audioOutputOn", 0);
        rec.audioVolume = json_int_or(b, "audioVolume", 0);
        rec.audioStereo = json_int_or(b, "audioStereo", 0);
        rec.hdmiAudioOn = json_int_or(b, "hdmiAudioOn", 0);
        rec.subResolution = json_int_or(b, "subResolution", 0);
        // subEnable is rewritten only on a homologous change, as its inverse: homologous 0 gives
        // 1, anything else 0; otherwise the requested subEnable is never stored and only drives
        // the notice below.
        if (homologous_changed)
            rec.subEnable = homologous == 0 ? 1 : 0;
        stored_sub_enable = rec.subEnable;
        d = rec;
        return 0;
    }) != 0;
    if (homologous_changed) {
        failed = failed || system_store_param_int("homologous", homologous) != 0;
        const std::string quick = std::to_string(stored_sub_enable);
        if (!failed) {
            int r = set_param_value(KXDB_PATH, "quick_screen", quick.c_str());
            // A set result of 1 falls back to adding the parameter; any other nonzero result, or a
            // failed add, marks the request failed.
            failed = (r == 1 ? add_param_value(KXDB_PATH, "quick_screen", quick.c_str()) : r) != 0;
        }
    }
    char host_name[128] = "";
    json_get_text(b, "hostname", host_name, sizeof host_name);
    failed = failed || edit_network(KXDB_PATH, [&](network &n) {
        // Zeroed first so no byte of a longer old name stays behind the copied one.
        std::memset(n.hostName, 0, sizeof n.hostName);
        nvr_copy_text(n.hostName, sizeof n.hostName, host_name);
        return 0;
    }) != 0;
    int32_t device_id = json_int_or(b, "deviceId", 0);
    // Each write runs only while nothing has failed, since || skips the call once failed is true.
    failed = failed || system_store_param_int("deviceid", device_id) != 0;
    failed = failed || system_store_param_int("wizard_enable", json_int_or(b, "wizardEnable", 0)) != 0;
    failed = failed || system_store_param_int("display_mode", json_int_or(b, "displayMode", 0)) != 0;
    failed = failed || system_store_param_int("hdmihotplug", json_int_or(b, "hdmihotplug", 0)) != 0;
    failed = failed || system_store_param_int("stream_information", json_int_or(b, "streamInfo", 0)) != 0;
    // Every write comes before the first notice: a refused store tells the
    // core service nothing.
    if (failed || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Sent only when the requested subEnable differs from the stored one, curControl is 0 and no
    // homologous change rewrote it: stored 0 and requested 1 sends 1.
    if (stored_sub_enable != sub_enable && cur_control == 0 && !homologous_changed) {
        int32_t v = sub_enable;
        system_notify(REQUEST_SET_SUB_OUTPUT, &v, sizeof v);
    }
    system_notify(REQUEST_SET_DEVICE_ID, &device_id, sizeof device_id);
    char service[32] = "hostname";
    system_notify(REQUEST_APPLY_SERVICE, service, sizeof service);
    if (d.mainResolution != old_main || d.subResolution != old_sub) {
        // Each pair is an output index then its resolution, 0 main and 1 sub; both go when either
        // changed, followed by one apply notice.
        int32_t main_out[2] = {0, d.mainResolution}, sub_out[2] = {1, d.subResolution};
        system_notify(REQUEST_SET_OUTPUT_RESOLUTION, main_out, sizeof main_out);
        system_notify(REQUEST_SET_OUTPUT_RESOLUTION, sub_out, sizeof sub_out);
        system_notify(REQUEST_APPLY_OUTPUT_RESOLUTION, nullptr, 0);
    }
    int32_t audio[3] = {d.hdmiAudioOn, d.audioOutputOn, d.audioVolume};
    system_notify(REQUEST_SET_AUDIO_OUTPUT, audio, sizeof audio);
    system_send_log(LOG_SUB_GENERAL_SETTINGS, LOG_PARAM_GENERAL_SETTINGS);
    cgi_writeback_webserver(CGI_REPLY_TEXT, cur_control != 0 ? "SUB" : "OK");
    // Requested after the reply is written, so the client has its answer first.
    if (homologous_changed)
        system_notify(REQUEST_RESTART_DEVICE, nullptr, 0);
    return 0;
}

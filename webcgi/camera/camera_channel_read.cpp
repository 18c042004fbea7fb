// Reading the camera channels: the live list, one channel's record, the
// protocol catalogue, the channel names and the PoE settings.
#include "camera_json.h"
#include "camera_module.h"
#include "camera_records.h"
#include "camera_store.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdio>

int camera_reply_json(json_object *o) {
    return cgi_writeback_webserver(CGI_REPLY_JSON, json_object_to_json_string(o));
}

namespace {
int max_cameras() {
    return std::clamp(get_param_int(VODAVED_DB, "max_cameras", CAMERA_DEFAULT_MAX_CAMERAS), 0, CAMERA_MAX_CHANNELS);
}

json_object *osd_name_json(int channel) {
    char name[128] = "";
    if (channel >= 0 && channel < CAMERA_MAX_CHANNELS)
        read_osd_name(VODAVED_DB, name, channel);
    return camera_json_text(name);
}

json_object *ipc_list_entry_json(const ipc_list_entry &e) {
    json_object *o = json_object_new_object();
    camera_json_add_int(o, "id", e.id);
    camera_json_add_int(o, "enable", 1);
    camera_json_add(o, "name", osd_name_json(e.id));
    camera_json_add(o, "ipAddr", camera_json_text(e.ipAddr));
    camera_json_add_int(o, "managePort", e.managePort);
    camera_json_add_int(o, "camProtocol", e.camProtocol);
    camera_json_add(o, "vendor", camera_json_text(e.vendor));
    camera_json_add(o, "sn", camera_json_text(e.sn));
    camera_json_add(o, "snReal", camera_json_text(e.snReal));
    camera_json_add(o, "mac", camera_json_text(e.mac));
    camera_json_add(o, "model", camera_json_text(e.model));
    camera_json_add(o, "fwVersion", camera_json_text(e.fwVersion));
    camera_json_add_int(o, "state", e.state);
    camera_json_add_int(o, "mainRtspPort", e.mainRtspPort);
    camera_json_add_int(o, "physicalport", e.physicalport);
    camera_json_add_int(o, "poechannel", e.poechannel);
    camera_json_add_int(o, "alarmin", e.alarmin);
    camera_json_add_int(o, "alarmout", e.alarmout);
    camera_json_add_int(o, "whiteLed", e.whiteLed);
    camera_json_add_int(o, "ledAlarm", e.ledAlarm);
    camera_json_add_int(o, "ledManual", e.ledManual);
    camera_json_add_int(o, "minorid", e.minorid);
    camera_json_add_int(o, "subState", e.subState);
    camera_json_add_int(o, "connectState", e.connectState);
    camera_json_add(o, "ddns", camera_json_text(e.ddns));
    camera_json_add(o, "chipinfo", camera_json_text(e.chipinfo));
    return o;
}
} // namespace

int on_get_ipc_list(const char *) {
    cgi_start_ipc(on_camera_ipc_callback, REQUEST_GET_IPC_LIST, 0, nullptr, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    return 0;
}

int on_get_ipc_list_ex(const char *body) { return on_get_ipc_list(body); }

// Less than one whole record is no answer: the handler's wait ends in its
// error reply.
int on_get_ipc_list_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    CameraJson reply(json_object_new_object());
    json_object *list = json_object_new_array();
    const auto *entries = static_cast<const ipc_list_entry *>(data);
    for (int i = 0; i < count; ++i) {
        ipc_list_entry e;
        memcpy(&e, entries + i, sizeof e); // reply data carries no alignment promise
        json_object_array_add(list, ipc_list_entry_json(e));
    }
    camera_json_add(reply.get(), "IPC", list);
    camera_json_add_int(reply.get(), "maxIPCNums", get_param_int(VODAVED_DB, "max_cameras", CAMERA_DEFAULT_MAX_CAMERAS));
    camera_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// The stored camera password is write-only: it is never sent back, the key
// carries the empty text.
int on_get_digital_channel(const char *body) {
    int chnid = -1;
    if (!body || on_cgi_get_value_by_json(body, "chnid", &chnid) != 0 || chnid < 0 || chnid >= CAMERA_MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    osd o{};
    o.id = chnid;
    read_osd(VODAVED_DB, &o, chnid);
    camera cam{};
    cam.id = chnid;
    read_camera(VODAVED_DB, &cam, chnid);
    ipc_model model{};
    model.id = cam.protocol;
    read_ipc_model(VODAVED_DB, &model, cam.protocol);

    CameraJson reply(json_object_new_object());
    json_object *r = reply.get();
    camera_json_add_int(r, "id", cam.id);
    camera_json_add(r, "name", camera_json_text(o.name));
    camera_json_add(r, "ipAddr", camera_json_text(cam.ipAddr));
    camera_json_add_int(r, "managePort", cam.managePort);
    camera_json_add_int(r, "protocol", model.protocol);
    camera_json_add_int(r, "model", cam.protocol);
    camera_json_add(r, "userName", camera_json_text(cam.userName));
    camera_json_add(r, "password", json_object_new_string(""));
    camera_json_add_int(r, "transmitProtocol", cam.transmitProtocol);
    camera_json_add_int(r, "mainRtspPort", cam.mainRtspPort);
    camera_json_add(r, "mainSourcePath", camera_json_text(cam.mainSourcePath));
    camera_json_add_int(r, "subRtspEnable", cam.enableSubStream);
    camera_json_add_int(r, "subRtspPort", cam.subRtspPort);
    camera_json_add(r, "subSourcePath", camera_json_text(cam.subSourcePath));
    camera_json_add_int(r, "syncTime", cam.syncTime);
    camera_json_add(r, "mainRtspUrl", camera_json_text(cam.mainrtspurl));
    camera_json_add(r, "subRtspUrl", camera_json_text(cam.subrtspurl));
    camera_json_add_int(r, "physicalport", cam.physicalport);
    camera_json_add_int(r, "poechannel", cam.poechannel);
    camera_json_add(r, "mac_addr", camera_json_text(cam.mac_addr));
    camera_json_add_int(r, "minorid", cam.minorid);
    camera_json_add(r, "ddns", camera_json_text(cam.ddns));
    camera_json_add_int(r, "httpsPort", cam.httpsPort);
    return camera_reply_json(r);
}

int on_get_ipc_protocols(const char *) {
    CameraJson reply(json_object_new_object());
    json_object *list = json_object_new_array();
    ipc_protocol *protocols = nullptr;
    int count = 0;
    read_ipc_protocols(VODAVED_DB, &protocols, &count);
    for (int i = 0; protocols && i < count; ++i) {
        ipc_protocol &p = protocols[i];
        // The page must not offer the model choice of protocol 2.
        if (p.id == 2 && p.display_model == 1) {
            p.display_model = 0;
            write_ipc_protocol(VODAVED_DB, &p);
        }
        json_object *po = json_object_new_object();
        camera_json_add_int(po, "id", p.id);
        camera_json_add(po, "name", camera_json_text(p.name));
        camera_json_add_int(po, "protocolFunction", p.protocolFunction);
        camera_json_add_int(po, "enable", p.enable);
        camera_json_add_int(po, "display_model", p.display_model);
        json_object *models = json_object_new_array();
        ipc_model *m = nullptr;
        int n = 0;
        read_ipc_models_by_protocol(VODAVED_DB, &m, p.id, &n);
        for (int k = 0; m && k < n; ++k) {
            json_object *mo = json_object_new_object();
            camera_json_add_int(mo, "id", m[k].id);
            camera_json_add(mo, "name", camera_json_text(m[k].name));
            camera_json_add_int(mo, "alarm_type", m[k].alarm_type);
            camera_json_add_int(mo, "default_model", m[k].default_model);
            json_object_array_add(models, mo);
        }
        if (m)
            ipc_destroy(m);
        camera_json_add(po, "models", models);
        json_object_array_add(list, po);
    }
    release_ipc_protocol(&protocols);
    camera_json_add(reply.get(), "protocols", list);
    return camera_reply_json(reply.get());
}

int on_get_all_ipc_names(const char *) {
    CameraJson reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int ch = 0, n = max_cameras(); ch < n; ++ch) {
        json_object *o = json_object_new_object();
        camera_json_add_int(o, "id", ch);
        camera_json_add(o, "name", osd_name_json(ch));
        json_object_array_add(list, o);
    }
    camera_json_add(reply.get(), "IPC", list);
    return camera_reply_json(reply.get());
}

// The PoE cameras' default password is a secret of the store: the route
// answers the empty text and never the stored or the configured value.
int on_get_poe_camera_pwd(const char *) { return cgi_writeback_webserver(CGI_REPLY_TEXT, ""); }

int on_get_max_poe_num(const char *) {
    char text[16];
    snprintf(text, sizeof text, "%d", get_param_int(VODAVED_DB, "max_poe_num", 0));
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text);
}

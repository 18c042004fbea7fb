// Reading the camera channels: the live list, one channel's record, the
// protocol catalogue, the channel names and the PoE settings.
#include "json_ptr.h"
#include "json_stream.h"
#include "rights.h"
#include "session.h"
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

namespace {
int max_cameras() {
    // The stored count is clamped to 0..CAMERA_MAX_CHANNELS, so a larger stored value lists every
    // channel and a negative one lists none.
    return std::clamp(get_param_int(VODAVED_DB, "max_cameras", CAMERA_DEFAULT_MAX_CAMERAS), 0, CAMERA_MAX_CHANNELS);
}

json_object *osd_name_json(int channel) {
    char name[128] = "";
    // A channel out of range gives the empty name without reading the store.
    if (channel >= 0 && channel < CAMERA_MAX_CHANNELS)
        read_osd_name(VODAVED_DB, name, channel);
    return json_field_text(name);
}

void ipc_list_entry_json(json_stream &out, const ipc_list_entry &e) {
    char name[128] = "";
    if (e.id >= 0 && e.id < CAMERA_MAX_CHANNELS)
        read_osd_name(VODAVED_DB, name, e.id);
    // List entries always report enable 1.
    out.object().num("id", e.id).num("enable", 1).field("name", name).field("ipAddr", e.ipAddr);
    out.num("managePort", e.managePort).num("camProtocol", e.camProtocol).field("vendor", e.vendor);
    out.field("sn", e.sn).field("snReal", e.snReal).field("mac", e.mac).field("model", e.model);
    out.field("fwVersion", e.fwVersion).num("state", e.state).num("mainRtspPort", e.mainRtspPort);
    out.num("physicalport", e.physicalport).num("poechannel", e.poechannel).num("alarmin", e.alarmin);
    out.num("alarmout", e.alarmout).num("whiteLed", e.whiteLed).num("ledAlarm", e.ledAlarm);
    out.num("ledManual", e.ledManual).num("minorid", e.minorid).num("subState", e.subState);
    out.num("connectState", e.connectState).field("ddns", e.ddns).field("chipinfo", e.chipinfo).end();
}
} // namespace

int on_get_ipc_list(const char *) {
    // This waits for the callback, which sets g_callback_done after writing the list. If the flag
    // is still 0, the JSON error is written instead. The handler returns 0 either way.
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
    const auto *entries = static_cast<const ipc_list_entry *>(data);
    json_stream reply;
    reply.object().array("IPC");
    for (int i = 0; i < count; ++i) {
        ipc_list_entry e;
        memcpy(&e, entries + i, sizeof e); // reply data carries no alignment promise
        ipc_list_entry_json(reply, e);
    }
    // Unlike max_cameras(), this sends the stored value unclamped.
    reply.end().num("maxIPCNums", get_param_int(VODAVED_DB, "max_cameras", CAMERA_DEFAULT_MAX_CAMERAS));
    reply.finish();
    // The flag is set only after the reply is finished, so the waiting handler does not write its
    // error reply.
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
    // The ids are preset so that even a failed read answers for the requested channel. The model
    // lookup uses the camera's protocol field as the model id.
    o.id = chnid;
    read_osd(VODAVED_DB, &o, chnid);
    camera cam{};
    cam.id = chnid;
    read_camera(VODAVED_DB, &cam, chnid);
    ipc_model model{};
    model.id = cam.protocol;
    read_ipc_model(VODAVED_DB, &model, cam.protocol);

    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "id", cam.id);
    json_object_object_add(r, "name", json_field_text(o.name));
    json_object_object_add(r, "ipAddr", json_field_text(cam.ipAddr));
    json_add_int(r, "managePort", cam.managePort);
    // "protocol" comes from the model table, while "model" carries the camera's own protocol
    // field.
    json_add_int(r, "protocol", model.protocol);
    json_add_int(r, "model", cam.protocol);
    json_object_object_add(r, "userName", json_field_text(cam.userName));
    json_object_object_add(r, "password", json_object_new_string(""));
    json_add_int(r, "transmitProtocol", cam.transmitProtocol);
    json_add_int(r, "mainRtspPort", cam.mainRtspPort);
    json_object_object_add(r, "mainSourcePath", json_field_text(cam.mainSourcePath));
    // The reply key names differ from the keys add and edit read (for example enableSubStream and
    // mainrtspurl).
    json_add_int(r, "subRtspEnable", cam.enableSubStream);
    json_add_int(r, "subRtspPort", cam.subRtspPort);
    json_object_object_add(r, "subSourcePath", json_field_text(cam.subSourcePath));
    json_add_int(r, "syncTime", cam.syncTime);
    json_object_object_add(r, "mainRtspUrl", json_field_text(cam.mainrtspurl));
    json_object_object_add(r, "subRtspUrl", json_field_text(cam.subrtspurl));
    json_add_int(r, "physicalport", cam.physicalport);
    json_add_int(r, "poechannel", cam.poechannel);
    json_object_object_add(r, "mac_addr", json_field_text(cam.mac_addr));
    json_add_int(r, "minorid", cam.minorid);
    json_object_object_add(r, "ddns", json_field_text(cam.ddns));
    json_add_int(r, "httpsPort", cam.httpsPort);
    return cgi_reply_json(r);
}

int on_get_ipc_protocols(const char *) {
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    ipc_protocol *protocols = nullptr;
    int count = 0;
    // The protocol list comes back allocated and is freed by release_ipc_protocol below. Each
    // model list is freed by ipc_destroy.
    read_ipc_protocols(VODAVED_DB, &protocols, &count);
    for (int i = 0; protocols && i < count; ++i) {
        ipc_protocol &p = protocols[i];
        // The page must not offer the model choice of protocol 2.
        if (p.id == 2 && p.display_model == 1) {
            p.display_model = 0;
            // A correction the read makes on its way: the reply offers no model choice either way, and a
            // refused write is made again by the next read.
            (void)edit_ipc_protocol(VODAVED_DB, p.id, [](ipc_protocol &stored) { stored.display_model = 0; });
        }
        json_object *po = json_object_new_object();
        json_add_int(po, "id", p.id);
        json_object_object_add(po, "name", json_field_text(p.name));
        json_add_int(po, "protocolFunction", p.protocolFunction);
        json_add_int(po, "enable", p.enable);
        json_add_int(po, "display_model", p.display_model);
        json_object *models = json_object_new_array();
        ipc_model *m = nullptr;
        int n = 0;
        read_ipc_models_by_protocol(VODAVED_DB, &m, p.id, &n);
        for (int k = 0; m && k < n; ++k) {
            json_object *mo = json_object_new_object();
            json_add_int(mo, "id", m[k].id);
            json_object_object_add(mo, "name", json_field_text(m[k].name));
            json_add_int(mo, "alarm_type", m[k].alarm_type);
            json_add_int(mo, "default_model", m[k].default_model);
            json_object_array_add(models, mo);
        }
        if (m)
            ipc_destroy(m);
        json_object_object_add(po, "models", models);
        json_object_array_add(list, po);
    }
    release_ipc_protocol(&protocols);
    json_object_object_add(reply.get(), "protocols", list);
    return cgi_reply_json(reply.get());
}

int on_get_all_ipc_names(const char *) {
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // The limit is read once, before the loop.
    for (int ch = 0, n = max_cameras(); ch < n; ++ch) {
        json_object *o = json_object_new_object();
        json_add_int(o, "id", ch);
        json_object_object_add(o, "name", osd_name_json(ch));
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "IPC", list);
    return cgi_reply_json(reply.get());
}

// The password the recorder gives the cameras of its PoE ports, as stored
// ("poepsd"; the deployment stores its default there). Only an administrator
// reads it; any other session gets the empty text.
int on_get_poe_camera_pwd(const char *) {
    char text[64] = "";
    const SessionInfo *s = cgi_acting_session();
    // Without a session, or for any non-administrator type, the text stays empty.
    if (s && s->type == USER_TYPE_ADMIN)
        get_param_value(VODAVED_DB, "poepsd", text, sizeof text, "");
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text);
}

int on_get_max_poe_num(const char *) {
    char text[16];
    // A missing "max_poe_num" is sent as "0".
    snprintf(text, sizeof text, "%d", get_param_int(VODAVED_DB, "max_poe_num", 0));
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text);
}

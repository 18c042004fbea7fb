// A camera's streams: its capabilities and settings merged with what the
// recorder stores about the channel, changes for one channel or many, and
// the event stream.
#include "camera_common.h"
#include "camera_records.h"

#include "camera_store.h"
#include "log_record.h"
#include "store_records.h"
#include "vodaved.h"

#include <cstddef>
#include <cstdio>

namespace {
// Names one int32 field of ipc_stream_set by byte offset, so apply can fill fields from a table;
// every member listed through SK must be 4 bytes, as apply copies exactly one int32.
struct StreamKey {
    const char *key;
    size_t offset;
};
#define SK(key, member) {key, offsetof(ipc_stream_set, member)}

// Keys both routes read under the same name.
const StreamKey common_keys[] = {
    SK("subEnable", subEnable),
    SK("mainVideoType", mainVideoType),     SK("mainResWidth", mainResWidth),
    SK("mainResHeight", mainResHeight),     SK("mainFramerate", mainFramerate),
    SK("mainBitrate", mainBitrate),         SK("IframeInterval", IframeInterval),
    SK("SmartStream", SmartStream),         SK("SmartStreamLevel", SmartStreamLevel),
    SK("subVideoType", subVideoType),       SK("subResWidth", subResWidth),
    SK("subResHeight", subResHeight),       SK("subFramerate", subFramerate),
    SK("subBitrate", subBitrate),           SK("subIframeInterval", subIframeInterval),
    SK("SubSmartStream", SubSmartStream),   SK("SubSmartStreamLevel", SubSmartStreamLevel),
};
// Read only by the one-channel route; its "bitrateControl" fills mainBitrateControl, while the
// batch route reads "mainBitrateControl" for the same field.
const StreamKey one_channel_keys[] = {
    SK("videoTypeEnable", videoTypeEnable), SK("fisheyeType", fisheyeType),
    SK("bitrateControl", mainBitrateControl), SK("SubBitrateControl", subBitrateControl),
    SK("recordtype", recordtype),           SK("etframerate", etframerate),
    SK("etIframeinterval", etIframeinterval), SK("etbitrate", etbitrate),
};
// Read only by the batch route; the one-channel route sets transmitProtocol and syncTime to -1
// instead.
const StreamKey batch_keys[] = {
    SK("transmitProtocol", transmitProtocol), SK("syncTime", syncTime),
    SK("mainBitrateControl", mainBitrateControl), SK("subBitrateControl", subBitrateControl),
};

// Every listed field is written, a missing key as 0, so a table applied later overwrites its
// fields even when the body leaves them out.
template <size_t N> void apply(ipc_stream_set &s, json_object *o, const StreamKey (&keys)[N]) {
    auto *base = reinterpret_cast<unsigned char *>(&s);
    for (const auto &k : keys) {
        int32_t v = json_int_or(o, k.key, 0);
        memcpy(base + k.offset, &v, sizeof v);
    }
}

// The starting record for both set routes. chnMask holds 64 '0' characters, so no channel is
// selected until a route marks one with '1'. reserved1 and every reserved4 entry are -1, and the
// common keys come from the body.
ipc_stream_set stream_set(json_object *o) {
    ipc_stream_set s{};
    memset(s.chnMask, '0', 64);
    s.reserved1 = -1;
    for (auto &r : s.reserved4)
        r = -1;
    apply(s, o, common_keys);
    return s;
}

json_object *stream_json(const ipc_resolution (&res)[IPC_STREAM_RESOLUTIONS], const ipc_stream_params &p) {
    json_object *o = json_object_new_object();
    json_object *list = json_object_new_array();
    int cur = 0;
    // The list stops at the first entry with a zero width or height, or after
    // IPC_STREAM_RESOLUTIONS entries.
    for (int i = 0; i < IPC_STREAM_RESOLUTIONS && res[i].width != 0 && res[i].height != 0; ++i) {
        json_object *r = json_object_new_object();
        json_add_int(r, "width", res[i].width);
        json_add_int(r, "height", res[i].height);
        char name[32];
        // A 1920 by 1080 entry is named "1920*1080".
        snprintf(name, sizeof name, "%d*%d", res[i].width, res[i].height);
        json_add_text(r, "name", name);
        json_object_array_add(list, r);
        // curRes is the index of the entry matching the current size, 0 when none matches. Entries
        // 1920x1080 and 1280x720 with a current size of 1280x720 give 1; with a repeated size the
        // last match wins.
        if (res[i].width == p.curWidth && res[i].height == p.curHeight)
            cur = i;
    }
    json_add_int(o, "curRes", cur);
    json_object_object_add(o, "res", list);
    json_add_int(o, "framerateMax", p.framerateMax);
    json_add_int(o, "framerateMin", p.framerateMin);
    json_add_int(o, "bitrateMax", p.bitrateMax);
    json_add_int(o, "bitrateMin", p.bitrateMin);
    json_add_int(o, "framerate", p.framerate);
    json_add_int(o, "bitrate", p.bitrate);
    json_add_int(o, "iframeinterval", p.iframeinterval);
    json_add_int(o, "iframeIntervalMin", p.iframeIntervalMin);
    json_add_int(o, "iframeIntervalMax", p.iframeIntervalMax);
    json_add_int(o, "bitrateCtrl", p.bitrateCtrl);
    return o;
}

void send_stream_log(int channel) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = LOG_SUB_CAMERA_STREAM;
    entry.parameter = LOG_PARAM_CAMERA_STREAM;
    // Log channel numbers count from 1: channel 0 is logged as 1.
    entry.chanNo = channel + 1;
    camera_notify(REQUEST_WRITE_LOG, &entry, int(sizeof entry));
}

// The "chnid" of an event-stream body; false (and the error reply) when the
// body is missing, does not parse or names no channel.
bool event_stream_body(const char *body, json_ptr &o, int32_t &chnid) {
    o = json_parse_body(body);
    chnid = json_key_or(o.get(), "chnid", 0);
    // The error reply is written here, so callers only return 0 on false.
    if (!o || !camera_channel_ok(chnid)) {
        cgi_error_to_webserver(CGI_REPLY_JSON);
        return false;
    }
    return true;
}
} // namespace

int check_ipc_stream_info(json_object *o) {
    // id must lie in 0..CAMERA_MAX_CHANNELS-1, audioEnable in 0..1, and the main frame rate,
    // bitrate, width and height must be non-negative; subEnable need only be present. A return of
    // -1 means refused, with no reply written here.
    if (!json_int_in(o, "id", 0, CAMERA_MAX_CHANNELS - 1) || !json_int_in(o, "mainFramerate", 0, INT32_MAX) ||
        !json_int_in(o, "mainBitrate", 0, INT32_MAX) || !json_has(o, "subEnable") ||
        !json_int_in(o, "audioEnable", 0, 1) || !json_int_in(o, "mainResWidth", 0, INT32_MAX) ||
        !json_int_in(o, "mainResHeight", 0, INT32_MAX))
        return -1;
    return 0;
}

int on_get_ipc_stream_info(const char *body) {
    int32_t chnid = -1;
    // The channel comes from "chnid"; on_get_ipc_stream_info_cb writes the service's answer.
    if (!body || on_cgi_get_value_by_json(body, "chnid", &chnid) != 0 || !camera_channel_ok(chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return camera_ask(REQUEST_GET_IPC_STREAM_INFO, &chnid, sizeof chnid, CGI_REPLY_JSON);
}

int on_get_ipc_stream_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto caps = reply_record<ipc_stream_caps>(data);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "stateCode", caps.stateCode);
    // A non-zero stateCode is answered with that code alone.
    if (caps.stateCode != 0)
        return camera_reply_json(r);

    // A channel outside 0..63 reads no store row: no name, stored keys 0.
    int ch = caps.channel;
    osd name{};
    camera cam{};
    ipc_model model{};
    if (camera_channel_ok(ch)) {
        name.id = cam.id = ch;
        read_osd(VODAVED_DB, &name, ch);
        read_camera(VODAVED_DB, &cam, ch);
        // The model row is looked up by the camera's protocol value, and the reply's "protocol" is
        // that model row's protocol field.
        model.id = cam.protocol;
        read_ipc_model(VODAVED_DB, &model, cam.protocol);
    }
    json_add_int(r, "id", ch);
    json_object_object_add(r, "name", json_field_text(name.name));
    json_add_int(r, "subEnable", caps.subEnable);
    json_add_int(r, "audioEnable", caps.audioEnable);
    json_add_int(r, "videoTypeEnable", caps.videoTypeEnable);
    json_add_int(r, "mainVideoType", caps.main.videoType);
    json_add_int(r, "subVideoType", caps.sub.videoType);
    json_add_int(r, "ipc_type", caps.ipc_type);
    json_add_int(r, "syncTime", cam.syncTime);
    json_add_int(r, "protocol", model.protocol);
    json_add_int(r, "managePort", cam.managePort);
    json_add_int(r, "physicalport", cam.physicalport);
    json_add_int(r, "poechannel", cam.poechannel);
    json_object_object_add(r, "mac_addr", json_field_text(cam.mac_addr));
    json_add_int(r, "transmitProtocol", cam.transmitProtocol);
    json_object_object_add(r, "ddns", json_field_text(cam.ddns));
    json_add_int(r, "httpsPort", cam.httpsPort);
    json_add_int(r, "mainStream", caps.mainStream);
    json_add_int(r, "subStream", caps.subStream);
    json_add_int(r, "SupportSmartStream", caps.SupportSmartStream);
    json_add_int(r, "SmartStream", caps.SmartStream);
    json_add_int(r, "SmartStreamLevel", caps.SmartStreamLevel);
    json_add_int(r, "SubSupportSmartStream", caps.SubSupportSmartStream);
    json_add_int(r, "SubSmartStream", caps.SubSmartStream);
    json_add_int(r, "SubSmartStreamLevel", caps.SubSmartStreamLevel);
    // The main and sub streams each get their own resolution list and limits from stream_json.
    json_object_object_add(r, "main", stream_json(caps.mainRes, caps.main));
    json_object_object_add(r, "sub", stream_json(caps.subRes, caps.sub));
    json_add_int(r, "mainGop", caps.mainGop);
    json_add_int(r, "subGop", caps.subGop);
    json_add_int(r, "thirdGop", caps.thirdGop);
    return camera_reply_json(r);
}

int on_set_ipc_stream_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ipc_stream_info(o.get()) != 0)
        return -1;
    int id = json_key_or(o.get(), "id", 0);
    ipc_stream_set s = stream_set(o.get());
    // Only the body's channel is marked; check_ipc_stream_info has already bounded id.
    s.chnMask[id] = '1';
    // This route takes no transmitProtocol or syncTime from the body and sends -1 for both;
    // batch_keys, which carries them, is not applied here.
    s.transmitProtocol = -1;
    s.syncTime = -1;
    apply(s, o.get(), one_channel_keys);
    // The answer goes out through the ask with the text reply type. A log entry follows only when
    // g_callback_done then reads 2, the value on_set_ipc_stream_info_cb passes to
    // camera_reply_json.
    camera_ask(REQUEST_SET_IPC_STREAM_INFO, &s, sizeof s, CGI_REPLY_TEXT);
    if (g_callback_done.load(std::memory_order_acquire) == 2)
        send_stream_log(id);
    // 0 is returned whatever the service answered.
    return 0;
}

// Only the first 64 "chans" name channels.
int on_set_ipc_stream_info_batch(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    ipc_stream_set s = stream_set(o.get());
    json_object *chans = json_member(o.get(), "chans");
    // A non-zero entry i marks channel i: "chans" [1, 0, 1] gives a mask starting "101" followed
    // by '0's; entries past index 63 are never read, matching the 64 mask characters.
    for (size_t i = 0; i < json_array_len(chans) && i < 64; ++i)
        if (json_list_int_or(chans, i, 0) != 0)
            s.chnMask[i] = '1';
    apply(s, o.get(), batch_keys);
    // The batch route fixes these fields instead of reading them: video type enabled, fisheye type
    // 0, and -1 for the record type and the et frame rate, I-frame interval and bitrate.
    s.videoTypeEnable = 1;
    s.fisheyeType = 0;
    s.recordtype = s.etframerate = s.etIframeinterval = s.etbitrate = -1;
    return camera_ask(REQUEST_SET_IPC_STREAM_INFO, &s, sizeof s, CGI_REPLY_JSON);
}

// The reply has no failure form: any whole mask is a success.
int on_set_ipc_stream_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    // The answer is a 64-bit channel mask, written under "res" as the text camera_mask_text makes
    // of it.
    json_add_text(reply.get(), "res", camera_mask_text(reply_record<uint64_t>(data)).c_str());
    return camera_reply_json(reply.get(), 2);
}

int on_cgi_get_ipc_event_stream(const char *body) {
    json_ptr o;
    int32_t chnid = 0;
    if (!event_stream_body(body, o, chnid))
        return 0;
    // The service gets two int32 values, the channel then the fisheye type (0 when absent).
    int32_t request[2] = {chnid, json_int_or(o.get(), "fisheyeType", 0)};
    return camera_ask(REQUEST_GET_IPC_EVENT_STREAM, request, sizeof request, CGI_REPLY_JSON);
}

int on_cgi_get_ipc_event_stream_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    const auto e = reply_record<ipc_event_stream>(data);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", e.chnid);
    json_add_int(reply.get(), "enable", e.enable);
    json_add_int(reply.get(), "framerate", e.framerate);
    json_add_int(reply.get(), "bitrate", e.bitrate);
    json_add_int(reply.get(), "iframeinterval", e.iframeinterval);
    return camera_reply_json(reply.get());
}

int on_cgi_set_ipc_event_stream(const char *body) {
    json_ptr o;
    ipc_event_stream e{};
    // event_stream_body writes the channel straight into the record; the other fields default to 0
    // when absent.
    if (!event_stream_body(body, o, e.chnid))
        return 0;
    e.enable = json_int_or(o.get(), "enable", 0);
    e.framerate = json_int_or(o.get(), "framerate", 0);
    e.bitrate = json_int_or(o.get(), "bitrate", 0);
    e.iframeinterval = json_int_or(o.get(), "iframeinterval", 0);
    return camera_ask(REQUEST_SET_IPC_EVENT_STREAM, &e, sizeof e, CGI_REPLY_JSON);
}

int on_cgi_set_ipc_event_stream_cb(int count, const void *data) { return camera_reply_res(count, data); }

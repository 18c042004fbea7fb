// Live view: start and stop of live streams, a channel's image, the stream
// addresses and external ports, and the live page's log notices.
#include "playback_module.h"
#include "playback_records.h"

#include "cgi_reply.h"
#include "json_ptr.h"

#include <cstring>

namespace {
// Sent by on_reset_live_image for brightness, contrast, saturation, sharpness and noise reduction,
// and echoed unchanged in its reply; image_value_to_percent would turn it into 128 * 100 / 255 =
// 50.2, so 50.
constexpr int kImageResetValue = 128;

// The body as a channel number, when it is one of 0..63: a missing body
// names no channel.
bool body_channel(const char *body, int &channel) { return body_number(body, channel) && check_channel_id(channel) == 0; }

// "/4014"-"/4017", "/4024": "OK" for a channel 0..63, with the log entry of
// the route when it has one (sub type 0: none).
int channel_action(const char *body, int log_sub_type) {
    int channel = 0;
    if (!body_channel(body, channel))
        return -1;
    // Only routes with a log sub type send anything: playback_send_log goes out through
    // playback_notify, so the IPC it opened is stopped before the text reply, and sub type 0 skips
    // both steps.
    if (log_sub_type) {
        playback_send_log(log_sub_type, channel + 1);
        cgi_stop_ipc();
    }
    return playback_reply_ok_text();
}

// A request without payload answered by its builder.
int ask(int request_code) {
    // playback_request returns the flag that playback_reply_json sets, so 0 means no builder wrote
    // a reply and a JSON error is written here instead.
    if (playback_request(request_code, nullptr, 0) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}
} // namespace

// Follows the check_* convention of 0 for valid and -1 for invalid, so callers compare with 0
// rather than test for truth.
int check_channel_id(int channel) { return channel >= 0 && channel < PLAYBACK_MAX_CHANNELS ? 0 : -1; }

int check_live_info(json_object *b) {
    // on_stop_live runs this same check, so a stop request is refused unless its streamFrom passes
    // the 0..1 test, though it sends 0 in that place.
    return json_int_in(b, "id", 0, PLAYBACK_MAX_CHANNELS - 1) && json_int_in(b, "streamType", 0, 1) &&
                   json_int_in(b, "streamFrom", 0, 1)
               ? 0
               : -1;
}

int check_live_image(json_object *b) {
    if (!json_int_in(b, "id", 0, PLAYBACK_MAX_CHANNELS - 1))
        return -1;
    // Only these three are range-checked; Sharpness, NoiseReduction and i2ddnr reach the core
    // service as read.
    for (const char *key : {"brightness", "contrast", "saturation"})
        if (!json_int_in(b, key, 0, 255))
            return -1;
    return 0;
}

int image_value_to_percent(int value) {
    // Rounds half up: 191 gives x = 74.9, and 74.9 - 0.5 >= 74 lifts r to 75; 128 gives 50.2 and
    // stays 50; 255 gives exactly 100.
    const float x = float(value) * 100.0f / 255.0f;
    int r = int(x);
    if (x - 0.5f >= float(r))
        ++r;
    return r;
}

int on_start_live(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_live_info(json.get()) != 0)
        return -1;
    live_request req{json_key_or(json.get(), "id", 0), json_int_or(json.get(), "streamType", 0),
                     json_int_or(json.get(), "streamFrom", 0)};
    // The answer is built by on_start_live_cb; when no builder set the done flag, a JSON error
    // goes out instead.
    if (playback_request(REQUEST_LIVE_START, &req, int(sizeof req)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_stop_live(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_live_info(json.get()) != 0)
        return -1;
    // The stop is sent without waiting for the core service, with streamFrom always 0 whatever the
    // body held, and OK is answered at once.
    live_request req{json_key_or(json.get(), "id", 0), json_int_or(json.get(), "streamType", 0), 0};
    playback_notify(REQUEST_LIVE_STOP, &req, int(sizeof req));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_stop_all_live(const char *) {
    playback_notify(REQUEST_LIVE_STOP_ALL, nullptr, 0);
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_get_live_image(const char *body) {
    json_ptr json = json_parse_body(body);
    // This route names its channel by chnid, where the other live routes use id.
    if (!json || !json_int_in(json.get(), "chnid", 0, PLAYBACK_MAX_CHANNELS - 1))
        return -1;
    int32_t channel = json_key_or(json.get(), "chnid", 0);
    // A flag other than 1 means on_get_live_image_cb wrote nothing, so the JSON error is written
    // here.
    if (playback_request(REQUEST_IMAGE_GET, &channel, int(sizeof channel)) != 1)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_set_live_image(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_live_image(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    // Field order of image_settings is channel, brightness, contrast, saturation, sharpness, noise
    // reduction, i2ddnr; the last three keys are read with the capitals shown.
    image_settings s{json_key_or(b, "id", 0),         json_int_or(b, "brightness", 0),
                     json_int_or(b, "contrast", 0),   json_int_or(b, "saturation", 0),
                     json_int_or(b, "Sharpness", 0),  json_int_or(b, "NoiseReduction", 0),
                     json_int_or(b, "i2ddnr", 0)};
    playback_notify(REQUEST_IMAGE_SET, &s, int(sizeof s));
    // The log detail is in percent of 255; sharpness and noise reduction were not range-checked,
    // so a value above 255 logs above 100.
    image_log_detail d{image_value_to_percent(s.brightness), image_value_to_percent(s.contrast),
                       image_value_to_percent(s.saturation), image_value_to_percent(s.sharpness),
                       image_value_to_percent(s.noise_reduction)};
    playback_send_log(PLAYBACK_LOG_IMAGE, s.channel + 1, &d, int(sizeof d));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_reset_live_image(const char *body) {
    int channel = 0;
    // The body here is a bare channel number, not JSON.
    if (!body_channel(body, channel))
        return -1;
    const int v = kImageResetValue;
    // i2ddnr is set to 0, not to the reset value.
    image_settings s{channel, v, v, v, v, v, 0};
    playback_notify(REQUEST_IMAGE_SET, &s, int(sizeof s));
    cgi_stop_ipc();
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "ChannelId", channel);
    for (const char *key : {"Brightness", "Contrast", "Saturation", "Sharpness", "NoiseReduction"})
        json_add_int(reply.get(), key, v);
    // Written with cgi_reply_json directly, since no playback_request waits on the done flag here;
    // the reply carries the raw 128, not a percent.
    return cgi_reply_json(reply.get());
}

int on_channel_action_4014(const char *body) { return channel_action(body, PLAYBACK_LOG_CHANNEL_4014); }
// 4015 and 4016 only check the channel and answer OK, with no log entry and no IPC.
int on_channel_action_4015(const char *body) { return channel_action(body, 0); }
int on_channel_action_4016(const char *body) { return channel_action(body, 0); }
int on_channel_action_4017(const char *body) { return channel_action(body, PLAYBACK_LOG_CHANNEL_4017); }
int on_log_live_view(const char *body) { return channel_action(body, PLAYBACK_LOG_LIVE); }

int on_get_rtsp_addr(const char *) { return ask(REQUEST_RTSP_ADDR); }

int on_get_extern_port(const char *) { return ask(REQUEST_EXTERN_PORT); }

// The log entry goes out from the reply side before the flag is set.
int on_start_live_cb(int count, const void *data) {
    // count is the number of whole live_reply records received; below 1 nothing is read and the
    // flag stays unset, so on_start_live writes the error.
    if (count < 1)
        return -1;
    live_reply l;
    memcpy(&l, data, sizeof l);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    // Only a non-negative status logs the live view, with the channel taken from the reply rather
    // than the request.
    if (l.status >= 0) {
        json_add_text(r, "status", "OK");
        json_add_int(r, "port", l.port);
        json_add_int(r, "direct", l.direct);
        json_object_object_add(r, "rtspAddr", json_field_text(l.rtspAddr));
        json_object_object_add(r, "resPath", json_field_text(l.resPath));
        playback_send_log(PLAYBACK_LOG_LIVE, l.channel + 1);
    } else {
        json_add_text(r, "status", "ERROR");
    }
    return playback_reply_json(r);
}

int on_get_live_image_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    image_reply im;
    memcpy(&im, data, sizeof im);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    if (im.status < 0) {
        json_add_text(r, "status", "ERROR");
        return playback_reply_json(r);
    }
    json_add_text(r, "status", "OK");
    json_add_int(r, "brightness", im.brightness);
    json_add_int(r, "contrast", im.contrast);
    json_add_int(r, "saturation", im.saturation);
    json_add_int(r, "Sharpness", im.Sharpness);
    json_add_int(r, "NoiseReduction", im.NoiseReduction);
    json_add_int(r, "i2ddnr", im.i2ddnr);
    json_add_int(r, "supportLpr", im.supportLpr);
    json_add_int(r, "isNtPlatform", im.isNtPlatform);
    json_add_int(r, "isPanoramaStitch", im.isPanoramaStitch);
    return playback_reply_json(r);
}

namespace {
// The stream passwords of the reply are never passed to the browser.
json_object *rtsp_entry_json(const stream_addresses &a) {
    // The returned object belongs to the caller; json_object_object_add hands each child to its
    // parent, so ipc and nvr are freed with o.
    json_object *ipc = json_object_new_object();
    json_object_object_add(ipc, "main", json_field_text(a.ipc_main));
    json_object_object_add(ipc, "sub", json_field_text(a.ipc_sub));
    json_object *nvr = json_object_new_object();
    json_object_object_add(nvr, "mainUsername", json_field_text(a.mainUsername));
    // The password keys stay in the reply with empty text, so the reply keeps the same keys.
    json_add_text(nvr, "mainPassword", "");
    json_add_int(nvr, "mainPort", a.mainPort);
    json_add_int(nvr, "mainExternalPort", a.mainExternalPort);
    json_add_int(nvr, "mainDDNSPort", a.mainDDNSPort);
    json_object_object_add(nvr, "mainResPath", json_field_text(a.mainResPath));
    json_add_int(nvr, "mainExternalHttpPort", a.mainExternalHttpPort);
    json_add_int(nvr, "mainDDNSHttpPort", a.mainDDNSHttpPort);
    json_object_object_add(nvr, "subUsername", json_field_text(a.subUsername));
    json_add_text(nvr, "subPassword", "");
    json_add_int(nvr, "subPort", a.subPort);
    json_add_int(nvr, "subExternalPort", a.subExternalPort);
    json_add_int(nvr, "subDDNSPort", a.subDDNSPort);
    json_object_object_add(nvr, "subResPath", json_field_text(a.subResPath));
    json_add_int(nvr, "subExternalHttpPort", a.subExternalHttpPort);
    json_add_int(nvr, "subDDNSHttpPort", a.subDDNSHttpPort);
    json_object *o = json_object_new_object();
    json_object_object_add(o, "ipc", ipc);
    json_object_object_add(o, "nvr", nvr);
    return o;
}
} // namespace

int on_get_rtsp_addr_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    // list is owned by reply once added below and freed with it, together with every entry
    // json_object_array_add gave it.
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        stream_addresses a;
        // The count records lie back to back; memcpy copies each out, so the buffer needs no
        // alignment for the struct.
        memcpy(&a, static_cast<const unsigned char *>(data) + size_t(i) * sizeof a, sizeof a);
        json_object_array_add(list, rtsp_entry_json(a));
    }
    json_ptr reply(json_object_new_object());
    json_object_object_add(reply.get(), "rtspaddr", list);
    return playback_reply_json(reply.get());
}

int on_get_extern_port_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    extern_ports p;
    memcpy(&p, data, sizeof p);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "upnp_extern_port", p.upnp_extern_port);
    json_add_int(reply.get(), "ddns_extern_port", p.ddns_extern_port);
    return playback_reply_json(reply.get());
}

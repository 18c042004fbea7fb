// The recorder's own PTZ settings: the serial port of a channel and the PTZ
// speeds of a camera, kept in the settings store.
#include "ptz_module.h"
#include "ptz_records.h"

#include "json_ptr.h"
#include "ptz_store.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// Its payload is the channel number alone; the port settings themselves reach the store before it
// is sent.
#define REQUEST_SET_PTZ_PORT 1252

struct IntField {
    const char *key;
    int32_t ptz_port::*field;
};

// The port's keys in the order of the "/6050" reply.
const IntField port_fields[] = {
    {"connectType", &ptz_port::connectType}, {"baudRate", &ptz_port::baudRate},
    {"dataBits", &ptz_port::dataBits},       {"stopBits", &ptz_port::stopBits},
    {"parityType", &ptz_port::parityType},   {"protocol", &ptz_port::protocol},
    {"address", &ptz_port::address},
};

struct SpeedField {
    const char *key;
    int32_t ptz_speed::*field;
};

// The JSON key for focus_speed is "foucs_speed", in the reply and in the body alike.
const SpeedField speed_fields[] = {
    {"pan_speed", &ptz_speed::pan_speed},
    {"tilt_speed", &ptz_speed::tilt_speed},
    {"zoom_speed", &ptz_speed::zoom_speed},
    {"foucs_speed", &ptz_speed::focus_speed},
};
} // namespace

int check_ptzport_info(json_object *o) {
    json_object *list = json_member(o, "chnid");
    if (!json_is_member(o, "cnt") || !list || !json_object_is_type(list, json_type_array))
        return -1;
    const int max = INT32_MAX;
    // Each field must lie in its range, for example dataBits 5..8, parityType 0..2 and protocol
    // 0..13; INT32_MAX as the top only demands a non-negative value.
    return json_int_in(o, "connectType", 0, 1) && json_int_in(o, "baudRate", 0, max) &&
                   json_int_in(o, "dataBits", 5, 8) && json_int_in(o, "stopBits", 0, max) &&
                   json_int_in(o, "parityType", 0, 2) && json_int_in(o, "protocol", 0, 13) &&
                   json_int_in(o, "address", 0, max)
               ? 0
               : -1;
}

int on_get_ptzport_info(const char *body) {
    int chn = -1;
    // Reads "chnid" as a plain value here, not through ptz_channel; a failed read or a channel
    // outside 0..63 gets the JSON error reply.
    if (!body || on_cgi_get_value_by_json(body, "chnid", &chn) != 0 || chn < 0 || chn >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ptz_port port;
    read_ptz_port(VODAVED_DB, &port, chn);
    json_ptr reply(json_object_new_object());
    // camId comes from the stored row's channel field, not from the request.
    json_add_int(reply.get(), "camId", port.channel);
    for (const auto &f : port_fields)
        json_add_int(reply.get(), f.key, port.*f.field);
    return cgi_reply_json(reply.get());
}

// "cnt" is held to the length of "chnid" and to the 64 channels; entries
// outside 0..63 are skipped.
int on_set_ptzport_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ptzport_info(o.get()) != 0)
        return -1;
    ptz_port port;
    memset(&port, 0, sizeof port);
    // One set of port values, with absent keys giving 0, is written to every listed channel; only
    // `channel` changes from one pass of the loop to the next.
    for (const auto &f : port_fields)
        port.*f.field = json_int_or(o.get(), f.key, 0);
    json_object *list = json_member(o.get(), "chnid");
    // For example, cnt 10 with three chnid entries gives 3 writes; a cnt of 0 or below writes
    // nothing and still answers "OK".
    int n = std::min<long>({json_key_or(o.get(), "cnt", 0), long(json_array_len(list)), long(MAX_CHANNELS)});
    for (int i = 0; i < n; i++) {
        int32_t ch = 0;
        if (!json_list_int(list, size_t(i), ch) || ch < 0 || ch >= MAX_CHANNELS)
            continue;
        port.channel = ch;
        // A store failure stops the loop with the text error; channels handled before it stay
        // written, sent and logged.
        if (write_ptz_port(VODAVED_DB, &port) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        ptz_send(REQUEST_SET_PTZ_PORT, &ch, int(sizeof ch));
        ptz_log(PTZ_LOG_SETTING, ch);
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_ptz_speed(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t cam = 0;
    // A bad body or channel returns -1 with no reply written.
    if (!o || !ptz_channel(o.get(), "camId", cam))
        return -1;
    ptz_speed s;
    read_ptz_speed(VODAVED_DB, &s, cam); // a camera without a row reads zero speeds
    json_ptr reply(json_object_new_object());
    for (const auto &f : speed_fields)
        json_add_int(reply.get(), f.key, s.*f.field);
    return cgi_reply_json(reply.get());
}

int on_set_ptz_speed(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t cam = 0;
    if (!o || !ptz_channel(o.get(), "camId", cam))
        return -1;
    // All four speeds of the stored row are overwritten; a key missing from the body sets its
    // speed to 0.
    if (edit_ptz_speed(VODAVED_DB, cam, [&](ptz_speed &s) {
        for (const auto &f : speed_fields)
            s.*f.field = json_int_or(o.get(), f.key, 0);
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The reply is written before the log entry, which is sent without waiting.
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    ptz_log(PTZ_LOG_SETTING, cam);
    return 0;
}

// The camera's own motion detection and a PTZ camera's auto tracking, and
// the camera's audio: read from one channel, set for it and the channels
// they are copied to. Nothing is stored.
#include "camera_common.h"
#include "camera_records.h"

#include <algorithm>
#include <memory>

namespace {
using M = ipc_motion;
// One table serves both directions: the getter writes these fields into the reply and the setter
// reads them from the body. "chnid" is not in it, so the getter adds it separately and the setter
// fills it through body_chnid.
const CameraField motion_keys[] = {
    CF_INT(M, "enable", enable),   CF_INT(M, "sensitivity", sensitivity),
    CF_INT(M, "minsize", minsize), CF_INT(M, "mintime", mintime),
    CF_INT(M, "adaptability", adaptability), CF_TEXT(M, "map_mask", map_mask),
};
using T = ipc_auto_tracking;
// Keys read by the setter. "chnid" is left out because body_chnid fills it before these are read.
const CameraField tracking_set_keys[] = {
    CF_INT(T, "enable", enable), CF_INT(T, "show", show), CF_INT(T, "humanVehicleSupport", humanVehicleSupport),
    CF_INT(T, "trackingObject", trackingObject), CF_INT(T, "sensitivity", sensitivity), CF_INT(T, "time", time),
    CF_INT(T, "manual_tracking", manual_tracking), CF_INT(T, "zoom_mode", zoom_mode),
    CF_INT(T, "zoom_number", zoom_number), CF_TEXT(T, "area", area), CF_INT(T, "reportMotion", reportMotion),
};
// Keys written by the getter. "reportMotion" is left out because the builder writes it itself,
// keeping only its low byte.
const CameraField tracking_reply_keys[] = {
    CF_INT(T, "chnid", chnid), CF_INT(T, "enable", enable), CF_INT(T, "show", show),
    CF_INT(T, "sensitivity", sensitivity), CF_INT(T, "time", time), CF_INT(T, "manual_tracking", manual_tracking),
    CF_INT(T, "zoom_mode", zoom_mode), CF_INT(T, "zoom_number", zoom_number), CF_TEXT(T, "area", area),
    CF_INT(T, "humanVehicleSupport", humanVehicleSupport), CF_INT(T, "trackingObject", trackingObject),
};
using C = ipc_audio_config;
// The same table is used for the "config" object of the reply and for the setter's body. It
// includes "chnid", so the setter reads that key again after body_chnid.
const CameraField audio_keys[] = {
    CF_INT(C, "chnid", chnid), CF_INT(C, "audioEnable", audioEnable), CF_INT(C, "audioMode", audioMode),
    CF_INT(C, "denoise", denoise), CF_INT(C, "encoding", encoding), CF_INT(C, "sampleRate", sampleRate),
    CF_INT(C, "inputGain", inputGain), CF_INT(C, "inputMode", inputMode),
    CF_INT(C, "audioGainControl", audioGainControl), CF_INT(C, "outputVolume", outputVolume),
    CF_INT(C, "audioBitrate", audioBitrate),
};

// Getters and setters of one "chnid": an absent or unparsable body or a
// channel outside 0..63 gets the JSON error reply and sends nothing.
bool body_chnid(const json_ptr &o, int32_t &ch) {
    if (camera_body_channel(o.get(), "chnid", ch))
        return true;
    // The error reply is sent here, so callers only return 0 and send nothing more.
    cgi_error_to_webserver(CGI_REPLY_JSON);
    return false;
}

// Sends just the 4-byte channel as the request data. The answer arrives later through the builder
// registered for the matching reply code.
int ask_chnid(const char *body, int code) {
    json_ptr o = json_parse_body(body);
    int32_t ch = 0;
    if (!body_chnid(o, ch))
        return 0;
    return camera_ask(code, &ch, sizeof ch, CGI_REPLY_JSON);
}

// A builder of a large record: the record is copied off the reply data.
template <class R> std::unique_ptr<R> whole_record(int count, const void *data) {
    // count is the reply size divided by the code's record size. For the motion code, with a
    // record size of 26504, any shorter reply gives count 0 and the error reply.
    if (count < 1 || !data) {
        camera_reply_error(CGI_REPLY_JSON);
        return nullptr;
    }
    auto rec = std::make_unique<R>();
    // Copies sizeof(R) bytes. count >= 1 shows that many bytes are present only when the table's
    // record size for the code equals sizeof(R).
    memcpy(rec.get(), data, sizeof(R));
    return rec;
}

// Bounds a count taken from the reply before it drives a loop. For example, capped(-3, 8) is 0 and
// capped(12, 8) is 8.
int capped(int n, int cap) { return std::clamp(n, 0, cap); }
} // namespace

int on_cgi_get_ipc_motion(const char *body) { return ask_chnid(body, REQUEST_GET_IPC_MOTION); }

int on_cgi_get_ipc_motion_cb(int count, const void *data) {
    auto m = whole_record<ipc_motion>(count, data);
    if (!m)
        return 0;
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", m->chnid);
    camera_write_fields(reply.get(), m.get(), motion_keys);
    json_object_object_add(reply.get(), "effective", get_schedule_json_object_ipc(&m->effective));
    json_add_int(reply.get(), "isNtPlatform", m->isNtPlatform);
    return camera_reply_json(reply.get());
}

int on_cgi_set_ipc_motion(const char *body) {
    json_ptr o = json_parse_body(body);
    auto s = std::make_unique<ipc_motion_set>();
    // Zeros the whole record, padding included, because it is sent as raw bytes.
    memset(s.get(), 0, sizeof *s);
    if (!body_chnid(o, s->motion.chnid))
        return 0;
    camera_read_fields(&s->motion, o.get(), motion_keys);
    get_schedule_by_json_ipc(o.get(), "effective", &s->motion.effective);
    // The shift binds tighter than |, so the copy mask from the body is joined with the bit of the
    // channel itself. For example, chnid 5 adds 0x20. A channel in 0..63 keeps the shift within
    // the 64 bits.
    s->chnMask = get_copy_flag_by_json(o.get(), "copyChn", "copyCnt") | uint64_t(1) << s->motion.chnid;
    return camera_ask(REQUEST_SET_IPC_MOTION, s.get(), sizeof *s, CGI_REPLY_JSON);
}

int on_cgi_set_ipc_motion_cb(int count, const void *data) { return camera_reply_res(count, data); }

int on_cgi_get_auto_tracking_status(const char *body) { return ask_chnid(body, REQUEST_GET_AUTO_TRACKING); }

int on_cgi_get_auto_tracking_status_cb(int count, const void *data) {
    auto t = whole_record<ipc_auto_tracking>(count, data);
    if (!t)
        return 0;
    json_ptr reply(json_object_new_object());
    camera_write_fields(reply.get(), t.get(), tracking_reply_keys);
    // Only the low byte is sent. For example, a stored 0x1ff is reported as 255.
    json_add_int(reply.get(), "reportMotion", int(static_cast<uint8_t>(t->reportMotion & 0xff)));
    json_object_object_add(reply.get(), "schedule", get_schedule_json_object(&t->sched));
    return camera_reply_json(reply.get());
}

// A schedule that does not parse travels as zeros.
int on_cgi_set_auto_tracking_status(const char *body) {
    json_ptr o = json_parse_body(body);
    auto s = std::make_unique<ipc_auto_tracking_set>();
    memset(s.get(), 0, sizeof *s);
    ipc_auto_tracking &t = s->tracking;
    if (!body_chnid(o, t.chnid))
        return 0;
    // The channel's own bit is always set, whatever "channels" holds.
    s->chnMask = camera_text_mask(o.get(), "channels") | uint64_t(1) << t.chnid;
    camera_read_fields(&t, o.get(), tracking_set_keys);
    // The schedule is parsed into a separate zeroed buffer. It is copied in only when the parse
    // returns 0, so a schedule that failed partway is never sent.
    auto sched = std::make_unique<schedule>();
    memset(sched.get(), 0, sizeof *sched);
    if (get_schedule_by_json(o.get(), "schedule", sched.get()) == 0)
        t.sched = *sched;
    return camera_ask(REQUEST_SET_AUTO_TRACKING, s.get(), sizeof *s, CGI_REPLY_JSON);
}

int on_cgi_set_auto_tracking_status_cb(int count, const void *data) { return camera_reply_res(count, data); }

int on_cgi_get_ipc_audio_info(const char *body) { return ask_chnid(body, REQUEST_GET_IPC_AUDIO_INFO); }

// Counts beyond the tables are read as the table sizes.
int on_cgi_get_ipc_audio_info_cb(int count, const void *data) {
    auto a = whole_record<ipc_audio_info>(count, data);
    if (!a)
        return 0;
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "res", a->res);
    json_add_int(r, "support", a->support);
    json_add_int(r, "supportMode", a->supportMode);
    json_add_int(r, "supportInputMode", a->supportInputMode);
    json_object *config = json_object_new_object();
    camera_write_fields(config, &a->config, audio_keys);
    json_object_object_add(r, "config", config);
    json_object *options = json_object_new_array();
    // Each nesting level is capped by its own table size. A count read from the reply therefore
    // never indexes past option, rate or bitrate.
    for (int e = 0; e < capped(a->count, IPC_AUDIO_ENCODINGS); ++e) {
        const ipc_audio_encoding &enc = a->option[e];
        json_object *eo = json_object_new_object();
        json_add_int(eo, "encodeValue", enc.encodeValue);
        json_object *rates = json_object_new_array();
        for (int s = 0; s < capped(enc.count, IPC_AUDIO_SAMPLE_RATES); ++s) {
            const ipc_audio_sample_rate &rate = enc.rate[s];
            json_object *so = json_object_new_object();
            json_add_int(so, "sampleRateValue", rate.sampleRateValue);
            json_object *bitrates = json_object_new_array();
            for (int b = 0; b < capped(rate.count, IPC_AUDIO_BITRATES); ++b)
                json_object_array_add(bitrates, json_object_new_int(rate.bitrate[b]));
            json_object_object_add(so, "bitrateInfo", bitrates);
            json_object_array_add(rates, so);
        }
        json_object_object_add(eo, "sampleRateInfo", rates);
        json_object_array_add(options, eo);
    }
    json_object_object_add(r, "options", options);
    return camera_reply_json(r);
}

int on_cgi_set_ipc_audio_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // Value-initialising zeros the record. It stays on the stack, unlike the larger motion and
    // tracking records.
    ipc_audio_set s{};
    if (!body_chnid(o, s.config.chnid))
        return 0;
    camera_read_fields(&s.config, o.get(), audio_keys);
    // The mask is built after the fields are read, so it uses the chnid that camera_read_fields
    // last left in config.
    s.chnMask = camera_text_mask(o.get(), "channels") | uint64_t(1) << s.config.chnid;
    return camera_ask(REQUEST_SET_IPC_AUDIO_INFO, &s, sizeof s, CGI_REPLY_JSON);
}

int on_cgi_set_ipc_audio_info_cb(int count, const void *data) {
    // Short or absent data returns -1 without any reply. This differs from whole_record, which
    // sends the error reply.
    if (count < 1 || !data)
        return -1;
    // The reply is "OK" only when the first 32-bit value of the data is 0, and "ERROR" for any
    // other value.
    return camera_reply_text(reply_record<int32_t>(data) == 0 ? "OK" : "ERROR");
}

// Record parameters of the channels: "/6044" ... "/6047".
#include "json_ptr.h"
#include "record_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cstring>

namespace {
// True only for 0 or 1.
bool is_switch(int v) { return v == 0 || v == 1; }

// Sends a waited request; when no builder answered, the JSON failure reply.
void record_request(int code, const void *payload, int size) {
    // A flag of 0 makes the call wait for the reply, unlike record_notify. A builder that answers
    // sets g_callback_done to 1; when it is still 0 afterwards, no reply was written and the JSON
    // error goes out instead. cgi_stop_ipc runs in both cases.
    cgi_start_ipc(on_record_ipc_callback, code, size, payload, 0);
    if (g_callback_done.load() == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
}

json_object *int_array(const int32_t *values, int n) {
    json_object *a = json_object_new_array();
    for (int i = 0; i < n; ++i)
        json_object_array_add(a, json_object_new_int(values[i]));
    return a;
}

struct RecordParams {
    int prevRecordOn, prevRecordDuration, postRecordOn, postRecordDuration, audioEnable, recordExpDate;
    int camAnr, recordStreamType;
};

// A missing key reads as 0. The designated initializers must keep RecordParams' member order.
RecordParams get_record_params_by_json(json_object *json) {
    return RecordParams{
        .prevRecordOn = json_int_or(json, "prevRecordOn", 0),
        .prevRecordDuration = json_int_or(json, "prevRecordDuration", 0),
        .postRecordOn = json_int_or(json, "postRecordOn", 0),
        .postRecordDuration = json_int_or(json, "postRecordDuration", 0),
        .audioEnable = json_int_or(json, "audioEnable", 0),
        .recordExpDate = json_int_or(json, "recordExpDate", 0),
        .camAnr = json_int_or(json, "camAnr", 0),
        .recordStreamType = json_int_or(json, "recordStreamType", 0),
    };
}

// The valid channels of the first "cnt" entries of "chnid", in order; -1
// when more than a table of channels is listed or a channel comes twice.
int listed_channels(json_object *json, int (&channels)[RECORD_ROWS]) {
    // n is the smaller of "cnt" and the array length: cnt 5 with three entries gives 3; cnt 70
    // with 70 entries returns -1.
    json_object *chnid = json_member(json, "chnid");
    const int n = std::min(json_key_or(json, "cnt", 0), int(json_array_len(chnid)));
    if (n > RECORD_ROWS)
        return -1;
    uint64_t seen = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        int c = 0;
        // Entries that are not integers or lie outside 0 to 63 are skipped, so the result can be
        // below n. The range test also keeps the shift below 64 bits.
        if (!json_list_int(chnid, size_t(i), c) || c < 0 || c >= RECORD_ROWS)
            continue;
        // A repeat refuses the whole list: [3, 70, 3] skips 70, then returns -1 at the second 3.
        if (seen & (uint64_t(1) << c))
            return -1;
        seen |= uint64_t(1) << c;
        channels[count++] = c;
    }
    return count;
}

// Equal values never count as a change. Turning ANR off always counts. Turning it on needs an
// enabled camera with poechannel 0 and protocol other than 1; for example cam.anr 0, enable 1,
// poechannel 2 with anr 1 gives false.
bool anr_may_change(const camera &cam, int anr) {
    if (cam.anr == anr)
        return false;
    return anr == 0 || (cam.enable != 0 && cam.poechannel == 0 && cam.protocol != 1);
}
} // namespace

// Besides key presence, only these ranges are checked: prevRecordOn, postRecordOn and audioEnable
// must be 0 or 1, prevRecordDuration non-negative, recordStreamType 0 to 2.
int check_record_param_info(json_object *json) {
    static const char *const required[] = {"cnt",          "chnid",       "camAnr",
                                           "prevRecordOn", "prevRecordDuration", "postRecordOn",
                                           "postRecordDuration", "audioEnable", "recordStreamType"};
    if (!json)
        return -1;
    // A null count is a count that names no channel, as a text is.
    for (const char *key : required)
        if (!(std::strcmp(key, "cnt") == 0 ? json_is_member(json, key) : json_has(json, key)))
            return -1;
    const RecordParams p = get_record_params_by_json(json);
    if (!is_switch(p.prevRecordOn) || p.prevRecordDuration < 0 || !is_switch(p.postRecordOn) ||
        !is_switch(p.audioEnable) || p.recordStreamType < 0 || p.recordStreamType > RECORD_STREAM_MAX)
        return -1;
    return 0;
}

int on_get_record_param_info(const char *body) {
    int channel = 0;
    if (record_body_channel(body, &channel) != 0)
        return -1;
    // Both structs are zeroed and their results are not checked, so the reply carries zeros for
    // rows the reads do not fill, with id still the requested channel.
    record rec{};
    rec.id = channel;
    read_record(VODAVED_DB, &rec, channel);
    camera cam{};
    read_camera(VODAVED_DB, &cam, channel);

    json_ptr reply(json_object_new_object());
    json_object *o = reply.get();
    json_add_int(o, "id", channel);
    json_add_int(o, "prevRecordOn", rec.prevRecordOn);
    json_add_int(o, "prevRecordDuration", rec.prevRecordDuration);
    json_add_int(o, "postRecordOn", rec.postRecordOn);
    json_add_int(o, "postRecordDuration", rec.postRecordDuration);
    json_add_int(o, "audioEnable", rec.audio);
    json_add_int(o, "recordStreamType", cam.record_stream);
    json_add_int(o, "recordExpDate", rec.recordExpDate);
    json_add_int(o, "cameraAnr", cam.anr);
    json_add_int(o, "camEnable", cam.enable);
    json_add_int(o, "camProtocol", cam.protocol);
    json_add_int(o, "poeChannel", cam.poechannel);
    return cgi_reply_json(o);
}

int on_set_record_param_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_record_param_info(json.get()) != 0)
        return -1;
    int channels[RECORD_ROWS];
    // The list is read after the check; a repeated channel or more than 64 entries stops here with
    // -1.
    const int n = listed_channels(json.get(), channels);
    if (n < 0)
        return -1;
    const RecordParams p = get_record_params_by_json(json.get());

    // changed lists every listed channel; anr lists only those whose ANR value actually changes.
    record_chn_list changed{};
    anr_change_list anr{};
    anr.anr = p.camAnr;
    // The records and the cameras' columns change in one transaction; the
    // cameras to tell about are the ones whose stored value differs then.
    static_assert(RECORD_ROWS <= MAX_CHANNELS, "a record channel indexes the camera table");
    // The inner edit's result is the outer lambda's result, so a failure editing cameras makes the
    // whole edit report failure.
    if (edit_records(VODAVED_DB, [&](record *records, int) {
        return edit_cameras(VODAVED_DB, [&](camera *cameras, int) {
            for (int i = 0; i < n; ++i) {
                const int c = channels[i];
                record &r = records[c];
                r.id = c;
                r.prevRecordOn = p.prevRecordOn;
                r.prevRecordDuration = p.prevRecordDuration;
                r.postRecordOn = p.postRecordOn;
                r.postRecordDuration = p.postRecordDuration;
                r.audio = p.audioEnable;
                r.recordExpDate = p.recordExpDate;
                // n is at most 64, so neither count can pass the 64-entry arrays.
                changed.channel[changed.count++] = c;
                // recordStreamType is written to every listed camera; only ANR depends on
                // anr_may_change.
                cameras[c].record_stream = p.recordStreamType;
                if (anr_may_change(cameras[c], p.camAnr)) {
                    anr.channel[anr.count++] = c;
                    cameras[c].anr = p.camAnr;
                }
            }
        });
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The param notice and log go out without waiting; the ANR request is then sent even when no
    // camera changed. Its builder, or record_request's error, writes the HTTP reply.
    record_notify(REQUEST_SET_RECORD_PARAM, &changed, sizeof(changed));
    record_send_log(LOG_PARAM_RECORD_PARAM, 0);
    record_request(REQUEST_SET_CAMERA_ANR, &anr, sizeof(anr));
    return 0;
}

// Gives resp -1 only when the reply's anr is non-zero, its count is above 1 and any of the first
// min(count, 64) results is non-zero. Example: anr 1, count 3, results {0, 0, 5} gives -1; count 1
// with result 5 gives 0.
int on_set_record_param_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto *reply = static_cast<const anr_change_result *>(data);
    int resp = 0;
    if (reply->anr != 0 && reply->count > 1) {
        const int n = std::min<int>(reply->count, RECORD_ROWS);
        if (std::any_of(reply->result, reply->result + n, [](int32_t r) { return r != 0; }))
            resp = -1;
    }
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "resp", resp);
    cgi_reply_json(o.get());
    // Tells record_request that a reply was written, so it sends no error.
    g_callback_done = 1;
    return 0;
}

int on_get_anr_support(const char *body) {
    // An int32_t, so the 4-byte payload matches sizeof(channel) on the wire.
    int32_t channel = 0;
    if (record_body_channel(body, &channel) != 0)
        return -1;
    record_request(REQUEST_GET_ANR_SUPPORT, &channel, sizeof(channel));
    return 0;
}

int on_get_anr_support_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto *reply = static_cast<const anr_support *>(data);
    json_ptr o(json_object_new_object());
    json_add_int(o.get(), "chnid", reply->channel);
    json_add_int(o.get(), "support", reply->support);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

int on_get_record_stream_info(const char *) {
    record_request(REQUEST_GET_RECORD_STREAM, nullptr, 0);
    return 0;
}

int on_get_record_stream_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto *reply = static_cast<const record_stream_info *>(data);
    // The reply's size is clamped to 0..64 before indexing: 100 lists 64 entries in each array, -3
    // lists none.
    const int size = std::clamp<int>(reply->size, 0, RECORD_ROWS);
    json_ptr o(json_object_new_object());
    json_object_object_add(o.get(), "primary", int_array(reply->primary, size));
    json_object_object_add(o.get(), "secondary", int_array(reply->secondary, size));
    json_add_int(o.get(), "size", size);
    cgi_reply_json(o.get());
    g_callback_done = 1;
    return 0;
}

// Day/night image entries, image areas, the watermark and the night mode of a
// plate camera: relayed to the camera, nothing stored. Setters without a
// wait answer "OK" at once.
#include "camera_common.h"
#include "camera_records.h"

#include <algorithm>

namespace {
using N = ipc_daynight_entry;
// Keys for reading one day/night entry from a request body, in the order the body lists them. Each
// CF_INT pairs a JSON key with an int member of ipc_daynight_entry, and read_entry uses this table
// for both the single and the batch setter.
const CameraField entry_keys[] = {
    CF_INT(N, "enable", enable),         CF_INT(N, "startHour", startHour),
    CF_INT(N, "startMinute", startMinute), CF_INT(N, "endHour", endHour),
    CF_INT(N, "endMinute", endMinute),   CF_INT(N, "exposureLevel", exposureLevel),
    CF_INT(N, "minShutter", minShutter), CF_INT(N, "maxShutter", maxShutter),
    CF_INT(N, "gainLevel", gainLevel),   CF_INT(N, "irCutLatency", irCutLatency),
    CF_INT(N, "irCutState", irCutState), CF_INT(N, "irLedState", irLedState),
    CF_INT(N, "colorMode", colorMode),
};
// The reply lists "maxShutter" before "minShutter".
const CameraField entry_reply_keys[] = {
    CF_INT(N, "enable", enable),         CF_INT(N, "startHour", startHour),
    CF_INT(N, "startMinute", startMinute), CF_INT(N, "endHour", endHour),
    CF_INT(N, "endMinute", endMinute),   CF_INT(N, "exposureLevel", exposureLevel),
    CF_INT(N, "maxShutter", maxShutter), CF_INT(N, "minShutter", minShutter),
    CF_INT(N, "gainLevel", gainLevel),   CF_INT(N, "irCutLatency", irCutLatency),
    CF_INT(N, "irCutState", irCutState), CF_INT(N, "irLedState", irLedState),
    CF_INT(N, "colorMode", colorMode),
};
using A = ipc_area_rect;
// Used in both directions: the area getter writes these keys and the area setter reads them, so
// renaming a key here changes both the reply and the accepted body.
const CameraField area_keys[] = {
    CF_INT(A, "enable", enable), CF_INT(A, "left", left), CF_INT(A, "top", top),
    CF_INT(A, "right", right),   CF_INT(A, "bottom", bottom),
};
// The order must match the fields array in read_scenes, because the k-th key fills the k-th
// per-scene array. For example, "limitGain" at index 2 goes to s.limitGain, and "colorMode" at
// index 6 goes to s.colorMode.
const char *const scene_keys[] = {"minShutter", "maxShutter", "limitGain", "irCutInterval",
                                  "irCutStatus", "irLedStatus", "colorMode"};

// Clears the entry first, so any key the body leaves out is sent as 0 rather than as a value left
// from before.
void read_entry(ipc_daynight_entry &e, json_object *o) {
    e = ipc_daynight_entry{};
    camera_read_fields(&e, o, entry_keys);
    // Set for every entry read, even one whose keys are all absent.
    e.present = 1;
}

// Both scenes are sent; a scene the body leaves out travels as zeros with its
// present flag set.
void read_scenes(ipc_image_daynight &d, json_object *inner) {
    // Value-initialised, so any field of a scene beyond the read keys starts at zero.
    ipc_daynight_scenes s{};
    int32_t *fields[] = {s.minShutter, s.maxShutter, s.limitGain, s.irCutInterval,
                         s.irCutStatus, s.irLedStatus, s.colorMode};
    for (int scene = 0; scene < IPC_DAYNIGHT_SCENES; ++scene) {
        s.present[scene] = 1;
        json_object *e = json_array_at(inner, size_t(scene));
        // For each scene, walks the key list and stores the value in that scene's slot of the
        // matching array: fields[k][scene] is s.<array k>[scene].
        for (size_t k = 0; k < std::size(scene_keys); ++k)
            fields[k][scene] = json_int_or(e, scene_keys[k], 0);
    }
    // Overlays the whole scene record on the bytes of d that start at its entry member. In a type
    // 1 request the entry area therefore carries the scene form, not day/night entries.
    memcpy(reinterpret_cast<unsigned char *>(&d) + offsetof(ipc_image_daynight, entry), &s, sizeof s);
}

// Getters of one channel: no reply for an absent or unparsable body, the
// JSON error reply for a channel outside 0..63.
int ask_channel(const char *body, const char *key, int code, bool error_on_bad_body) {
    json_ptr o = json_parse_body(body);
    if (!o && !error_on_bad_body)
        return -1;
    int32_t ch = 0;
    if (!camera_body_channel(o.get(), key, ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The payload is only the 4-byte channel number. The reply from the camera goes to the
    // matching *_cb as a JSON reply.
    return camera_ask(code, &ch, sizeof ch, CGI_REPLY_JSON);
}

// The "OK" reply does not depend on the camera: camera_notify's result is not checked.
void notify_ok(int code, const void *payload, int size) {
    camera_notify(code, payload, size);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}
} // namespace

int on_get_ipc_image_daynight(const char *body) {
    return ask_channel(body, "id", REQUEST_GET_IPC_IMAGE_DAYNIGHT, false);
}

// Builds an "image" array with one object per entry index 0..IPC_DAYNIGHT_ENTRIES-1. Each object
// holds its index as "id" and the entry's fields.
int on_get_ipc_image_daynight_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    const auto d = reply_record<ipc_image_daynight>(data);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < IPC_DAYNIGHT_ENTRIES; ++i) {
        json_object *e = json_object_new_object();
        json_add_int(e, "id", i);
        // Uses entry_reply_keys, so within each object "maxShutter" comes before "minShutter".
        camera_write_fields(e, &d.entry[i], entry_reply_keys);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "image", list);
    return camera_reply_json(reply.get());
}

// One entry (0..6) of one channel; the record has no room for another entry.
int on_set_ipc_image_daynight(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    ipc_image_daynight d{};
    // The entry index comes from "id", and 0 is used when the key is absent.
    int entry = json_key_or(o.get(), "id", 0);
    // The range check on entry must come before d.entry[entry] is indexed on the next line.
    if (!camera_body_channel(o.get(), "channel", d.channel) || entry < 0 || entry >= IPC_DAYNIGHT_ENTRIES)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Only the chosen entry is filled and marked present. Every other entry of d stays all zero,
    // with its present flag 0.
    read_entry(d.entry[entry], o.get());
    notify_ok(REQUEST_SET_IPC_IMAGE_DAYNIGHT, &d, sizeof d);
    return 0;
}

// Type 0 carries entries and effective plans, and type 1 carries scenes. For any other type, only
// type and channel are sent. One notify goes to each valid channel, and the reply is "OK" without
// waiting.
int on_set_ipc_image_daynight_batch(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    ipc_image_daynight d{};
    d.type = json_int_or(j, "type", 0);
    if (d.type == 0) {
        json_object *image = json_member(j, "image");
        // At most IPC_DAYNIGHT_ENTRIES elements are read, and any beyond that are ignored. A null
        // element leaves its entry zeroed and not present.
        for (size_t i = 0; i < IPC_DAYNIGHT_ENTRIES && i < json_array_len(image); ++i)
            if (json_object *e = json_array_at(image, i))
                read_entry(d.entry[i], e);
        d.hasSche = json_int_or(j, "hasSche", 0);
        json_object *effective = json_member(j, "effective");
        // Stops at the first missing element. For example, an "effective" array of 2 fills plan[0]
        // and plan[1] and leaves the remaining plans zero.
        for (size_t i = 0; i < IPC_DAYNIGHT_PLANS; ++i) {
            json_object *p = json_array_at(effective, i);
            if (!p)
                break;
            body_text(d.plan[i].startTime, p, "startTime");
            body_text(d.plan[i].endTime, p, "endTime");
            d.plan[i].templateId = json_int_or(p, "templateId", 0);
        }
    } else if (d.type == 1) {
        // "scenes" is an array whose first element is itself the per-scene array. If that inner
        // array is missing or empty, the route returns -1 with no reply.
        json_object *inner = json_array_at(json_member(j, "scenes"), 0);
        if (json_array_len(inner) == 0)
            return -1;
        read_scenes(d, inner);
    }
    json_object *chnid = json_member(j, "chnid");
    // n is the smallest of three values: "cnt" raised to at least 0, the length of "chnid", and
    // 64. For example, cnt 10 with 3 ids gives 3, and cnt -5 gives 0.
    size_t n = std::min({size_t(std::max(json_key_or(j, "cnt", 0), 0)), json_array_len(chnid), size_t(64)});
    for (size_t i = 0; i < n; ++i) {
        int ch = 0;
        // An id that cannot be read or is out of range is skipped, and the later ids are still
        // sent.
        if (!json_list_int(chnid, i, ch) || !camera_channel_ok(ch))
            continue;
        // The same record is sent again for each channel, and only its channel member changes
        // between notifies.
        d.channel = ch;
        camera_notify(REQUEST_SET_IPC_IMAGE_DAYNIGHT, &d, sizeof d);
    }
    // Answers "OK" even when no channel passed the check and nothing was sent.
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_ipc_image_area(const char *body) { return ask_channel(body, "id", REQUEST_GET_IPC_IMAGE_AREA, false); }

// A missing reply gives the JSON error reply. Otherwise the reply holds the record's enable flag,
// its sdkversion text and an "area" array with one object per area index, each carrying its "id".
int on_get_ipc_image_area_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    const auto a = reply_record<ipc_image_area>(data);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "enable", a.enable);
    json_object_object_add(reply.get(), "sdkversion", json_field_text(a.sdkversion));
    json_object *list = json_object_new_array();
    for (int i = 0; i < IPC_IMAGE_AREAS; ++i) {
        json_object *e = json_object_new_object();
        json_add_int(e, "id", i);
        camera_write_fields(e, &a.area[i], area_keys);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "area", list);
    return camera_reply_json(reply.get());
}

int on_set_ipc_image_area(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // One record carries all target channels in s.channel, with s.count holding how many were
    // accepted. A single notify sends it.
    ipc_image_area_set s{};
    s.enable = json_int_or(o.get(), "enable", 0);
    json_object *area = json_member(o.get(), "area");
    // Reads up to IPC_IMAGE_AREAS elements. Areas beyond the array's length stay zero.
    for (size_t i = 0; i < IPC_IMAGE_AREAS && i < json_array_len(area); ++i)
        camera_read_fields(&s.area[i], json_array_at(area, i), area_keys);
    json_object *chnid = json_member(o.get(), "chnid");
    // cnt is capped at 64 but not raised to 0. A negative cnt runs the loop zero times, so the
    // setter sends no channels.
    int cnt = std::min(json_key_or(o.get(), "cnt", 0), 64);
    for (int i = 0; i < cnt; ++i) {
        int ch = 0;
        // s.count grows only for accepted ids, so it never exceeds cnt. For example, ids [2, 99,
        // 5] give channel {2, 5} and count 2.
        if (json_list_int(chnid, size_t(i), ch) && camera_channel_ok(ch))
            s.channel[s.count++] = ch;
    }
    notify_ok(REQUEST_SET_IPC_IMAGE_AREA, &s, sizeof s);
    return 0;
}

// Area 16 is accepted as the camera expects, though the list has 16 areas.
int on_delete_ipc_image_area(const char *body) {
    json_ptr o = json_parse_body(body);
    ipc_image_area_delete d{};
    // The area id defaults to 0 when "area_id" is absent. The range check follows together with
    // the channel check, and either failure gives the JSON error reply with nothing sent.
    d.area_id = json_key_or(o.get(), "area_id", 0);
    if (!camera_body_channel(o.get(), "chan_id", d.chan_id) || d.area_id < 0 || d.area_id > 16)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    notify_ok(REQUEST_DELETE_IPC_IMAGE_AREA, &d, sizeof d);
    return 0;
}

// The channel key is "chnid", and an unparsable body goes on to the channel check.
int on_cgi_get_watermark(const char *body) { return ask_channel(body, "chnid", REQUEST_GET_WATERMARK, true); }

int on_cgi_get_watermark_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    // The reply echoes the record's chnid and enable, and its watermark text.
    const auto w = reply_record<ipc_watermark>(data);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", w.chnid);
    json_add_int(reply.get(), "enable", w.enable);
    json_object_object_add(reply.get(), "watermark", json_field_text(w.watermark));
    return camera_reply_json(reply.get());
}

// The channel itself is always a target: a shorter "copy" is padded with '0'
// up to it.
int on_cgi_set_watermark(const char *body) {
    json_ptr o = json_parse_body(body);
    ipc_watermark_set w{};
    if (!camera_body_channel(o.get(), "chnid", w.chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    w.enable = json_int_or(o.get(), "enable", 0);
    body_text(w.watermark, o.get(), "watermark");
    body_text(w.copy, o.get(), "copy");
    // "copy" is a per-channel string of flags. For example, copy "1" with chnid 3 writes '0' at
    // positions 1 and 2 and then '1' at position 3, giving "1001". When copy is already longer
    // than chnid, nothing is padded and only position chnid becomes '1'.
    for (size_t i = strlen(w.copy); i < size_t(w.chnid); ++i)
        w.copy[i] = '0';
    w.copy[w.chnid] = '1';
    // Unlike the day/night setters, this route waits for the camera. on_cgi_set_watermark_cb hands
    // the result to camera_reply_res.
    return camera_ask(REQUEST_SET_WATERMARK, &w, sizeof w, CGI_REPLY_JSON);
}

int on_cgi_set_watermark_cb(int count, const void *data) { return camera_reply_res(count, data); }

int on_cgi_get_ipc_lpr_night_mode(const char *body) {
    return ask_channel(body, "chnid", REQUEST_GET_LPR_NIGHT_MODE, true);
}

int on_cgi_get_ipc_lpr_night_mode_cb(int count, const void *data) {
    if (count < 1 || !data)
        return camera_reply_error(CGI_REPLY_JSON);
    // The reply echoes chnid and nightMode from the camera's record.
    const auto n = reply_record<ipc_lpr_night_mode>(data);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", n.chnid);
    json_add_int(reply.get(), "nightMode", n.nightMode);
    return camera_reply_json(reply.get());
}

// Privacy masks: the stored copy of each channel's areas, and the cameras'
// own masks through the core service.
#include "json_ptr.h"
#include "video_module.h"
#include "video_records.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// One stored mask per channel: room for every channel of the recorder.
#define PRIVACY_MASK_LIST_MAX CAMERA_MAX_CHANNELS

namespace {
// Element i of the array under `key`; null when the key is not an array or
// the array is shorter.
json_object *element(json_object *o, const char *key, size_t i) {
    json_object *a = json_member(o, key);
    if (!a || !json_object_is_type(a, json_type_array) || i >= json_object_array_length(a))
        return nullptr;
    return json_object_array_get_idx(a, i);
}

// Returns 0 when the key is missing or is not an array, so any loop bounded by this length does
// nothing.
size_t array_length(json_object *o, const char *key) {
    json_object *a = json_member(o, key);
    return a && json_object_is_type(a, json_type_array) ? json_object_array_length(a) : 0;
}

int check_privacy_mask_info(json_object *o) {
    // A count of null is a count of another type, not a missing one.
    return json_is_member(o, "cnt") && json_member(o, "area") && json_member(o, "chnid") ? 0 : -1;
}

// The keys a stored and a camera's area have in common, in reply order.
template <class Area> json_object *area_json_head(const Area &a) {
    json_object *o = json_object_new_object();
    json_add_int(o, "area_id", a.area_id);
    json_add_int(o, "enable", a.enable);
    json_add_int(o, "start_x", a.start_x);
    json_add_int(o, "start_y", a.start_y);
    json_add_int(o, "area_width", a.area_width);
    json_add_int(o, "area_height", a.area_height);
    return o;
}

// Width and height come from the stored area itself.
json_object *stored_area_json(const privacy_mask_area &a) {
    json_object *o = area_json_head(a);
    json_add_int(o, "width", a.width);
    json_add_int(o, "height", a.height);
    json_add_int(o, "fill_color", a.fill_color);
    return o;
}

// Width and height are the fixed canvas size rather than camera values. left, top, right and
// bottom repeat start_x, start_y, area_width and area_height, so start_x 10 and area_width 200
// give left 10 and right 200.
json_object *camera_area_json(const ipc_privacy_mask_area &a) {
    json_object *o = area_json_head(a);
    json_add_int(o, "width", PRIVACY_CANVAS_WIDTH);
    json_add_int(o, "height", PRIVACY_CANVAS_HEIGHT);
    json_add_int(o, "fill_color", a.fill_color);
    json_add_int(o, "left", a.start_x);
    json_add_int(o, "top", a.start_y);
    json_add_int(o, "right", a.area_width);
    json_add_int(o, "bottom", a.area_height);
    json_add_int(o, "ratio", a.ratio);
    json_object_object_add(o, "name", json_field_text(a.name));
    return o;
}

json_object *camera_mask_json(const ipc_privacy_mask &m) {
    json_object *o = json_object_new_object();
    json_add_int(o, "id", m.id);
    json_add_int(o, "num", m.num);
    json_add_int(o, "maxPtzZoomRatio", m.maxPtzZoomRatio);
    json_add_int(o, "areaEnable", m.areaEnable);
    json_add_int(o, "enable", m.enable);
    json_object_object_add(o, "sdkversion", json_field_text(m.sdkversion));
    json_add_int(o, "cgiSdkFlag", m.cgiSdkFlag);
    json_object_object_add(o, "colorList", json_field_text(m.colorList));
    json_add_int(o, "mosaicSupport", m.mosaicSupport);
    json_add_int(o, "mosaicNum", m.mosaicNum);
    json_add_int(o, "colorSupport", m.colorSupport);
    json_add_int(o, "maxMaskSum", m.maxMaskSum);
    json_object *areas = json_object_new_array();
    // maxMaskSum is clamped to 0..IPC_PRIVACY_MASK_AREAS. A negative sum lists no areas, and a sum
    // above the array size lists only that many.
    for (int i = 0, n = std::clamp(m.maxMaskSum, 0, IPC_PRIVACY_MASK_AREAS); i < n; ++i)
        json_object_array_add(areas, camera_area_json(m.area[i]));
    json_object_object_add(o, "area", areas);
    return o;
}

// area_id is read with json_key_or so the caller can test it against kNoKey. The other integers
// default to 0, and name is copied bounded by its size.
void set_area(ipc_privacy_mask_area &a, json_object *o) {
    a.area_id = json_key_or(o, "area_id", 0);
    a.enable = json_int_or(o, "enable", 0);
    a.start_x = json_int_or(o, "start_x", 0);
    a.start_y = json_int_or(o, "start_y", 0);
    a.area_width = json_int_or(o, "area_width", 0);
    a.area_height = json_int_or(o, "area_height", 0);
    a.fill_color = json_int_or(o, "fill_color", 0);
    a.ratio = json_int_or(o, "ratio", 0);
    on_cgi_get_string_from_json(o, "name", a.name, sizeof a.name);
}
// The stored masks in channel order, at most `room` of them; `selector` is the
// store library's and selects the per-channel table.
int read_privacy_masks(const char *db, privacy_mask *records, int *count, int selector, int room) {
    (void)selector;
    if (!records || !count)
        return -1;
    *count = 0;
    // Reads every channel's slot at once, with found[i] marking the channels that have a stored
    // mask.
    std::vector<privacy_mask> all(CAMERA_MAX_CHANNELS);
    bool found[CAMERA_MAX_CHANNELS];
    if (vdb_read_range(db, "privacy_mask", "", 0, CAMERA_MAX_CHANNELS, all.data(), sizeof(privacy_mask), found) < 0)
        return -1;
    // Compacts the found records to the front in channel order. If only channels 0 and 3 are
    // found, they become records[0] and records[1]. Reading stops once room records are filled.
    for (int i = 0; i < CAMERA_MAX_CHANNELS && *count < room; ++i)
        if (found[i])
            records[(*count)++] = all[i];
    return 0;
}
} // namespace

int on_get_privacy_masks(const char *) {
    std::vector<privacy_mask> records(PRIVACY_MASK_LIST_MAX);
    int count = 0;
    // The result is ignored. A failed read leaves count at 0, so the reply is an empty array.
    read_privacy_masks(VODAVED_DB, records.data(), &count, 1, PRIVACY_MASK_LIST_MAX);
    json_ptr reply(json_object_new_array());
    for (int i = 0, n = std::clamp(count, 0, PRIVACY_MASK_LIST_MAX); i < n; ++i) {
        json_object *o = json_object_new_object();
        json_add_int(o, "id", records[i].id);
        json_object *areas = json_object_new_array();
        // Lists every area slot of the stored record, enabled or not.
        for (const auto &a : records[i].area)
            json_object_array_add(areas, stored_area_json(a));
        json_object_object_add(o, "area", areas);
        json_object_array_add(reply.get(), o);
    }
    return cgi_reply_json(reply.get());
}

int on_set_privacy_mask(const char *body) {
    json_ptr o = json_parse_body(body);
    // An invalid or incomplete body returns -1 without writing any reply.
    if (!o || check_privacy_mask_info(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    auto rec = std::make_unique<ipc_privacy_mask_set>();
    *rec = ipc_privacy_mask_set{};
    ipc_privacy_mask &m = rec->mask;
    m.enable = json_int_or(j, "enable", 0);
    m.cgiSdkFlag = json_int_or(j, "cgiSdkFlag", 0);
    // A "num" that json_key_or reports as kNoKey rejects the whole request before anything is
    // sent.
    m.num = json_key_or(j, "num", 0);
    if (m.num == kNoKey)
        return -1;
    m.areaEnable = json_int_or(j, "areaMaskEnable", 0);
    m.mosaicSupport = json_int_or(j, "mosaicSupport", 0);
    m.mosaicNum = json_key_or(j, "mosaicNum", 0);
    if (m.mosaicNum == kNoKey)
        return -1;
    // A mask of another type deletes nothing, as an absent one.
    if (int64_t del = 0; json_value_int64(json_member(j, "delMask"), del))
        m.delMask = del;

    // The sum is taken in 64 bits so that two large ints cannot overflow before the clamp. For
    // example, num 3 and mosaicNum 2 read up to 5 areas, capped at IPC_PRIVACY_MASK_AREAS.
    int64_t areas = std::clamp<int64_t>(int64_t(m.num) + m.mosaicNum, 0, IPC_PRIVACY_MASK_AREAS);
    for (int64_t i = 0; i < areas; ++i)
        if (json_object *a = element(j, "area", size_t(i))) {
            set_area(m.area[i], a);
            // An area_id reported as kNoKey rejects the whole request.
            if (m.area[i].area_id == kNoKey)
                return -1;
        }

    // One character per channel, '0' by default, with '1' for each valid channel listed below.
    memset(rec->chn_text, '0', CAMERA_MAX_CHANNELS);
    // A negative cnt becomes 0, and cnt never exceeds the number of chnid entries. cnt 5 with
    // chnid [1,4] runs twice.
    size_t cnt = size_t(std::max(json_key_or(j, "cnt", 0), 0));
    cnt = std::min(cnt, array_length(j, "chnid"));
    for (size_t i = 0; i < cnt; ++i) {
        int c = 0;
        // Entries that are not integers, or that lie outside 0..CAMERA_MAX_CHANNELS-1, are
        // skipped.
        if (json_list_int(json_member(j, "chnid"), i, c) && c >= 0 && c < CAMERA_MAX_CHANNELS)
            rec->chn_text[c] = '1';
    }

    // Sent without waiting, so the reply is "OK" whatever the core service does with the request.
    cgi_start_ipc(on_video_ipc_callback, REQUEST_SET_IPC_PRIVACY_MASK, sizeof *rec, rec.get(), CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

namespace {
// Asks the core service `request` about the camera of the body's "id".
int ask_about_body_channel(const char *body, int request) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // A negative channel means "id" named no usable camera, and that gets an error reply.
    int ch = video_body_channel(o.get(), "id");
    if (ch < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return video_ask_channel(request, ch);
}
} // namespace

int on_get_privacy_mask_ovf(const char *body) { return ask_about_body_channel(body, REQUEST_GET_IPC_PRIVACY_MASK); }

int on_get_ipc_model_type(const char *body) { return ask_about_body_channel(body, REQUEST_GET_IPC_MODEL_TYPE); }

// Both keys must be given: a body that leaves one out names no area.
int on_delete_privacy_mask(const char *body) {
    json_ptr o = json_parse_body(body);
    int chan = -1, area = -1;
    // Both ids must parse, chan_id must lie in 0..CAMERA_MAX_CHANNELS-1 and area_id in 0..24,
    // otherwise an error reply is written.
    if (!o || on_cgi_get_int_from_json(o.get(), "chan_id", &chan) != 0 ||
        on_cgi_get_int_from_json(o.get(), "area_id", &area) != 0 || chan < 0 || chan >= CAMERA_MAX_CHANNELS ||
        area < 0 || area > 24)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    ipc_privacy_mask_delete rec{chan, area};
    // Sent without waiting for the core service, so the reply is always "OK" once the ids pass the
    // checks above.
    cgi_start_ipc(on_video_ipc_callback, REQUEST_DEL_IPC_PRIVACY_MASK, sizeof rec, &rec, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_ipc_privacy_mask_cb(int count, const void *data) {
    // With no record or no data, it returns -1 without writing any reply.
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_array());
    auto rec = std::make_unique<ipc_privacy_mask>();
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; i < count; ++i) {
        // The records lie packed one after another, so record i starts i*sizeof(ipc_privacy_mask)
        // bytes in; record 2 starts two record sizes in.
        memcpy(rec.get(), bytes + size_t(i) * sizeof(ipc_privacy_mask), sizeof(ipc_privacy_mask));
        json_object_array_add(reply.get(), camera_mask_json(*rec));
    }
    cgi_reply_json(reply.get());
    // Set after the reply has been written.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_ipc_model_type_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t type;
    // Only the first 4 bytes are read, as the model type returned under "result".
    memcpy(&type, data, sizeof type);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "result", type);
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

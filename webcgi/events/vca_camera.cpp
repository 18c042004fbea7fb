// Camera-side video analysis of the newer cameras: line-crossing rules with
// segmented lines and the analysis settings, relayed by the core service.
#include "event_kinds.h"
#include "json_ptr.h"
#include "vca.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// The "position" of a rule or segment in video pixels, each value at least 1.
void position_to_video(json_object *o, int width, int height, int32_t &sx, int32_t &sy, int32_t &ex, int32_t &ey) {
    // The text is read up to 63 characters as canvas points and scaled to the body's picture size.
    // With width 1920, height 1080 and "0;0;230;130", the start (0,0) becomes (1,1) after the
    // raise and the end becomes (960,540). A body without width or height turns every point into
    // 0.
    get_vca_line_position_by_string(width, height, json_text_or_empty(json_member(o, "position")), &sx, &sy, &ex,
                                    &ey);
    // The raise turns 0 and negative results into 1, so a zero position still reaches the camera
    // as (1,1).
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    ex = std::max(ex, 1);
    ey = std::max(ey, 1);
}

// Both set-result builders of this file answer through the shared OK/FAILED reply.
int result_reply(int count, const void *data) { return on_vca_set_result_cb(count, data); }
} // namespace

int on_get_ipc_vca_line2(const char *body) {
    json_ptr o = json_parse_body(body);
    // Unlike vca_get_by_channel, a body that is not JSON gets the JSON error here, and the channel
    // is read from "chnid" rather than "channel".
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int ch = json_key_or(o.get(), "chnid", 0);
    if (!vca_valid_channel(ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return vca_ask_channel(REQUEST_GET_IPC_VCA_LINE2, ch);
}

int on_get_ipc_vca_settings2(const char *body) {
    // The camera's settings are asked for under "channel", while their setter reads "chnid".
    return vca_get_by_channel(body, "channel", REQUEST_GET_IPC_VCA_SETTINGS2);
}

int on_set_ipc_vca_line2(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *j = o.get();
    vca_line2_settings rec;
    std::memset(&rec, 0, sizeof rec);
    rec.chnid = json_key_or(j, "chnid", 0);
    // The camera would be asked about a channel that does not exist.
    if (!vca_valid_channel(rec.chnid))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    rec.sensitivity = json_int_or(j, "sensitivity", 0);
    rec.lineType = json_int_or(j, "lineType", 0);
    rec.lineScene = json_int_or(j, "lineScene", 0);
    json_get_text(j, "copyChn", rec.copyChn, sizeof rec.copyChn);
    // The size serves the conversion only; the record keeps it 0.
    const int width = json_int_or(j, "width", 0);
    const int height = json_int_or(j, "height", 0);
    // The dialog, when present, is saved for the channels named in copyChn before anything is
    // sent. If that save fails, the request ends with the text error and the camera is never
    // asked.
    if (json_object *dialog = json_member(j, "dialog");
        dialog && save_smart_event_dialog_data(VCA_KIND_LINE, dialog, get_channel_mask(rec.copyChn)) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    json_object *rules = json_member(j, "line");
    // All four rules are filled in order from the "line" array. Each rule's position is converted
    // with the body's width and height.
    for (int i = 0; i < VCA_LINES; ++i) {
        json_object *r = json_array_at(rules, size_t(i));
        vca_line2 &l = rec.line[i];
        position_to_video(r, width, height, l.startX, l.startY, l.endX, l.endY);
        l.direction = json_int_or(r, "direction", 0);
        l.enable = json_int_or(r, "enable", 0);
        l.objtype = json_int_or(r, "objtype", 0);
        json_object *segments = json_member(r, "line");
        // Segments are read only for lineType 2 (VCA_LINE_TYPE_SEGMENTS) and only when the rule
        // has an array under its own "line" key. Otherwise the five segments keep the zeroes of
        // the memset.
        if (rec.lineType != VCA_LINE_TYPE_SEGMENTS || !segments || !json_object_is_type(segments, json_type_array))
            continue;
        for (int k = 0; k < VCA_SEGMENTS; ++k) {
            json_object *s = json_array_at(segments, size_t(k));
            vca_line_segment &seg = l.line[k];
            position_to_video(s, width, height, seg.startX, seg.startY, seg.endX, seg.endY);
            seg.direction = json_int_or(s, "direction", 0);
        }
    }
    // Waits for the camera's answer: the set-result builder writes OK or FAILED, and the text
    // error goes out when no builder answered.
    return vca_send_and_wait(REQUEST_SET_IPC_VCA_LINE2, &rec, sizeof rec, CGI_REPLY_TEXT);
}

int on_set_ipc_vca_settings2(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body that is not JSON returns -1 without writing any reply, unlike the line setter.
    if (!o)
        return -1;
    json_object *j = o.get();
    vca_settings2 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.chnid = json_key_or(j, "chnid", 0);
    if (!vca_valid_channel(rec.chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    vca_analysis_keys_from_json(j, rec);
    json_get_text(j, "copyChn", rec.copyChn, sizeof rec.copyChn);
    // Box i of the body's array fills index i of all eight parallel arrays, with the numbers taken
    // as sent.
    json_object *boxes = json_member(j, "position");
    for (int i = 0; i < VCA_BOXES; ++i) {
        json_object *b = json_array_at(boxes, size_t(i));
        rec.minStartX[i] = json_int_or(b, "minStartX", 0);
        rec.minStartY[i] = json_int_or(b, "minStartY", 0);
        rec.minWidth[i] = json_int_or(b, "minWidth", 0);
        rec.minHeight[i] = json_int_or(b, "minHeight", 0);
        rec.maxStartX[i] = json_int_or(b, "maxStartX", 0);
        rec.maxStartY[i] = json_int_or(b, "maxStartY", 0);
        rec.maxWidth[i] = json_int_or(b, "maxWidth", 0);
        rec.maxHeight[i] = json_int_or(b, "maxHeight", 0);
    }
    return vca_send_and_wait(REQUEST_SET_IPC_VCA_SETTINGS2, &rec, sizeof rec, CGI_REPLY_JSON);
}

int on_get_ipc_vca_line2_cb(int count, const void *data) {
    // Without data, or with a count below 1, no reply is written and the done flag stays unset, so
    // the waiting sender writes the JSON error.
    if (count < 1 || !data)
        return -1;
    vca_line2_settings rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "chnid", rec.chnid);
    json_add_int(r, "width", rec.width);
    json_add_int(r, "height", rec.height);
    json_add_int(r, "sensitivity", rec.sensitivity);
    json_object *lines = json_object_new_array();
    for (const vca_line2 &l : rec.line) {
        json_object *e = json_object_new_object();
        json_add_int(e, "enable", l.enable);
        json_add_int(e, "objtype", l.objtype);
        json_add_int(e, "direction", l.direction);
        int c[4];
        // In a 1920 x 1080 picture the point (960,540) becomes (442560/1920, 140940/1080), which
        // rounds down to (230,130). A zero width or height gives 0 for both.
        vca_video_to_canvas(rec.width, rec.height, l.startX, l.startY, &c[0], &c[1]);
        vca_video_to_canvas(rec.width, rec.height, l.endX, l.endY, &c[2], &c[3]);
        char text[64];
        // 64 bytes hold four 32-bit values with their signs and separators, at most 47 characters.
        std::snprintf(text, sizeof text, "%d;%d;%d;%d", c[0], c[1], c[2], c[3]);
        json_add_text(e, "position", text);
        // Only each rule's main line is reported; its segments, lineType and lineScene are not
        // part of the reply.
        json_object_array_add(lines, e);
    }
    json_object_object_add(r, "line", lines);
    cgi_reply_json(r);
    // The flag is set with release after the reply is written. vca_send_and_wait reads it with
    // acquire and writes the error only while it is still 0.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Without data there is nothing to answer: the dispatcher drops such replies.
int on_set_ipc_vca_line2_cb(int count, const void *data) { return result_reply(count, data); }
int on_set_ipc_vca_settings2_cb(int count, const void *data) { return result_reply(count, data); }

int on_get_ipc_vca_settings2_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    vca_settings2 rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    vca_analysis_keys_to_json(r, rec);
    json_object *boxes = json_object_new_array();
    for (int i = 0; i < VCA_BOXES; ++i) {
        json_object *b = json_object_new_object();
        json_add_int(b, "minStartX", rec.minStartX[i]);
        json_add_int(b, "minStartY", rec.minStartY[i]);
        json_add_int(b, "minWidth", rec.minWidth[i]);
        json_add_int(b, "minHeight", rec.minHeight[i]);
        json_add_int(b, "maxStartX", rec.maxStartX[i]);
        json_add_int(b, "maxStartY", rec.maxStartY[i]);
        json_add_int(b, "maxWidth", rec.maxWidth[i]);
        json_add_int(b, "maxHeight", rec.maxHeight[i]);
        // Every box repeats the record's picture width and height beside its own values.
        json_add_int(b, "width", rec.width);
        json_add_int(b, "height", rec.height);
        json_object_array_add(boxes, b);
    }
    json_object_object_add(r, "position", boxes);
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Video-analysis line crossing, the analysis settings reply and the support
// query; positions travel in canvas points.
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

// Used when the body has no width or height, so positions are scaled as for a 1920 x 1080 picture.
constexpr int kDefaultWidth = 1920, kDefaultHeight = 1080;

// "x1;y1;x2;y2" of a line in video pixels, in canvas points (no lower limit).
json_object *canvas_position(int width, int height, int x1, int y1, int x2, int y2) {
    int c[4];
    vca_video_to_canvas(width, height, x1, y1, &c[0], &c[1]);
    vca_video_to_canvas(width, height, x2, y2, &c[2], &c[3]);
    // 64 bytes fit four 32-bit values and their separators.
    char text[64];
    std::snprintf(text, sizeof text, "%d;%d;%d;%d", c[0], c[1], c[2], c[3]);
    return json_object_new_string(text);
}

// A converted value below 1 is sent, and shown, as 1.
int at_least_1(int v) { return std::max(v, 1); }

} // namespace

// Both getters read the channel under "channel" and send it as a 4-byte word.
int on_get_vca_line(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_LINE); }

int on_get_vca_support(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_SUPPORT); }

int on_set_vca_line(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *j = o.get();
    const int ch = json_key_or(j, "chnid", 0);
    // The channel is checked before the dialog is saved, so an out-of-range chnid changes nothing.
    if (!vca_valid_channel(ch))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    vca_line_settings rec;
    std::memset(&rec, 0, sizeof rec);
    rec.chnid = ch;
    rec.enable = json_int_or(j, "enable", 0);
    rec.objtype = json_int_or(j, "objtype", 0);
    json_get_text(j, "copyChn", rec.copyChn, sizeof rec.copyChn);
    if (json_object *dialog = json_member(j, "dialog");
        dialog && save_smart_event_dialog_data(VCA_KIND_LINE, dialog, get_channel_mask(rec.copyChn)) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // The size serves the conversion only; the record keeps it 0.
    const int width = json_int_or(j, "width", kDefaultWidth);
    const int height = json_int_or(j, "height", kDefaultHeight);
    json_object *lines = json_member(j, "line");
    // Each of the four lines takes its position cut to 31 characters. With the default size,
    // "0;0;460;260" gives start (1,1) after the raise and end (1920,1080).
    for (int i = 0; i < VCA_LINES; ++i) {
        json_object *e = json_array_at(lines, size_t(i));
        int p[4];
        vca_parse_position(json_text_or_empty(json_member(e, "position")), 31, p);
        vca_line &l = rec.line[i];
        vca_canvas_to_video_at_least_1(width, height, p[0], p[1], &l.startX, &l.startY);
        vca_canvas_to_video_at_least_1(width, height, p[2], p[3], &l.endX, &l.endY);
        l.direction = json_int_or(e, "direction", 0);
    }
    return vca_send_and_wait(REQUEST_SET_VCA_LINE, &rec, sizeof rec, CGI_REPLY_TEXT);
}

int on_get_vca_line_cb(int count, const void *data) {
    // A missing payload writes nothing and leaves the done flag unset, so the sender answers with
    // the JSON error.
    if (count < 1 || !data)
        return -1;
    vca_line_settings rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_object *lines = json_object_new_array();
    // Positions are scaled with the camera's width and height from the reply; a size of 0 reports
    // "0;0;0;0" for every line.
    for (const vca_line &l : rec.line) {
        json_object *e = json_object_new_object();
        json_add_int(e, "direction", l.direction);
        json_object_object_add(e, "position",
                               canvas_position(rec.width, rec.height, l.startX, l.startY, l.endX, l.endY));
        json_object_array_add(lines, e);
    }
    json_object_object_add(r, "line", lines);
    json_add_int(r, "enable", rec.enable);
    json_add_int(r, "width", rec.width);
    json_add_int(r, "height", rec.height);
    json_add_int(r, "objtype", rec.objtype);
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_vca_settings_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    vca_analysis_settings rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    vca_analysis_keys_to_json(r, rec);
    // vcaType is the one field answered beyond the keys shared with the second version.
    json_add_int(r, "vcaType", rec.vcaType);
    struct Pair {
        const vca_point &video;
        const char *x, *y;
    };
    // Each pair binds a reference into rec, which outlives the loop; the x key gets the point's x
    // and the y key its y.
    const Pair pairs[] = {{rec.minStart, "minStartX", "minStartY"},
                          {rec.minSize, "minWidth", "minHeight"},
                          {rec.maxStart, "maxStartX", "maxStartY"},
                          {rec.maxSize, "maxWidth", "maxHeight"}};
    json_object *box = json_object_new_object();
    for (const Pair &p : pairs) {
        int x, y;
        vca_video_to_canvas(rec.width, rec.height, p.video.x, p.video.y, &x, &y);
        json_add_int(box, p.x, at_least_1(x));
        json_add_int(box, p.y, at_least_1(y));
    }
    // The box is wrapped in a one-element "position" array.
    json_object *position = json_object_new_array();
    json_object_array_add(position, box);
    json_object_object_add(r, "position", position);
    cgi_reply_json(r);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_vca_support_cb(int count, const void *data) {
    // Only support and type are answered; the reserved words are dropped.
    if (count < 1 || !data)
        return -1;
    vca_support_info rec;
    std::memcpy(&rec, data, sizeof rec);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "support", rec.support);
    json_add_int(reply.get(), "type", rec.type);
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

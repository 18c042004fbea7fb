// Video analysis of the video and event module: the canvas conversions, the
// parsers of region and position texts, the routes and their reply builders.
// The people-counting routes use the conversions and the set-result builder.
#pragma once
#include "json_ptr.h"
#include "vca_records.h"

#include <cstdint>

struct json_object;

// The web page draws on a canvas of this size whatever the camera's video size.
#define VCA_CANVAS_WIDTH 460
#define VCA_CANVAS_HEIGHT 260

// Video point (x, y) of a width x height picture to a canvas point; both 0
// when width or height is 0; nothing when an output is null.
void vca_video_to_canvas(int width, int height, int x, int y, int *canvas_x, int *canvas_y);
// Canvas point to a video point; a size of 0 gives 0 for its coordinate.
void vca_canvas_to_video(int width, int height, int canvas_x, int canvas_y, int *x, int *y);

// The same with every result below 1 raised to 1, as the setters send them.
void vca_canvas_to_video_at_least_1(int width, int height, int canvas_x, int canvas_y, int *x, int *y);

// The four numbers of a "x1;y1;x2;y2" text cut to `limit` characters; runs of
// ';' are one separator, a piece without a leading number and a missing piece
// give 0.
void vca_parse_position(const char *text, unsigned limit, int out[4]);
// A position text in canvas points to video pixels; -1 when the text or an
// output is null.
int get_vca_line_position_by_string(int width, int height, const char *text, int *start_x, int *start_y,
                                    int *end_x, int *end_y);

// The region blocks of a record from the body ("regionType", "regionScene",
// "regionInfo"); nothing when either is null.
void cgi_set_vca_common_info(vca_event_settings *record, json_object *body);
void cgi_set_left_remove_info(vca_left_remove_settings *record, json_object *body);

// "OK" for a result word of 0, else "FAILED" (text).
int on_vca_set_result_cb(int count, const void *data);

// Reply builders.
int on_get_vca_region_cb(int count, const void *data);
int on_get_vca_motion_cb(int count, const void *data);
int on_get_vca_tamper_cb(int count, const void *data);
int on_get_vca_loitering_cb(int count, const void *data);
int on_get_vca_human_cb(int count, const void *data);
int on_get_vca_leftremove_cb(int count, const void *data);
int on_get_vca_line_cb(int count, const void *data);
int on_get_vca_settings_cb(int count, const void *data);
int on_get_vca_support_cb(int count, const void *data);
int on_get_ipc_vca_line2_cb(int count, const void *data);
int on_set_ipc_vca_line2_cb(int count, const void *data);
int on_get_ipc_vca_settings2_cb(int count, const void *data);
int on_set_ipc_vca_settings2_cb(int count, const void *data);

// Route handlers.
int on_get_vca_region(const char *body);    // "/6132"
int on_set_vca_region(const char *body);    // "/6133"
int on_get_vca_motion(const char *body);    // "/6134"
int on_set_vca_motion(const char *body);    // "/6135"
int on_get_vca_tamper(const char *body);    // "/6136"
int on_set_vca_tamper(const char *body);    // "/6137"
int on_get_vca_line(const char *body);      // "/6138"
int on_set_vca_line(const char *body);      // "/6139"
int on_get_vca_loitering(const char *body); // "/6140"
int on_set_vca_loitering(const char *body); // "/6141"
int on_get_vca_human(const char *body);     // "/6142"
int on_set_vca_human(const char *body);     // "/6143"
int on_get_vca_settings(const char *body);  // "/6146"
int on_set_vca_settings(const char *body);  // "/6147"
int on_get_vca_support(const char *body);   // "/6157"
int on_set_vca_leftremove(const char *body); // "/6171"
int on_get_vca_leftremove(const char *body); // "/6172"
int on_get_ipc_vca_line2(const char *body);     // "/6192"
int on_set_ipc_vca_line2(const char *body);     // "/6193"
int on_get_ipc_vca_settings2(const char *body); // "/6194"
int on_set_ipc_vca_settings2(const char *body); // "/6195"

// Shared by the video-analysis handlers.
bool vca_valid_channel(int channel); // 0..63
// Sends the 4-byte channel and waits; the JSON error when no builder answered.
int vca_ask_channel(int code, int32_t channel);
// Getters: no reply for a body that is not JSON; the channel under `key`
// (absent: 0), outside 0..63 the JSON error; then vca_ask_channel.
int vca_get_by_channel(const char *body, const char *key, int code);
// Sends `size` bytes and waits; the error of `error_kind` when no builder answered.
int vca_send_and_wait(int code, const void *payload, int size, int error_kind);

// The keys the analysis settings and the camera's second version share:
// fps, mode, installation, analysis, width and height (absent reads as 0).
template <class T> void vca_analysis_keys_from_json(json_object *j, T &rec) {
    rec.fps = json_int_or(j, "fps", 0);
    rec.mode = json_int_or(j, "mode", 0);
    rec.installation = json_int_or(j, "installation", 0);
    rec.analysis = json_int_or(j, "analysis", 0);
    rec.width = json_int_or(j, "width", 0);
    rec.height = json_int_or(j, "height", 0);
}
template <class T> void vca_analysis_keys_to_json(json_object *r, const T &rec) {
    json_add_int(r, "fps", rec.fps);
    json_add_int(r, "mode", rec.mode);
    json_add_int(r, "installation", rec.installation);
    json_add_int(r, "analysis", rec.analysis);
    json_add_int(r, "width", rec.width);
    json_add_int(r, "height", rec.height);
}

// Video-analysis settings (frame rate, mode, object size limits) and object
// left/removed detection of a channel.
#include "event_kinds.h"
#include "json_ptr.h"
#include "vca.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "vodaved.h"

#include <cstring>
#include <memory>

namespace {
// A canvas pair of the body's box to video pixels, each value at least 1.
void box_pair_to_video(json_object *box, const char *kx, const char *ky, int width, int height, vca_point &out) {
    vca_canvas_to_video_at_least_1(width, height, json_int_or(box, kx, 0), json_int_or(box, ky, 0), &out.x, &out.y);
}
} // namespace

int on_get_vca_settings(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_SETTINGS); }

int on_get_vca_leftremove(const char *body) {
    return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_LEFTREMOVE);
}

// Failures answer in JSON although success is the text "OK" or "FAILED".
int on_set_vca_settings(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    vca_analysis_settings rec;
    std::memset(&rec, 0, sizeof rec);
    rec.chnid = json_key_or(j, "chnid", 0);
    // The core service would be asked about a channel that does not exist.
    if (!vca_valid_channel(rec.chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    vca_analysis_keys_from_json(j, rec);
    json_object *box = json_array_at(json_member(j, "position"), 0);
    box_pair_to_video(box, "minStartX", "minStartY", rec.width, rec.height, rec.minStart);
    box_pair_to_video(box, "minWidth", "minHeight", rec.width, rec.height, rec.minSize);
    box_pair_to_video(box, "maxStartX", "maxStartY", rec.width, rec.height, rec.maxStart);
    box_pair_to_video(box, "maxWidth", "maxHeight", rec.width, rec.height, rec.maxSize);
    return vca_send_and_wait(REQUEST_SET_VCA_SETTINGS, &rec, sizeof rec, CGI_REPLY_JSON);
}

int on_set_vca_leftremove(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    auto rec = std::make_unique<vca_left_remove_settings>();
    std::memset(rec.get(), 0, sizeof *rec);
    rec->chnid = json_key_or(j, "chnid", 0);
    if (!vca_valid_channel(rec->chnid))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    rec->left_enable = json_int_or(j, "left_enable", 0);
    rec->remove_enable = json_int_or(j, "remove_enable", 0);
    rec->min_time = json_int_or(j, "min_time", 0);
    rec->sensitivity = json_int_or(j, "sensitivity", 0);
    json_get_text(j, "region", rec->region, sizeof rec->region);
    json_get_text(j, "polygonX", rec->polygonX, sizeof rec->polygonX);
    json_get_text(j, "polygonY", rec->polygonY, sizeof rec->polygonY);
    cgi_set_left_remove_info(rec.get(), j);
    json_get_text(j, "copyChn", rec->copyChn, sizeof rec->copyChn);
    // Stored and notified before the camera is asked; kept whatever it answers.
    if (save_smart_event_dialog_data(VCA_KIND_LEFTREMOVE, json_member(j, "dialog"), get_channel_mask(rec->copyChn)) < 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return vca_send_and_wait(REQUEST_SET_VCA_LEFTREMOVE, rec.get(), sizeof *rec, CGI_REPLY_JSON);
}

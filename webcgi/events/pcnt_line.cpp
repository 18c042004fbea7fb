// Line people counting on a camera: the lines and thresholds read and set,
// the event's switch and actions stored as smart event 7, counts cleared.
#include "camdet.h"
#include "event_kinds.h"
#include "event_store.h"
#include "json_ptr.h"
#include "vca.h"
#include "video_module.h"
#include "web_utils.h"

#include "cgi_reply.h"
#include "vodaved.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Element i of the array under `key` (a missing array or element, or one
// that names no integer, gives 0).
int element(json_object *o, const char *key, int i) { return json_list_int_or(json_member(o, key), size_t(i), 0); }

// Line people counting for one camera channel. on_set_vca_people turns the body into a zeroed
// settings record and stores the event's switch and optional dialog as smart event VCA_KIND_PEOPLE
// in one transaction. Only after the commit does it send the record to the core service with
// vca_send_and_wait. on_get_vca_people asks the core service, and on_get_vca_people_cb turns the
// returned record into JSON, with line ends put back into canvas coordinates. Clearing counts
// sends a channel, line and resetdb flag with no store access; thresholds always fills exactly
// four values, 0 for a missing array or element.
void thresholds(json_object *array, int32_t out[4]) {
    for (int k = 0; k < 4; ++k)
        out[k] = json_list_int_or(array, size_t(k), 0);
}

// The switch and its write, in one store transaction.
[[nodiscard]] int write_people_switch(int channel, int enable) {
    // Only enable changes; the lambda's 0 reports success to edit_smart_event.
    return edit_smart_event(VODAVED_DB, channel, VCA_KIND_PEOPLE, [&](smart_event &e) {
        e.enable = enable;
        return 0;
    });
}

void add_line_array(json_object *r, const char *key, const vca_people_cnt_settings &s,
                    int (*get)(const vca_people_cnt_line &)) {
    // One array element per entry of s.line, in order, each value taken from the line by get.
    json_object *a = json_object_new_array();
    for (const auto &l : s.line)
        json_object_array_add(a, json_object_new_int(get(l)));
    json_object_object_add(r, key, a);
}

} // namespace

int on_get_vca_people(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_PEOPLE); }

int on_set_vca_people(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *j = o.get();
    // The record lives on the heap and is zeroed, so anything the body does not set, such as
    // effective when absent, stays 0.
    auto rec = std::make_unique<vca_people_cnt_settings>();
    std::memset(rec.get(), 0, sizeof *rec);
    vca_people_cnt_settings &s = *rec;
    s.chnid = json_key_or(j, "chnid", 0);
    if (!vca_valid_channel(s.chnid))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    smart_event e;
    std::memset(&e, 0, sizeof e);
    // The stored smart event must be readable; otherwise the request fails before anything is
    // parsed or written.
    if (read_smart_event(VODAVED_DB, &e, s.chnid, VCA_KIND_PEOPLE) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    s.width = json_int_or(j, "width", 0);
    s.height = json_int_or(j, "height", 0);
    s.osdEnable = json_int_or(j, "osdEnable", 0);
    s.osdFontSize = json_int_or(j, "osdFontSize", 0);
    s.osdTextPos = json_int_or(j, "osdTextPos", 0);
    s.osdType = uint8_t(json_int_or(j, "osdType", 0));
    s.sensitivity = json_int_or(j, "sensitivity", 0);
    s.lineNum = json_int_or(j, "lineNum", 0);
    s.triggerType = json_int_or(j, "triggerType", 0);
    s.triggerEnable = json_int_or(j, "triggerEnable", 0);
    s.totalAlarmEnable = json_int_or(j, "totalAlarmEnable", 0);
    thresholds(json_member(j, "totalAlarmThreshold"), s.totalAlarmThreshold);
    if (json_has(j, "effective"))
        get_schedule_by_json_ipc(j, "effective", &s.effective);
    // copyChn is kept as text in the record and also becomes the channel mask for the dialog save
    // below.
    json_get_text(j, "copyChn", s.copyChn, sizeof s.copyChn);

    bool any_line = false;
    // Every one of the PCNT_LINES lines is filled from element i of each array; a missing element
    // gives 0.
    for (int i = 0; i < PCNT_LINES; ++i) {
        vca_people_cnt_line &l = s.line[i];
        l.lineEnable = uint8_t(element(j, "lineEnable", i));
        l.autoResetEnable = uint8_t(element(j, "autoResetEnable", i));
        l.direction = uint8_t(element(j, "direction", i));
        l.showCntEnable = uint8_t(element(j, "showCntEnable", i));
        l.autoResetWeekday = element(j, "autoResetWeekday", i);
        l.autoResetHour = element(j, "autoResetHour", i);
        l.autoResetMin = element(j, "autoResetMin", i);
        l.autoResetSec = element(j, "autoResetSec", i);
        l.alarmEnable = element(j, "alarmEnable", i);
        thresholds(json_array_at(json_member(j, "alarmThreshold"), size_t(i)), l.alarmThreshold);
        int p[4];
        // vca_parse_position splits the text of position i into four numbers; the first pair
        // becomes the start and the second pair the stop, each turned into video coordinates no
        // lower than 1.
        vca_parse_position(json_text_or_empty(json_array_at(json_member(j, "position"), size_t(i))), 127, p);
        vca_canvas_to_video_at_least_1(s.width, s.height, p[0], p[1], &l.startX, &l.startY);
        vca_canvas_to_video_at_least_1(s.width, s.height, p[2], p[3], &l.stopX, &l.stopY);
        // The switch is 1 when any line is enabled, e.g. lineEnable [0, 1, 0, 0] stores 1, while
        // all zeros store 0.
        any_line = any_line || l.lineEnable != 0;
    }

    // The switch and the dialog are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (write_people_switch(s.chnid, any_line ? 1 : 0) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The dialog is optional; when present it is saved with the copy mask taken from copyChn.
    if (json_object *dialog = json_member(j, "dialog");
        dialog && save_smart_event_dialog_data(VCA_KIND_PEOPLE, dialog, get_channel_mask(s.copyChn)) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The camera gets the record only after the commit, and its answer becomes the reply.
    return vca_send_and_wait(REQUEST_SET_VCA_PEOPLE, rec.get(), sizeof *rec, CGI_REPLY_TEXT);
}

int on_vca_clear_people_count(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    vca_people_cnt_clear c{};
    c.channel = json_key_or(o.get(), "channel", 0);
    if (!vca_valid_channel(c.channel))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    c.line = json_key_or(o.get(), "line", 0);
    // A line that reads as kNoKey is refused with the JSON error; resetdb is optional and defaults
    // to 0.
    if (c.line == kNoKey)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    c.resetdb = json_int_or(o.get(), "resetdb", 0);
    return vca_send_and_wait(REQUEST_CLEAR_VCA_PEOPLE, &c, sizeof c, CGI_REPLY_JSON);
}

int on_get_vca_people_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    auto rec = std::make_unique<vca_people_cnt_settings>();
    // The whole record is copied out of the reply buffer into heap storage before any field is
    // read.
    std::memcpy(rec.get(), data, sizeof *rec);
    const vca_people_cnt_settings &s = *rec;
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "width", s.width);
    json_add_int(r, "height", s.height);
    json_add_int(r, "osdEnable", s.osdEnable);
    json_add_int(r, "osdFontSize", s.osdFontSize);
    json_add_int(r, "osdTextPos", s.osdTextPos);
    json_add_int(r, "osdType", s.osdType);
    json_add_int(r, "sensitivity", s.sensitivity);
    json_add_int(r, "lineNum", s.lineNum);
    add_line_array(r, "lineEnable", s, [](const vca_people_cnt_line &l) { return int(l.lineEnable); });
    add_line_array(r, "autoResetEnable", s, [](const vca_people_cnt_line &l) { return int(l.autoResetEnable); });
    add_line_array(r, "direction", s, [](const vca_people_cnt_line &l) { return int(l.direction); });
    add_line_array(r, "showCntEnable", s, [](const vca_people_cnt_line &l) { return int(l.showCntEnable); });
    add_line_array(r, "startX", s, [](const vca_people_cnt_line &l) { return int(l.startX); });
    add_line_array(r, "startY", s, [](const vca_people_cnt_line &l) { return int(l.startY); });
    add_line_array(r, "stopX", s, [](const vca_people_cnt_line &l) { return int(l.stopX); });
    add_line_array(r, "stopY", s, [](const vca_people_cnt_line &l) { return int(l.stopY); });
    add_line_array(r, "autoResetWeekday", s, [](const vca_people_cnt_line &l) { return int(l.autoResetWeekday); });
    add_line_array(r, "autoResetHour", s, [](const vca_people_cnt_line &l) { return int(l.autoResetHour); });
    add_line_array(r, "autoResetMin", s, [](const vca_people_cnt_line &l) { return int(l.autoResetMin); });
    add_line_array(r, "autoResetSec", s, [](const vca_people_cnt_line &l) { return int(l.autoResetSec); });
    // Line ends go back to canvas units with each coordinate raised to at least 1, written as one
    // "x;y;x;y" text per line.
    json_object *pos = json_object_new_array();
    for (const auto &l : s.line) {
        int v[4];
        vca_video_to_canvas(s.width, s.height, l.startX, l.startY, &v[0], &v[1]);
        vca_video_to_canvas(s.width, s.height, l.stopX, l.stopY, &v[2], &v[3]);
        char text[64];
        std::snprintf(text, sizeof text, "%d;%d;%d;%d", std::max(v[0], 1), std::max(v[1], 1), std::max(v[2], 1),
                      std::max(v[3], 1));
        json_object_array_add(pos, json_object_new_string(text));
    }
    json_object_object_add(r, "position", pos);
    cgi_reply_json(r);
    // The flag is set after the reply is written, which tells the waiting request that an answer
    // was sent.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

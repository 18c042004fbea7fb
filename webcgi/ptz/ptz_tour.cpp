// Tours (stored per channel, or sent whole for fisheye cameras), patterns
// and the camera's PTZ state.
#include "ptz_module.h"
#include "ptz_records.h"

#include "json_ptr.h"
#include "ptz_store.h"
#include "store_records.h"
#include "vodaved.h"

#include <cstring>
#include <memory>

namespace {
// Replies to 1265 and 1268 come back as 6265 and 6268, both built by on_ptz_reply_info; the other
// requests are sent without waiting.
#define REQUEST_PTZ_PATTERN 1254
#define REQUEST_PTZ_TOUR_CLEAR 1257
#define REQUEST_PTZ_TOUR_RUN 1260
#define REQUEST_PTZ_TOUR_STOP 1261
#define REQUEST_PTZ_TOUR_SET 1264
#define REQUEST_PTZ_INFO 1265
#define REQUEST_PTZ_FISH_INFO 1268
#define REQUEST_PTZ_FISH_TOUR_SET 1269

// A tour change names one of the 8 tours and at most 48 points, all of them
// present in "path"; anything else would reach past the records.
struct TourBody {
    int32_t chn = 0, tourid = 0, rowsize = 0;
    json_object *path = nullptr;
};

// False for a missing object, a channel outside 0..63, a tourid outside 1..8, a rowsize outside
// 0..48, or a path shorter than rowsize: rowsize 5 with three path entries fails.
bool tour_body(json_object *o, TourBody &b) {
    if (!o || !ptz_channel(o, "chn", b.chn))
        return false;
    b.tourid = json_key_or(o, "tourid", 0);
    b.rowsize = json_key_or(o, "rowsize", 0);
    b.path = json_member(o, "path");
    return b.tourid >= 1 && b.tourid <= PTZ_TOURS && b.rowsize >= 0 && b.rowsize <= PTZ_TOUR_POINTS &&
           size_t(b.rowsize) <= json_array_len(b.path);
}

// A missing key reads 0, so a point given as {"preset": 4} becomes preset 4, time 0, speed 0.
ptz_tour_point point_at(json_object *path, int i) {
    json_object *e = json_array_at(path, size_t(i));
    return {json_int_or(e, "preset", 0), json_int_or(e, "time", 0), json_int_or(e, "speed", 0)};
}

ptz_tour_cmd tour_cmd_from(json_object *o, int32_t chn) {
    ptz_tour_cmd c;
    memset(&c, 0, sizeof c);
    c.channel = chn;
    // tourid and streamId are read with json_key_or so that callers can reject kNoKey; fisheyeType
    // defaults to 0.
    c.tour_id = json_key_or(o, "tourid", 0);
    c.fisheye_type = json_int_or(o, "fisheyeType", 0);
    c.stream = json_key_or(o, "streamId", 0);
    return c;
}

// The "OK" reply goes out before the log entry is sent.
void reply_ok_and_log(int parameter, int chn) {
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    ptz_log(parameter, chn);
}

// Run and stop pass the tour id on as it came.
int tour_run_or_stop(const char *body, int code) {
    json_ptr o = json_parse_body(body);
    int32_t chn = 0;
    if (!o || !ptz_channel(o.get(), "chn", chn))
        return -1;
    ptz_tour_cmd c = tour_cmd_from(o.get(), chn);
    // Only kNoKey is rejected here; the tour id is not range-checked, since nothing in this path
    // indexes a record with it.
    if (c.tour_id == kNoKey || c.stream == kNoKey)
        return -1;
    ptz_send(code, &c, int(sizeof c));
    reply_ok_and_log(PTZ_LOG_CONTROL, chn);
    return 0;
}

struct PatternAction {
    int body, command;
};
// Maps the body's action to the core command: action 2 sends command 25, and an action outside
// 0..4 leaves action at 0 from the memset.
const PatternAction pattern_actions[] = {{0, 26}, {1, 21}, {2, 25}, {3, 27}, {4, 40}};
} // namespace

int on_set_ptz_tour_set(const char *body) {
    json_ptr o = json_parse_body(body);
    TourBody b;
    if (!tour_body(o.get(), b))
        return -1;
    ptz_tour_set set;
    memset(&set, 0, sizeof set);
    set.channel = b.chn;
    set.tour_id = b.tourid;
    set.row_count = b.rowsize;
    // Points past rowsize stay zero in the record sent, and all 48 points go to the core service.
    for (int i = 0; i < b.rowsize; i++)
        set.points[i] = point_at(b.path, i);
    // Points of the stored tour from rowsize on keep their values.
    if (edit_ptz_tour(VODAVED_DB, b.chn, [&](ptz_tour &t) {
        // Copies only the first rowsize points into tour tourid - 1: tourid 3 with rowsize 4 fills
        // tours[2][0..3]. A store failure returns before anything is sent.
        memcpy(t.tours[b.tourid - 1], set.points, sizeof(ptz_tour_point) * size_t(b.rowsize));
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ptz_send(REQUEST_PTZ_TOUR_SET, &set, int(sizeof set));
    reply_ok_and_log(PTZ_LOG_SETTING, b.chn);
    return 0;
}

int on_set_fish_ptz_tour_set(const char *body) {
    json_ptr o = json_parse_body(body);
    TourBody b;
    if (!tour_body(o.get(), b))
        return -1;
    // Allocated on the heap because the record is 4620 bytes; it is never stored, only sent.
    auto set = std::make_unique<ptz_fish_tour_set>();
    memset(set.get(), 0, sizeof *set);
    set->channel = b.chn;
    set->stream = json_key_or(o.get(), "streamId", 0);
    if (set->stream == kNoKey)
        return -1;
    set->tour_index = b.tourid - 1;
    // Only the named tour is filled; the other seven go out as zeros.
    ptz_tour_lists &tour = set->tours[b.tourid - 1];
    for (int i = 0; i < b.rowsize; i++) {
        ptz_tour_point p = point_at(b.path, i);
        tour.preset[i] = p.preset;
        tour.time[i] = p.time;
        tour.speed[i] = p.speed;
    }
    ptz_send(REQUEST_PTZ_FISH_TOUR_SET, set.get(), int(sizeof *set));
    reply_ok_and_log(PTZ_LOG_SETTING, b.chn);
    return 0;
}

// Clearing a tour empties its presets; times and speeds stay stored.
int on_set_ptz_tour_clear(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t chn = 0;
    if (!o || !ptz_channel(o.get(), "chn", chn))
        return -1;
    ptz_tour_cmd c = tour_cmd_from(o.get(), chn);
    // Unlike run and stop, the id is range-checked here because it indexes the stored tours.
    if (c.tour_id < 1 || c.tour_id > PTZ_TOURS || c.stream == kNoKey)
        return -1;
    if (edit_ptz_tour(VODAVED_DB, chn, [&](ptz_tour &t) {
        // All 48 points of the tour are cleared, whatever count they were set with.
        for (auto &p : t.tours[c.tour_id - 1])
            p.preset = 0;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ptz_send(REQUEST_PTZ_TOUR_CLEAR, &c, int(sizeof c));
    reply_ok_and_log(PTZ_LOG_SETTING, chn);
    return 0;
}

int on_set_ptz_tour_run(const char *body) { return tour_run_or_stop(body, REQUEST_PTZ_TOUR_RUN); }
int on_set_ptz_tour_stop(const char *body) { return tour_run_or_stop(body, REQUEST_PTZ_TOUR_STOP); }

int on_set_ptz_pattern(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t chn = 0;
    if (!o || !ptz_channel(o.get(), "chn", chn))
        return -1;
    ptz_command c;
    memset(&c, 0, sizeof c);
    c.channel = chn;
    int action = json_int_or(o.get(), "action", 0);
    for (const auto &a : pattern_actions)
        if (a.body == action)
            c.action = a.command;
    // The pattern id travels in the preset field and is read from "tourid".
    c.preset = json_key_or(o.get(), "tourid", 0);
    if (c.preset == kNoKey)
        return -1;
    ptz_send(REQUEST_PTZ_PATTERN, &c, int(sizeof c));
    reply_ok_and_log(PTZ_LOG_SETTING, chn);
    return 0;
}

int on_get_ptz_info(const char *body) {
    json_ptr o = json_parse_body(body);
    int32_t chn = 0;
    if (!o || !ptz_channel(o.get(), "chn", chn))
        return -1;
    // fisheyeType 0 sends 1265 with the 4-byte channel; any other value sends 1268 with 8 bytes,
    // the channel and then the stream.
    if (json_int_or(o.get(), "fisheyeType", 0) == 0) {
        ptz_request(REQUEST_PTZ_INFO, &chn, int(sizeof chn), CGI_REPLY_JSON);
    } else {
        int32_t payload[2] = {chn, json_key_or(o.get(), "streamId", 0)};
        if (payload[1] == kNoKey)
            return -1;
        ptz_request(REQUEST_PTZ_FISH_INFO, payload, int(sizeof payload), CGI_REPLY_JSON);
    }
    return 0;
}

namespace {
// Appends n ints in order: 5 for autoscan_status and 8 for each tour_status row.
json_object *int_array(const int32_t *v, int n) {
    json_object *a = json_object_new_array();
    for (int i = 0; i < n; i++)
        json_object_array_add(a, json_object_new_int(v[i]));
    return a;
}

// Builds the reply in the record's order: 300 presets, 8 tours, 4 patterns, 5 autoscan values and
// 5 rows of 8 tour statuses.
json_object *info_json(const ptz_info &info) {
    json_object *reply = json_object_new_object();
    json_add_text(reply, "status", "OK");
    json_object *presets = json_object_new_array();
    for (const auto &p : info.presets) {
        json_object *e = json_object_new_object();
        json_add_int(e, "enable", p.enable);
        json_object_object_add(e, "name", json_field_text(p.name));
        json_object_array_add(presets, e);
    }
    json_object_object_add(reply, "PRESET", presets);
    json_object *tours = json_object_new_array();
    for (const auto &t : info.tours) {
        json_object *points = json_object_new_array();
        // A tour's points stop at the first preset below 1: presets 3, 7, 0, 9 give two points,
        // and 9 is never reached.
        for (int i = 0; i < PTZ_TOUR_POINTS && t.preset[i] >= 1; i++) {
            json_object *e = json_object_new_object();
            json_add_int(e, "preset_id", t.preset[i]);
            json_add_int(e, "speed", t.speed[i]);
            json_add_int(e, "timeout", t.time[i]);
            json_object_array_add(points, e);
        }
        json_object_array_add(tours, points);
    }
    json_object_object_add(reply, "TOUR", tours);
    json_object *patterns = json_object_new_array();
    for (int32_t enable : info.pattern) {
        json_object *e = json_object_new_object();
        json_add_int(e, "enable", enable);
        json_object_array_add(patterns, e);
    }
    json_object_object_add(reply, "PATTERN", patterns);
    json_object_object_add(reply, "autoscan_status", int_array(info.autoscan_status, 5));
    json_object *status = json_object_new_array();
    for (const auto &row : info.tour_status)
        json_object_array_add(status, int_array(row, 8));
    json_object_object_add(reply, "tour_status", status);
    return reply;
}
} // namespace

int on_ptz_reply_info(int count, const void *data) {
    // count < 1 means fewer than 15604 bytes; the builder then writes {"status": "Error"} itself
    // and sets the done flag, so ptz_request writes no second reply.
    if (count < 1 || !data) {
        json_ptr reply(json_object_new_object());
        json_add_text(reply.get(), "status", "Error");
        cgi_reply_json(reply.get());
        g_callback_done.store(1, std::memory_order_release);
        return -1;
    }
    // Allocated on the heap because the record is 15604 bytes.
    auto info = std::make_unique<ptz_info>();
    memcpy(info.get(), data, sizeof *info); // reply data carries no alignment promise
    json_ptr reply(info_json(*info));
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

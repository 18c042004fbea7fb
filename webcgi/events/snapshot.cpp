// Snapshot schedules and settings of the channels, and starting or stopping
// snapshots on a set of channels ("/6174"-"/6178").
#include "event_schedule_routes.h"

#include "cgi_reply.h"
#include "event_settings_store.h"
#include "json_ptr.h"
#include "motion_records.h"
#include "web_utils.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Every handler here answers in text: the error goes out through the webserver's error path, and
// success is the word OK.
int error_reply() { return cgi_error_to_webserver(CGI_REPLY_TEXT); }
int ok_reply() { return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK"); }

// Copies the channels in the order given and counts them, so an empty vector gives the zeroed list
// with count 0. This list is what the schedule write and the notices receive.
snapshot_chn_list chn_list(const std::vector<int> &channels) {
    snapshot_chn_list list{};
    for (int c : channels)
        list.chn[list.count++] = c;
    return list;
}

} // namespace

int on_get_snapshot_schedule(const char *body) {
    const int ch = event_body_channel(body);
    // Any negative channel is refused before anything is read.
    if (ch < 0)
        return error_reply();
    auto rec = std::make_unique<snapshot_schedule>();
    // The record is zeroed before the read, so any field the read does not set replies as 0.
    std::memset(rec.get(), 0, sizeof *rec);
    read_snapshot_schedule(VODAVED_DB, rec.get(), ch);
    json_ptr days(get_schedule_json_object(&rec->sche));
    return cgi_reply_json(days.get());
}

int on_set_snapshot_schedule(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return error_reply();
    // 64 slots of 26180 bytes: the heap, never the stack.
    std::unique_ptr<snapshot_schedule[]> table(new (std::nothrow) snapshot_schedule[MAX_CHANNELS]);
    auto rec = std::make_unique<snapshot_schedule>();
    if (!table)
        return error_reply();
    std::memset(rec.get(), 0, sizeof *rec);
    // One schedule is parsed once from the body's "schedule" key and copied into the slot of each
    // listed channel. With channels 2 and 5, only table[2] and table[5] get it, and the list tells
    // the write which slots to store.
    parse_schedule_by_key(o.get(), "schedule", &rec->sche);
    const std::vector<int> channels = event_list_channels(o.get(), "cnt", "chnid");
    for (int c : channels)
        table[size_t(c)] = *rec;
    const snapshot_chn_list list = chn_list(channels);
    // A failed write answers with the error and sends no notice, so the video side hears only of
    // stored changes.
    if (write_snapshot_schedules(VODAVED_DB, table.get(), &list) != 0)
        return error_reply();
    // The notice carries the same channel list that the write received.
    video_notice(REQUEST_SET_SNAPSHOT_SCHEDULE, &list, sizeof list);
    return ok_reply();
}

int on_get_snapshot_setting_params(const char *body) {
    const int ch = event_body_channel(body);
    if (ch < 0)
        return error_reply();
    snapshot s;
    read_snapshot(VODAVED_DB, &s, ch);
    json_ptr r(json_object_new_object());
    json_add_int(r.get(), "resolution", s.resolution);
    json_add_int(r.get(), "quality", s.quality);
    json_add_int(r.get(), "interval", s.interval);
    json_add_int(r.get(), "interval_unit", s.interval_unit);
    json_add_int(r.get(), "expiration_date", s.expiration_date);
    return cgi_reply_json(r.get());
}

int on_set_snapshot_setting_params(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return error_reply();
    json_object *j = o.get();
    snapshot s{};
    // Any key missing from the body reads as 0. The one set of values goes to every listed channel
    // through the mask built from the list.
    s.resolution = json_int_or(j, "resolution", 0);
    s.quality = json_int_or(j, "quality", 0);
    s.interval = json_int_or(j, "interval", 0);
    s.interval_unit = json_int_or(j, "interval_unit", 0);
    s.expiration_date = json_int_or(j, "expiration_date", 0);
    const std::vector<int> channels = event_list_channels(j, "cnt", "chnid");
    if (copy_snapshots(VODAVED_DB, &s, event_channel_mask(channels)) != 0)
        return error_reply();
    const snapshot_chn_list list = chn_list(channels);
    video_notice(REQUEST_SET_SNAPSHOT_PARAMS, &list, sizeof list);
    return ok_reply();
}

int on_set_snapshot_batch_setting(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return error_reply();
    json_object *j = o.get();
    struct {
        const char *count_key, *list_key;
        int32_t start;
    } const sides[] = {{"snapshotCnt", "snapshotChnId", 1}, {"stopCnt", "stopChnId", 0}};
    for (const auto &side : sides) {
        // A side whose count is absent, zero or negative sends nothing. With snapshotCnt 2 and
        // channels 0 and 3, one notice goes out with start 1 and chn[0] and chn[3] set. The reply
        // is OK whether or not any notice went out.
        if (json_key_or(j, side.count_key, 0) <= 0)
            continue;
        snapshot_switch sw{};
        sw.start = side.start;
        for (int c : event_list_channels(j, side.count_key, side.list_key))
            sw.chn[c] = 1;
        video_notice(REQUEST_SNAPSHOT_SWITCH, &sw, sizeof sw);
    }
    return ok_reply();
}

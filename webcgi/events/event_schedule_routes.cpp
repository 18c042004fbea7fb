// The week schedules of motion, video loss and the recorder alarm inputs:
// one member table over the four shapes (reader, channel setter, list setter,
// PTZ list setter).
#include "event_schedule_routes.h"

#include "event_action_saver.h"
#include "event_settings_records.h"
#include "event_store.h"
#include "json_ptr.h"
#include "motion_records.h"
#include "video_module.h"
#include "video_store.h"
#include "web_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Selects which of read_schedule, set_channel, set_list or set_ptz_list run() sends a member to.
enum class shape : uint8_t { reader, channel, list, ptz_list };
// Selects the rows set_list edits: video_lost rows through edit_video_losts, alarm_in rows through
// edit_alarm_ins.
enum class rows_kind : uint8_t { video_lost, alarm_in };

using read_fn = int (*)(const char *, schedule *, int);
using write_fn = int (*)(const char *, const schedule *, int);
using copy_fn = int (*)(const char *, const schedule *, uint64_t);

// One route's settings. Only the fields its shape uses are read; the rest keep their defaults.
struct member {
    // Compared exactly with the path run() is given, and the first equal entry is used.
    const char *path;
    shape kind;
    read_fn read = nullptr;   // reader
    write_fn write = nullptr; // channel setter
    copy_fn copy = nullptr;   // list setters
    // Sent after the commit: as a 4-byte channel by channel setters, and as an 8-byte channel mask
    // by list and PTZ list setters.
    int notice = 0;
    // Channel setters: a channel outside 0..63 is answered "CGI ERROR"
    // (else nothing); "camId" must be present.
    bool error_reply = true;
    // When true, a missing or out-of-range "camId" returns -1 with no reply, before the range test
    // that error_reply governs.
    bool camid_required = false;
    // Channel setters: the record fields the route sets beside the schedule.
    int (*record)(json_object *body, int channel) = nullptr; // 0, or -1 when the store refused it
    // List setters: the rows, the two fields set to "enable" and "interval",
    // whether only rows that differ are changed, whether the rows are stored
    // before the schedule is copied, and the "triSnapshot" text's offset.
    rows_kind rows = rows_kind::video_lost;
    // Byte offsets into the row type, read and written as 4-byte words through word_at and
    // set_word, so one loop serves both video_lost and alarm_in.
    size_t enable_at = 0, interval_at = 0;
    bool compare = true;
    bool rows_first = false;
    // Zero means the route has no snapshot text; only "/6126" sets it.
    size_t snapshot_at = 0;
    // PTZ list setters: the PTZ action table type.
    int ptz_type = 0;
};

// "/6118": the channel's e-mail switch and interval.
[[nodiscard]] int motion_email_record(json_object *j, int ch) {
    // Fills the channel's motion record inside set_channel's transaction. A nonzero result makes
    // set_channel answer an error before the schedule is written.
    return edit_motion(VODAVED_DB, ch, [&](motion &m) {
        m.chnid = ch;
        m.email_enable = json_int_or(j, "enable", 0);
        m.email_interval = json_int_or(j, "interval", 0);
    });
}

// "/6017": the channel's video-loss switch.
[[nodiscard]] int video_loss_enable(json_object *j, int ch) {
    return edit_video_lost(VODAVED_DB, ch, [&](video_lost &v) { v.enable = json_int_or(j, "enable", 0); });
}

// Searched in order by run(), so the 24 paths must stay distinct for each route to reach its own
// entry.
const member kMembers[] = {
    {.path = "/6011", .kind = shape::reader, .read = read_motion_audible_schedule},
    {.path = "/6013", .kind = shape::channel, .write = write_motion_schedule, .notice = REQUEST_SET_MOTION,
     .error_reply = false},
    {.path = "/6153", .kind = shape::reader, .read = read_motion_effective_schedule},
    {.path = "/6152", .kind = shape::channel, .write = write_motion_effective_schedule,
     .notice = REQUEST_SET_MOTION},
    {.path = "/6120", .kind = shape::reader, .read = read_motion_email_schedule},
    {.path = "/6118", .kind = shape::channel, .write = write_motion_email_schedule,
     .notice = REQUEST_SET_MOTION, .record = motion_email_record},
    // No route leads here: "/6118" without the motion record step.
    {.path = "OnSetMotionEmailSchedule", .kind = shape::channel, .write = write_motion_email_schedule,
     .notice = REQUEST_SET_MOTION},
    {.path = "/6158", .kind = shape::reader, .read = read_motion_ptz_schedule},
    {.path = "/6159", .kind = shape::channel, .write = write_motion_ptz_schedule,
     .notice = REQUEST_SET_MOTION},
    {.path = "/6015", .kind = shape::reader, .read = read_videoloss_audible_schedule},
    {.path = "/6017", .kind = shape::channel, .write = write_video_loss_schedule, .notice = REQUEST_SET_VIDEOLOSS,
     .error_reply = false, .camid_required = true, .record = video_loss_enable},
    {.path = "/6124", .kind = shape::reader, .read = read_videoloss_email_schedule},
    {.path = "/6121", .kind = shape::list, .copy = copy_videoloss_audible_schedules,
     .notice = REQUEST_SET_VIDEOLOSS_BATCH, .rows = rows_kind::video_lost,
     .enable_at = offsetof(video_lost, enable), .interval_at = offsetof(video_lost, interval)},
    {.path = "/6122", .kind = shape::list, .copy = copy_videoloss_email_schedules,
     .notice = REQUEST_SET_VIDEOLOSS_BATCH, .rows = rows_kind::video_lost,
     .enable_at = offsetof(video_lost, email_enable), .interval_at = offsetof(video_lost, email_interval)},
    {.path = "/6166", .kind = shape::reader, .read = read_videoloss_ptz_schedule},
    {.path = "/6165", .kind = shape::ptz_list, .copy = copy_videoloss_ptz_schedules,
     .notice = REQUEST_SET_VIDEOLOSS_BATCH, .ptz_type = PTZ_EVENT_VIDEOLOSS},
    {.path = "/6129", .kind = shape::reader, .read = read_alarmin_audible_schedule},
    {.path = "/6125", .kind = shape::list, .copy = copy_alarmin_audible_schedules,
     .notice = REQUEST_SET_ALARMIN_BATCH, .rows = rows_kind::alarm_in, .enable_at = offsetof(alarm_in, enable),
     .interval_at = offsetof(alarm_in, interval), .rows_first = true},
    {.path = "/6128", .kind = shape::reader, .read = read_alarmin_email_schedule},
    {.path = "/6126", .kind = shape::list, .copy = copy_alarmin_email_schedules,
     .notice = REQUEST_SET_ALARMIN_BATCH, .rows = rows_kind::alarm_in,
     .enable_at = offsetof(alarm_in, email_enable), .interval_at = offsetof(alarm_in, email_interval),
     .compare = false, .rows_first = true, .snapshot_at = offsetof(alarm_in, triSnapshot)},
    {.path = "/6168", .kind = shape::reader, .read = read_alarmin_ptz_schedule},
    {.path = "/6167", .kind = shape::ptz_list, .copy = copy_alarmin_ptz_schedules,
     .notice = REQUEST_SET_ALARMIN_BATCH, .ptz_type = PTZ_EVENT_ALARMIN},
    {.path = "/6169", .kind = shape::reader, .read = read_alarmin_effective_schedule},
    {.path = "/6170", .kind = shape::channel, .write = write_alarmin_effective_schedule,
     .notice = REQUEST_SET_ALARMIN},
};
// Adding or removing an entry also requires changing this count.
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 24);

// memcpy lets the offsets from offsetof be read without assuming alignment or breaking aliasing
// rules.
int32_t word_at(const unsigned char *rec, size_t offset) {
    int32_t v;
    std::memcpy(&v, rec + offset, sizeof v);
    return v;
}
void set_word(unsigned char *rec, size_t offset, int32_t v) { std::memcpy(rec + offset, &v, sizeof v); }

// The channel comes from event_body_channel, so an empty body reads channel 0. The reader's result
// is not checked, so the zeroed schedule is what gets reported when the read fills nothing.
int read_schedule(const member &m, const char *body) {
    const int ch = event_body_channel(body);
    if (ch < 0)
        return -1;
    // The schedule is held on the heap; the people-counting record's asserted layout shows a
    // schedule taking some 26 KB.
    auto s = std::make_unique<schedule>();
    std::memset(s.get(), 0, sizeof *s);
    m.read(VODAVED_DB, s.get(), ch);
    json_ptr days(get_schedule_json_object(s.get()));
    return cgi_reply_json(days.get());
}

// Steps run in a fixed order: checks, then a transaction, the record step, the schedule write and
// the commit, and only then the notice and "OK". The core service is therefore never told of a
// change that was not committed.
int set_channel(const member &m, const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    if (m.camid_required && !json_int_in(j, "camId", 0, MAX_CHANNELS - 1))
        return -1;
    const int ch = json_key_or(j, "camId", 0);
    // Routes built with error_reply false, "/6013" and "/6017", return -1 here and write nothing.
    if (ch < 0 || ch >= MAX_CHANNELS)
        return m.error_reply ? cgi_error_to_webserver(CGI_REPLY_TEXT) : -1;
    // The record fields and the schedule are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok() || (m.record && m.record(j, ch) != 0))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    auto s = std::make_unique<schedule>();
    parse_schedule_by_key(j, "schedule", s.get());
    if (m.write(VODAVED_DB, s.get(), ch) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The notice carries the channel as a 4-byte int32.
    int32_t channel = ch;
    video_notice(m.notice, &channel, sizeof channel);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// The listed rows take "enable" and "interval" (and "triSnapshot"); the
// store writes back only the rows that changed.
template <class T, class Edit> int set_rows(const member &m, Edit edit, const std::vector<int> &channels,
                                            int32_t e, int32_t v, const char *snapshot) {
    return edit(VODAVED_DB, [&](T *rows, int n) {
        for (int c : channels) {
            if (c >= n)
                continue;
            auto *rec = reinterpret_cast<unsigned char *>(&rows[c]);
            // With compare on, a row already holding the same enable and interval is left as it
            // is, snapshot included. For example, a row with enable 1 and interval 30, asked for 1
            // and 30, is skipped.
            if (m.compare && word_at(rec, m.enable_at) == e && word_at(rec, m.interval_at) == v)
                continue;
            set_word(rec, m.enable_at, e);
            set_word(rec, m.interval_at, v);
            if (m.snapshot_at)
                std::snprintf(reinterpret_cast<char *>(rec + m.snapshot_at), CHN_MASK_TEXT, "%s", snapshot);
        }
    });
}

// The schedule copy and the row edit run in an order set by rows_first: video-loss routes copy
// schedules before editing rows, and alarm-input routes edit rows first. The listed channels
// become a mask, so for example channels 0 and 3 give 9.
int set_list(const member &m, const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    auto s = std::make_unique<schedule>();
    parse_schedule_by_key(j, "schedule", s.get());
    // One enable and one interval apply to every listed channel.
    const int32_t e = json_int_or(j, "enable", 0), v = json_int_or(j, "interval", 0);
    char snapshot[CHN_MASK_TEXT] = "";
    if (m.snapshot_at)
        json_get_text(j, "triSnapshot", snapshot, sizeof snapshot);
    // "cnt" caps how many entries of the "chnid" array are taken.
    const std::vector<int> channels = event_list_channels(j, "cnt", "chnid");
    const uint64_t mask = event_channel_mask(channels);

    // The rows and the schedules are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    // A failed schedule copy answers an error before any row is edited.
    if (!txn.ok() || (!m.rows_first && m.copy(VODAVED_DB, s.get(), mask) != 0))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const int stored =
        m.rows == rows_kind::video_lost
            ? set_rows<video_lost>(m, [](const char *db, auto f) { return edit_video_losts(db, f); }, channels, e, v,
                                   snapshot)
            : set_rows<alarm_in>(m, [](const char *db, auto f) { return edit_alarm_ins(db, f); }, channels, e, v,
                                 snapshot);
    if (stored != 0 || (m.rows_first && m.copy(VODAVED_DB, s.get(), mask) != 0) || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    video_notice(m.notice, &mask, sizeof mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// The source's PTZ table is copied to each listed target other than the source. The schedule is
// then copied to every listed channel, including the source when it is listed.
int set_ptz_list(const member &m, const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    const int source = json_key_or(j, "camId", 0);
    if (source < 0 || source >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ptz_params table[EVENT_ENTRIES];
    int count = 0;
    read_ptz_params(VODAVED_DB, table, m.ptz_type, source, &count);
    auto s = std::make_unique<schedule>();
    parse_schedule_by_key(j, "schedule", s.get());

    const std::vector<int> targets = event_list_channels(j, "cnt", "chnid");
    // The tables and the schedules are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    for (int t : targets) {
        // Only entries with a channel above 0 are retargeted. The table is changed in place, so
        // after each pass its ids name the latest target.
        for (ptz_params &e : table)
            if (e.acto_ptz_channel > 0)
                e.id = t;
        // The source's own table is never rewritten.
        if (t != source && write_ptz_params_all(VODAVED_DB, table, m.ptz_type, t) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    // The mask covers every listed target, including the source when it is listed, even though the
    // source's own table is not written.
    const uint64_t mask = event_channel_mask(targets);
    if (m.copy(VODAVED_DB, s.get(), mask) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    video_notice(m.notice, &mask, sizeof mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// A null body or an unknown path returns -1 with no reply.
int run(std::string_view path, const char *body) {
    if (!body)
        return -1;
    for (const member &m : kMembers) {
        if (path != m.path)
            continue;
        switch (m.kind) {
        case shape::reader:
            return read_schedule(m, body);
        case shape::channel:
            return set_channel(m, body);
        case shape::list:
            return set_list(m, body);
        case shape::ptz_list:
            return set_ptz_list(m, body);
        }
    }
    return -1;
}

} // namespace

int event_body_channel(const char *body) {
    // The event readers take the leading digits of the body, and a body
    // without digits as channel 0: pages ask these tables that way.
    if (!body)
        return -1;
    // errno is cleared so that ERANGE reflects this strtol call alone. Leading digits decide the
    // channel: "12abc" gives 12, "abc" gives 0, and "64" or "-1" give -1.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(body, &end, 10);
    if (errno == ERANGE || v < 0 || v >= MAX_CHANNELS)
        return -1;
    return int(v);
}

// Takes at most the smallest of "cnt", the array length and MAX_CHANNELS entries, in order.
// Entries that are not integers or are out of range are dropped, and duplicates are kept. For
// example, cnt 2 with [5, 70, 3] gives [5].
std::vector<int> event_list_channels(json_object *body, const char *count_key, const char *list_key) {
    std::vector<int> out;
    const int n = json_key_or(body, count_key, 0);
    json_object *list = json_member(body, list_key);
    const size_t len = json_array_len(list);
    for (size_t i = 0; i < size_t(n > 0 ? n : 0) && i < len && i < MAX_CHANNELS; i++) {
        int c = 0;
        if (json_list_int(list, i, c) && c >= 0 && c < MAX_CHANNELS)
            out.push_back(c);
    }
    return out;
}

uint64_t event_channel_mask(const std::vector<int> &channels) {
    uint64_t mask = 0;
    // Channels are already within 0..MAX_CHANNELS-1, so the 64-bit shift stays in range, and a
    // duplicated channel sets the same bit twice.
    for (int c : channels)
        mask |= uint64_t(1) << c;
    return mask;
}

void video_notice(int code, const void *payload, int size) {
    // Sends the notice through the video callback; nothing here waits on g_callback_done or writes
    // a reply.
    event_notice(on_video_ipc_callback, code, payload, size);
}

// Each exported handler runs the kMembers entry with the same key. "OnSetMotionEmailSchedule" is a
// plain key rather than a route path.
int OnGetMotionSchedule(const char *body) { return run("/6011", body); }
int OnSetMotionSchedule(const char *body) { return run("/6013", body); }
int on_get_move_effective_sche(const char *body) { return run("/6153", body); }
int on_set_move_effective_sche(const char *body) { return run("/6152", body); }
int on_get_move_email_sche(const char *body) { return run("/6120", body); }
int on_set_move_email_sche(const char *body) { return run("/6118", body); }
int OnSetMotionEmailSchedule(const char *body) { return run("OnSetMotionEmailSchedule", body); }
int on_get_move_ptz_sche(const char *body) { return run("/6158", body); }
int on_set_move_ptz_sche(const char *body) { return run("/6159", body); }
int on_get_videolost_schedule(const char *body) { return run("/6015", body); }
int on_set_videolost_schedule(const char *body) { return run("/6017", body); }
int on_get_videolost_email_sche(const char *body) { return run("/6124", body); }
int on_set_videolost_audible_sche(const char *body) { return run("/6121", body); }
int on_set_videolost_email_sche(const char *body) { return run("/6122", body); }
int on_get_videoloss_ptz_sche(const char *body) { return run("/6166", body); }
int on_set_videoloss_ptz_sche(const char *body) { return run("/6165", body); }
int on_get_alarmin_audible_sche(const char *body) { return run("/6129", body); }
int on_set_alarmin_audible_sche(const char *body) { return run("/6125", body); }
int on_get_alarmin_email_sche(const char *body) { return run("/6128", body); }
int on_set_alarmin_email_sche(const char *body) { return run("/6126", body); }
int on_get_alarmin_ptz_sche(const char *body) { return run("/6168", body); }
int on_set_alarmin_ptz_sche(const char *body) { return run("/6167", body); }
int on_get_alarmin_effective_sche(const char *body) { return run("/6169", body); }
int on_set_alarmin_effective_sche(const char *body) { return run("/6170", body); }

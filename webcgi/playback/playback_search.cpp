// Record search: "/4000" and "/4023", the result list and the minute
// timeline of one day.
#include "playback_module.h"
#include "playback_records.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "json_stream.h"
#include "vodaved.h"

#include <cstdio>
#include <cstring>

// Returns 0 only when all five keys are present and -1 at the first one missing; no value is
// checked here.
int check_search_record(json_object *body) {
    for (const char *key : {"channelId", "sid", "streamType", "time", "endTime"})
        if (!json_has(body, key))
            return -1;
    return 0;
}

// The channel and sid must be readable as ids (kNoKey rejects the request with -1). Any previous
// search named by a non-negative sid is closed before the new one is sent. The reply is written by
// on_search_record_cb, so this handler writes an error only when no builder ran.
int on_search_record(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_search_record(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    const int channel = json_key_or(b, "channelId", 0);
    const int sid = json_key_or(b, "sid", 0);
    if (channel == kNoKey || sid == kNoKey)
        return -1;

    playback_search search;
    memset(&search, 0, sizeof search);
    device dev;
    db_get_device(VODAVED_DB, &dev);
    // The mask covers at most min(device cameras, 64) bytes and the rest stays NUL from the
    // memset; a channel outside that range leaves every entry '0'.
    for (int i = 0; i < dev.max_cameras && i < PLAYBACK_MAX_CHANNELS; ++i)
        search.chn[i] = i == channel ? '1' : '0';
    search.search_flag = 1;
    // Any streamType other than 1, a missing one included, asks for the main stream.
    search.stream = json_int_or(b, "streamType", 0) == 1 ? 1 : 0;
    search.reserved1 = -1;
    search.reserved2 = -1;
    json_get_text(b, "time", search.start_time, sizeof search.start_time);
    json_get_text(b, "endTime", search.end_time, sizeof search.end_time);

    // A new search ends the browser's previous search session.
    if (sid >= 0) {
        playback_ctrl ctrl;
        memset(&ctrl, 0, sizeof ctrl);
        ctrl.sid[0] = sid;
        ctrl.count = 1;
        playback_notify(REQUEST_SEARCH_CLOSE, &ctrl, int(sizeof ctrl));
        playback_notify(REQUEST_SESSION_CLOSE, &sid, int(sizeof sid));
    }
    // playback_request returns g_callback_done, which stays 0 only when no builder answered; the
    // builder sets 1 after it has written its own reply.
    if (playback_request(REQUEST_SEARCH_RECORD, &search, int(sizeof search)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_search_record_page(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    playback_page_request page;
    memset(&page, 0, sizeof page);
    page.sid = json_key_or(json.get(), "sid", 0);
    if (page.sid == kNoKey)
        return -1;
    // A missing page reads as 0.
    page.page = json_int_or(json.get(), "page", 0);
    if (playback_request(REQUEST_SEARCH_PAGE, &page, int(sizeof page)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

// count is the number of 80-byte sections in the reply. camId is taken from the last section and
// sid from the first; with count 3 that is camId of section 2 and sid of section 0. An empty reply
// still answers "NO MATCHES" and ends the wait.
int on_search_record_cb(int count, const void *data) {
    if (count < 1 || !data) {
        json_stream reply;
        reply.object().text("status", "NO MATCHES");
        reply.finish();
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Reply data carries no alignment promise.
    auto section = [bytes](int i) {
        record_section s;
        memcpy(&s, bytes + size_t(i) * sizeof s, sizeof s);
        return s;
    };
    json_stream reply;
    reply.object().text("status", "OK").num("camId", section(count - 1).camId).num("sectionNum", count);
    reply.num("sid", section(0).sid).array("section");
    // A failed write ends the reply: the client is gone.
    for (int i = 0; i < count && !reply.failed(); ++i) {
        const record_section s = section(i);
        reply.object().field("startTime", s.startTime).field("endTime", s.endTime);
        reply.num("recordType", s.recordType).num("lock", s.lock).end();
    }
    reply.finish();
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// text must hold 32 bytes, since the whole buffer is copied. On a day without a clock change,
// minute 90 gives base + 5400 s, which is 01:30:00.
int minute_to_string_local(time_t base, int minute, char *text) {
    if (base < 0 || !text)
        return -1;
    char t[32];
    if (!playback_local_time(base + time_t(minute) * 60, t))
        return -1;
    memcpy(text, t, sizeof t);
    return 0;
}

// tm_isdst = -1 lets mktime judge daylight saving for midnight itself, rather than using the flag
// of the current time, which would be off by an hour on a change day.
time_t playback_timeline_base() {
    time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
    lt.tm_isdst = -1;
    return mktime(&lt);
}

namespace {
struct timeline_section {
    int first, end, type; // minutes of the day; `end` is the run's last minute + 1
};
} // namespace

// Only a reply holding the channel and the whole minute map is read.
int on_get_record_timeline_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    minute_timeline map;
    memcpy(&map, data, sizeof map);
    const time_t base = playback_timeline_base();
    timeline_section sections[PLAYBACK_DAY_MINUTES]; // a run of one record type each
    int found = 0, first = 0, type = 0;
    // Runs are found by type changes, with 0 meaning no recording. With type 1 in minutes 60..119
    // and 0 elsewhere, minute 60 starts a run and minute 120 closes it as {60, 120, 1}, listed as
    // 01:00:00 to 02:00:00. The array of 1440 holds even a change at every minute.
    for (int m = 0; m < PLAYBACK_DAY_MINUTES; ++m) {
        const int t = map.minutes[m];
        if (t == type)
            continue;
        if (type)
            sections[found++] = {first, m, type};
        // A run that begins at the last minute is not listed.
        type = m == PLAYBACK_DAY_MINUTES - 1 ? 0 : t;
        first = m;
    }
    // A run still open after the loop reached minute 1439 and ends with the day.
    if (type)
        sections[found++] = {first, PLAYBACK_DAY_MINUTES, type};

    json_stream reply;
    reply.object().text("status", found ? "OK" : "NO MATCHES").num("camId", map.channel).num("sectionNum", found);
    reply.array("section");
    for (int i = 0; i < found; ++i) {
        const timeline_section &s = sections[i];
        char start[32] = "", end[32] = "";
        minute_to_string_local(base, s.first, start);
        if (s.end < PLAYBACK_DAY_MINUTES) {
            minute_to_string_local(base, s.end, end);
        } else {
            // A run up to the end of the day ends at 24:00:00 of that day.
            minute_to_string_local(base, PLAYBACK_DAY_MINUTES - 1, end);
            // The guard skips the edit when the conversion failed and left the text empty.
            // Otherwise "… 23:59:00" becomes "… 24:00:00": index 12 is the hour's second digit and
            // 14-15 the minutes.
            if (strlen(end) >= 16) {
                end[12] = '4';
                end[14] = end[15] = '0';
            }
        }
        reply.object().text("startTime", start).text("endTime", end).num("recordType", s.type).end();
    }
    reply.finish();
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

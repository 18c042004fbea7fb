// The playback module's route table and reply dispatcher, and the helpers its
// handlers share.
#include "playback_module.h"
#include "playback_records.h"

#include "cgi_reply.h"
#include "dispatchreq.h"
#include "json_ptr.h"
#include "kxfs.h"
#include "log_record.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Rows in the module's order.
const WebRes playback_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "playback_routes.def"
#undef ROUTE
};
// Holds the route count to 33, so adding or removing a ROUTE line in playback_routes.def fails the
// build until this number changes too.
static_assert(sizeof(playback_web_res) / sizeof(playback_web_res[0]) == 33);

// record_size is the divisor that turns a reply's byte count into the count given to builder; a
// size of 1 passes the raw byte count.
struct PlaybackReply {
    int code;
    playback_reply_builder builder;
    unsigned record_size;
};

// Every reply code of the module with its record size.
const PlaybackReply playback_replies[] = {
    {6148, on_playback_status_cb, 4},
    {6153, on_get_playback_time_cb, 4},
    {6159, on_search_record_cb, sizeof(record_section)},
    {6161, on_search_record_cb, sizeof(record_section)},
    {6162, on_start_playback_cb, 4},
    {6171, on_jump_playback_cb, 4},
    // A download chunk (614496 bytes at most) may carry only its head and the
    // chunk's bytes: the builder is given the byte count and reads no more.
    {6173, on_get_download_playtime_cb, 1},
    {6176, on_set_transcoding_playback_cb, sizeof(playback_transcoding_state)},
    {6177, on_get_transcoding_playback_cb, sizeof(playback_transcoding_state)},
    {8002, on_get_live_image_cb, sizeof(image_reply)},
    // The timeline replies carry 2888 and 1448 bytes; the builder reads the
    // first 1444 of either, so a count of 1 means those bytes are there.
    {8101, on_get_record_timeline_cb, sizeof(minute_timeline)},
    {8102, on_get_playback_time_cb, 4},
    {8103, on_start_playback_mask_cb, sizeof(playback_start_mask_reply)},
    {8104, on_get_jump_time_cb, 4},
    // The reply to request 3109 by the reply-code numbering: it goes to the
    // same builder, or "/4020" could never go on.
    {REQUEST_PLAYBACK_START_MASK + REQUEST_REPLY_OFFSET, on_start_playback_mask_cb, sizeof(playback_start_mask_reply)},
    {8115, on_get_jump_time_batch_cb, sizeof(playback_session_time)},
    {8116, on_get_playback_time_batch_cb, sizeof(playback_session_time)},
    {8500, on_start_live_cb, sizeof(live_reply)},
    {8501, on_get_record_timeline_cb, sizeof(minute_timeline)},
    {8502, on_get_playback_session_cb, sizeof(playback_session)},
    {8503, on_get_rtsp_addr_cb, sizeof(stream_addresses)},
    {8506, on_get_extern_port_cb, sizeof(extern_ports)},
    {9011, on_get_busy_status_cb, 4},
};
// The same build-time guard for the reply table's 23 rows.
static_assert(sizeof(playback_replies) / sizeof(playback_replies[0]) == 23);

// Guards g_session_id and g_real_play_time together, so a reader never sees one session's id with
// another's time.
std::mutex g_session_mutex;
int32_t g_session_id = 0;
char g_real_play_time[32] = "";
} // namespace

WEBRES_MODULE_TABLE(playback, playback_web_res)

void on_stream_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    // A linear search where the first row with the code wins; an unknown code calls no builder and
    // leaves the done flag as it was.
    for (const auto &r : playback_replies)
        if (r.code == header->code) {
            // size / record_size rounds down: a row with record size 4 given 10 bytes passes 2,
            // and 3 bytes passes 0, which the builders shown refuse with their count < 1 test.
            r.builder(int(header->size / r.record_size), data);
            return;
        }
}

int playback_request(int request_code, const void *payload, int size) {
    // Called without the CGI_IPC_NO_WAIT flag that playback_notify passes; the acquire load pairs
    // with the release store in playback_reply_json.
    cgi_start_ipc(on_stream_callback, request_code, size, payload, 0);
    return g_callback_done.load(std::memory_order_acquire);
}

void playback_notify(int request_code, const void *payload, int size) {
    cgi_start_ipc(on_stream_callback, request_code, size, payload, CGI_IPC_NO_WAIT);
}

void playback_send_log(int sub_type, int chan_no, const void *detail, int detail_size) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = sub_type;
    entry.parameter = PLAYBACK_LOG_PARAMETER;
    entry.chanNo = chan_no;
    // Detail is packed only when a caller passes it, always under the LOG_DETAIL_IMAGE tag.
    if (detail)
        kxfs_log_pack_detail(&entry, LOG_DETAIL_IMAGE, detail, detail_size);
    playback_notify(REQUEST_WRITE_LOG, &entry, int(sizeof entry));
}

bool playback_local_time(time_t t, char (&text)[32]) {
    struct tm lt {};
    // text is emptied first, so it is empty whenever false is returned; strftime's 0 when the text
    // does not fit also reads as false.
    text[0] = '\0';
    if (!localtime_r(&t, &lt))
        return false;
    return strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &lt) > 0;
}

int playback_lists(json_object *body, const char *num_key, const char *key, int32_t *out, const char *key2,
                   int32_t *out2, PlaybackList kind2) {
    json_object *list = json_member(body, key);
    json_object *list2 = key2 ? json_member(body, key2) : nullptr;
    const bool keys2 = key2 && kind2 == PlaybackList::keys;
    // n is the count key clamped to 0..PLAYBACK_MAX_SESSIONS, or that maximum with no count key,
    // then cut to the list lengths: a count of 5 with a 3-item list gives 3.
    size_t n = num_key ? size_t(std::clamp(json_key_or(body, num_key, 0), 0, PLAYBACK_MAX_SESSIONS))
                       : size_t(PLAYBACK_MAX_SESSIONS);
    n = std::min(n, json_array_len(list));
    if (keys2)
        n = std::min(n, json_array_len(list2));
    int taken = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = 0, v2 = 0;
        // A bad item, or a bad pair when the second list holds keys, is skipped without a gap:
        // with item 1 bad, out gets items 0 and 2 and 2 is returned.
        if (!json_list_int(list, i, v) || (keys2 && !json_list_int(list2, i, v2)))
            continue;
        // Otherwise the second list is read with json_list_int_or and 0 as fallback, and it may be
        // shorter than n.
        if (key2 && !keys2)
            v2 = json_list_int_or(list2, i, 0);
        // out, and out2 when given, need room for PLAYBACK_MAX_SESSIONS entries, the most n can
        // reach.
        out[taken] = v;
        if (out2)
            out2[taken] = v2;
        ++taken;
    }
    return taken;
}

int playback_reply_json(json_object *object) {
    cgi_reply_json(object);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int playback_reply_ok_text() { return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK"); }

int playback_reply_json_error() { return cgi_error_to_webserver(CGI_REPLY_JSON); }

void playback_set_session(int32_t sid, const char *real_play_time) {
    std::lock_guard lock(g_session_mutex);
    g_session_id = sid;
    // A null time is stored as empty text; longer text is cut to 31 characters, so the buffer
    // always ends in a terminator.
    snprintf(g_real_play_time, sizeof g_real_play_time, "%s", real_play_time ? real_play_time : "");
}

int32_t playback_session_id() {
    std::lock_guard lock(g_session_mutex);
    return g_session_id;
}

void playback_real_play_time(char (&text)[32]) {
    std::lock_guard lock(g_session_mutex);
    memcpy(text, g_real_play_time, sizeof text);
}

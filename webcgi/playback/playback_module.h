// The playback module: record search, playback sessions, live view and
// image adjustment, stream addresses. Its route table and reply dispatcher
// live in playback_module.cpp, handlers in files by theme.
#pragma once
#include "cgi_ipc.h"

#include <cstdint>
#include <ctime>

struct json_object;

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*playback_reply_builder)(int count, const void *data);

void on_stream_callback(void *context, const ipc_msg_header *header, const void *data);

// Helpers the handlers share (playback_module.cpp).
// Sends a request and waits for its reply; the value of g_callback_done
// when the wait ended.
int playback_request(int request_code, const void *payload, int size);
// Sends a request without waiting.
void playback_notify(int request_code, const void *payload, int size);
// Sends an operation-log entry (main type 4, parameter 900) without waiting;
// `detail` (type 107) is attached when given.
void playback_send_log(int sub_type, int chan_no, const void *detail = nullptr, int detail_size = 0);
// The local time text "%Y-%m-%d %H:%M:%S" of `t`; false when it cannot be made.
bool playback_local_time(time_t t, char (&text)[32]);
// What the parallel list holds: ids (read as `key`'s) or plain values.
enum class PlaybackList { keys, values };
// The first min(num, array lengths, 64) entries of the list `key` (and of
// the parallel list `key2`) into out (out2), packed: an entry whose element
// is no integer in either list (a null) names nothing and is skipped. No
// num_key: the list's length is the count. Returns how many were taken.
// A `key2` of plain values (speeds) neither skips an entry nor bounds the
// count: its element is read as the value reader reads one (a text of
// digits counts), 0 when it names no integer or lies past the list's end.
int playback_lists(json_object *body, const char *num_key, const char *key, int32_t *out, const char *key2 = nullptr,
                   int32_t *out2 = nullptr, PlaybackList kind2 = PlaybackList::keys);
// Writes a JSON reply and sets g_callback_done to 1.
int playback_reply_json(json_object *object);
int playback_reply_ok_text();
int playback_reply_json_error();

// The session of one start: set by "/4001" or the 8103 builder, read by the
// 8502 builder.
void playback_set_session(int32_t sid, const char *real_play_time);
int32_t playback_session_id();
void playback_real_play_time(char (&text)[32]);

// Record search and timeline (playback_search.cpp).
int on_search_record(const char *body);
int on_search_record_page(const char *body);
int check_search_record(json_object *body);
int on_search_record_cb(int count, const void *data);
int on_get_record_timeline_cb(int count, const void *data);
int minute_to_string_local(time_t base, int minute, char *text);
// The base time of a timeline map: local midnight of the current day.
time_t playback_timeline_base();

// Playback sessions (playback_session.cpp).
int on_start_playback(const char *body);
int on_get_playback_time(const char *body);
int on_stop_playback(const char *body);
int on_pause_playback(const char *body);
int on_resume_playback(const char *body);
int on_step_foward_playback(const char *body);
int on_fastforward_playback(const char *body);
int on_slowforward_playback(const char *body);
int on_jump_playback(const char *body);
int on_start_playback_mask(const char *body);
int on_step_playback_batch(const char *body);
int on_set_speed_playback(const char *body);
int on_set_transcoding_playback(const char *body);
int on_get_transcoding_playback(const char *body);
int check_start_playback(json_object *body);
int check_playback_chind(json_object *body);
int check_jump_playback(json_object *body);
int check_start_playback_mask(json_object *body);
int on_playback_status_cb(int count, const void *data);
int on_get_playback_time_cb(int count, const void *data);
int on_start_playback_cb(int count, const void *data);
int on_jump_playback_cb(int count, const void *data);
int on_set_transcoding_playback_cb(int count, const void *data);
int on_get_transcoding_playback_cb(int count, const void *data);
int on_start_playback_mask_cb(int count, const void *data);
int on_get_jump_time_cb(int count, const void *data);
int on_get_jump_time_batch_cb(int count, const void *data);
int on_get_playback_time_batch_cb(int count, const void *data);
int on_get_playback_session_cb(int count, const void *data);

// Live view, image adjustment, stream addresses (playback_live.cpp).
int on_start_live(const char *body);
int on_stop_live(const char *body);
int on_stop_all_live(const char *body);
int on_get_live_image(const char *body);
int on_set_live_image(const char *body);
int on_reset_live_image(const char *body);
int on_channel_action_4014(const char *body);
int on_channel_action_4015(const char *body);
int on_channel_action_4016(const char *body);
int on_channel_action_4017(const char *body);
int on_get_rtsp_addr(const char *body);
int on_get_extern_port(const char *body);
int on_log_live_view(const char *body);
int check_live_info(json_object *body);
int check_live_image(json_object *body);
int check_channel_id(int channel);
int image_value_to_percent(int value);
int on_start_live_cb(int count, const void *data);
int on_get_live_image_cb(int count, const void *data);
int on_get_rtsp_addr_cb(int count, const void *data);
int on_get_extern_port_cb(int count, const void *data);

// Recording download (playback_download.cpp; the writer in remote_backup.h).
int on_get_download_playtime(const char *body);
int on_check_download(const char *body);
int on_stop_download(const char *body);
int on_get_busy_status(const char *body);
int check_download_playtime(json_object *body);
int on_get_download_playtime_cb(int count, const void *data);
int on_get_busy_status_cb(int count, const void *data);

// Records the playback module exchanges with the core service. All are
// little-endian with signed 32-bit words and NUL-terminated texts in fixed
// fields, zero-filled before their fields are set.
#pragma once
#include "backup_frame.h"

#include <cstddef>
#include <cstdint>

#define PLAYBACK_MAX_CHANNELS 64
#define PLAYBACK_MAX_SESSIONS 64
#define PLAYBACK_DAY_MINUTES 1440

// Requests of the playback module.
#define REQUEST_PLAYBACK_FAST 1112
#define REQUEST_PLAYBACK_STEP_BATCH 1113
#define REQUEST_PLAYBACK_SLOW 1149
#define REQUEST_PLAYBACK_TIME 1153
#define REQUEST_SEARCH_RECORD 1159
#define REQUEST_SEARCH_CLOSE 1160
#define REQUEST_SEARCH_PAGE 1161
#define REQUEST_PLAYBACK_START 1162
#define REQUEST_PLAYBACK_STOP 1164
#define REQUEST_PLAYBACK_PAUSE 1165
#define REQUEST_PLAYBACK_RESUME 1166
#define REQUEST_PLAYBACK_SPEED 1167
#define REQUEST_PLAYBACK_STEP 1170
#define REQUEST_PLAYBACK_JUMP 1171
#define REQUEST_PLAYBACK_SET_TRANSCODING 1176
#define REQUEST_PLAYBACK_GET_TRANSCODING 1177
#define REQUEST_IMAGE_SET 1205
#define REQUEST_LIVE_STOP 1901
#define REQUEST_LIVE_STOP_ALL 1902
#define REQUEST_SESSION_CLOSE 1903
#define REQUEST_IMAGE_GET 3002
#define REQUEST_PLAYBACK_START_MASK 3109
#define REQUEST_LIVE_START 3500
#define REQUEST_PLAYBACK_SESSION 3502
#define REQUEST_RTSP_ADDR 3503
#define REQUEST_EXTERN_PORT 3506

// Operation-log entries of the module (main type 4, parameter 900).
#define PLAYBACK_LOG_PARAMETER 900
#define PLAYBACK_LOG_CHANNEL_4014 205
#define PLAYBACK_LOG_LIVE 208
#define PLAYBACK_LOG_PLAYBACK 209
#define PLAYBACK_LOG_IMAGE 217
#define PLAYBACK_LOG_CHANNEL_4017 218

// Request 1159: the search of one channel's recordings.
struct playback_search {
    char chn[64]; // '1' at the requested channel, '0' elsewhere, up to the channel count
    int32_t reserved0;
    int32_t search_flag; // always 1
    int32_t stream;      // 1 sub stream, 0 main stream
    int32_t reserved1;   // -1
    int32_t reserved2;   // -1
    char start_time[32];
    char end_time[32];
    char reserved3[68];
};
static_assert(sizeof(playback_search) == 216);
static_assert(offsetof(playback_search, reserved0) == 64);
static_assert(offsetof(playback_search, search_flag) == 68);
static_assert(offsetof(playback_search, stream) == 72);
static_assert(offsetof(playback_search, reserved1) == 76);
static_assert(offsetof(playback_search, reserved2) == 80);
static_assert(offsetof(playback_search, start_time) == 84);
static_assert(offsetof(playback_search, end_time) == 116);
static_assert(offsetof(playback_search, reserved3) == 148);

// Request 1161: a further page of a search's results.
struct playback_page_request {
    int32_t sid;
    int32_t page;
    char reserved[12];
};
static_assert(sizeof(playback_page_request) == 20);
static_assert(offsetof(playback_page_request, page) == 4);

// Replies 6159 and 6161: one found section.
struct record_section {
    int32_t camId;
    int32_t sid;
    int32_t unused0;
    int32_t lock;
    int32_t unused1;
    int32_t recordType;
    char startTime[20];
    char endTime[20];
    char unused2[16];
};
static_assert(sizeof(record_section) == 80);
static_assert(offsetof(record_section, sid) == 4);
static_assert(offsetof(record_section, lock) == 12);
static_assert(offsetof(record_section, recordType) == 20);
static_assert(offsetof(record_section, startTime) == 24);
static_assert(offsetof(record_section, endTime) == 44);
static_assert(offsetof(record_section, unused2) == 64);

// Replies 8101 (2888 bytes) and 8501 (1448 bytes): only their first 1444
// bytes are read, the channel and the record type of every minute of a day.
struct minute_timeline {
    int32_t channel;
    unsigned char minutes[PLAYBACK_DAY_MINUTES];
};
static_assert(sizeof(minute_timeline) == 1444);
static_assert(offsetof(minute_timeline, minutes) == 4);
#define PLAYBACK_TIMELINE_8101_SIZE 2888
#define PLAYBACK_TIMELINE_8501_SIZE 1448

// The session list of requests 1112, 1113, 1160, 1164, 1165 and 1170.
struct playback_ctrl {
    int32_t sid[PLAYBACK_MAX_SESSIONS];
    int32_t reserved0;
    int32_t speed[PLAYBACK_MAX_SESSIONS]; // request 1112 only
    int32_t reserved1[PLAYBACK_MAX_SESSIONS];
    int32_t count;
};
static_assert(sizeof(playback_ctrl) == 776);
static_assert(offsetof(playback_ctrl, reserved0) == 256);
static_assert(offsetof(playback_ctrl, speed) == 260);
static_assert(offsetof(playback_ctrl, reserved1) == 516);
static_assert(offsetof(playback_ctrl, count) == 772);

// Requests 1149 (ids are channel indexes) and 1167 (ids are sessions).
struct playback_speed_ctrl {
    int32_t speed;
    int32_t single; // 1: one session at speed 2 (request 1167)
    int32_t ids[PLAYBACK_MAX_SESSIONS];
    int32_t count;
};
static_assert(sizeof(playback_speed_ctrl) == 268);
static_assert(offsetof(playback_speed_ctrl, single) == 4);
static_assert(offsetof(playback_speed_ctrl, ids) == 8);
static_assert(offsetof(playback_speed_ctrl, count) == 264);

// Request 1171: jump.
struct playback_jump_ctrl {
    int32_t chn[PLAYBACK_MAX_SESSIONS];
    int32_t sid[PLAYBACK_MAX_SESSIONS];
    int32_t count;
    char jump_time[64];
};
static_assert(sizeof(playback_jump_ctrl) == 580);
static_assert(offsetof(playback_jump_ctrl, sid) == 256);
static_assert(offsetof(playback_jump_ctrl, count) == 512);
static_assert(offsetof(playback_jump_ctrl, jump_time) == 516);

// Request 1162: start playback of a channel in a search session.
struct playback_start_request {
    int32_t channel;
    int32_t sid;
    char reserved[8];
    char start_time[32];
    char end_time[32];
    char play_time[32];
};
static_assert(sizeof(playback_start_request) == 112);
static_assert(offsetof(playback_start_request, sid) == 4);
static_assert(offsetof(playback_start_request, start_time) == 16);
static_assert(offsetof(playback_start_request, end_time) == 48);
static_assert(offsetof(playback_start_request, play_time) == 80);

// Request 3109: start playback of the channels of eight mask words.
struct playback_start_mask_request {
    int32_t play_seconds; // since the epoch
    char play_time[32];
    int32_t mask[8];
};
static_assert(sizeof(playback_start_mask_request) == 68);
static_assert(offsetof(playback_start_mask_request, play_time) == 4);
static_assert(offsetof(playback_start_mask_request, mask) == 36);

// Reply 8502: the playback session record.
struct playback_session {
    int32_t sessionId;
    int32_t port;
    int32_t external_port;
    int32_t external_http_port;
    int32_t ddns_port;
    int32_t ddns_http_port;
    char sourcePath[128];
};
static_assert(sizeof(playback_session) == 152);
static_assert(offsetof(playback_session, external_port) == 8);
static_assert(offsetof(playback_session, ddns_http_port) == 20);
static_assert(offsetof(playback_session, sourcePath) == 24);

// Replies 8103 and 8109: the answer to request 3109.
struct playback_start_mask_reply {
    int32_t sid;
    char time[32];
    int32_t status; // 0 = success
};
static_assert(sizeof(playback_start_mask_reply) == 40);
static_assert(offsetof(playback_start_mask_reply, time) == 4);
static_assert(offsetof(playback_start_mask_reply, status) == 36);

// Request 1166.
struct playback_resume {
    int32_t sid;
    int32_t direction;
};
static_assert(sizeof(playback_resume) == 8);

// Request 1176.
struct playback_transcoding_set {
    int32_t ch, sid, trancodingmode, framesize, bitrate, framerate;
};
static_assert(sizeof(playback_transcoding_set) == 24);
static_assert(offsetof(playback_transcoding_set, framerate) == 20);

// Request 1177.
struct playback_transcoding_get {
    int32_t ch, sid;
};
static_assert(sizeof(playback_transcoding_get) == 8);

// Replies 6176 and 6177.
struct playback_transcoding_state {
    int32_t ch, sid, state;
};
static_assert(sizeof(playback_transcoding_state) == 12);
static_assert(offsetof(playback_transcoding_state, state) == 8);

// Replies 8115 and 8116.
struct playback_session_time {
    int32_t sid;
    int32_t seconds;
};
static_assert(sizeof(playback_session_time) == 8);
static_assert(offsetof(playback_session_time, seconds) == 4);

// Requests 3500 and 1901.
struct live_request {
    int32_t id;
    int32_t streamType; // 0 main, 1 sub
    int32_t streamFrom; // 0 or 1; 0 in a stop
};
static_assert(sizeof(live_request) == 12);
static_assert(offsetof(live_request, streamFrom) == 8);

// Request 1205.
struct image_settings {
    int32_t channel, brightness, contrast, saturation, sharpness, noise_reduction, i2ddnr;
};
static_assert(sizeof(image_settings) == 28);
static_assert(offsetof(image_settings, i2ddnr) == 24);

// Reply 8002.
struct image_reply {
    int32_t channel, brightness, contrast, saturation, Sharpness, NoiseReduction, i2ddnr;
    int32_t status; // negative = failure
    int32_t supportLpr, isNtPlatform, isPanoramaStitch;
};
static_assert(sizeof(image_reply) == 44);
static_assert(offsetof(image_reply, status) == 28);
static_assert(offsetof(image_reply, isPanoramaStitch) == 40);

// The detail block (type 107) of the "/3001" log entry: percentages.
struct image_log_detail {
    int32_t brightness, contrast, saturation, sharpness, noise_reduction;
};
static_assert(sizeof(image_log_detail) == 20);

// Reply 8500: a started live stream.
struct live_reply {
    int32_t channel;
    int32_t port;
    char unused0[16];
    int32_t direct;
    int32_t status; // negative = failure
    char unused1[64];
    char rtspAddr[256];
    char resPath[688];
};
static_assert(sizeof(live_reply) == 1040);
static_assert(offsetof(live_reply, port) == 4);
static_assert(offsetof(live_reply, direct) == 24);
static_assert(offsetof(live_reply, status) == 28);
static_assert(offsetof(live_reply, rtspAddr) == 96);
static_assert(offsetof(live_reply, resPath) == 352);

// Reply 8503: the stream addresses of one channel. The passwords are never
// passed on.
struct stream_addresses {
    int32_t unused0;
    char ipc_main[256];
    char ipc_sub[260];
    int32_t mainPort, mainExternalPort, mainDDNSPort, mainExternalHttpPort, mainDDNSHttpPort;
    char unused1[8];
    char mainUsername[32];
    char mainPassword[288];
    char mainResPath[132];
    int32_t subPort, subExternalPort, subDDNSPort, subExternalHttpPort, subDDNSHttpPort;
    char unused2[8];
    char subUsername[32];
    char subPassword[288];
    char subResPath[128];
};
static_assert(sizeof(stream_addresses) == 1476);
static_assert(offsetof(stream_addresses, ipc_main) == 4);
static_assert(offsetof(stream_addresses, ipc_sub) == 260);
static_assert(offsetof(stream_addresses, mainPort) == 520);
static_assert(offsetof(stream_addresses, mainDDNSHttpPort) == 536);
static_assert(offsetof(stream_addresses, mainUsername) == 548);
static_assert(offsetof(stream_addresses, mainPassword) == 580);
static_assert(offsetof(stream_addresses, mainResPath) == 868);
static_assert(offsetof(stream_addresses, subPort) == 1000);
static_assert(offsetof(stream_addresses, subDDNSHttpPort) == 1016);
static_assert(offsetof(stream_addresses, subUsername) == 1028);
static_assert(offsetof(stream_addresses, subPassword) == 1060);
static_assert(offsetof(stream_addresses, subResPath) == 1348);

// Reply 8506.
struct extern_ports {
    int32_t upnp_extern_port;
    int32_t ddns_extern_port;
};
static_assert(sizeof(extern_ports) == 8);

// Recording download.
#define REQUEST_DOWNLOAD 1173
#define REQUEST_DOWNLOAD_STOP 1178
#define REQUEST_BUSY_STATUS 4011
#define PLAYBACK_DOWNLOAD_MARKER "/tmp/pbdownload"
#define DOWNLOAD_CHUNK_DATA 614400
#define DOWNLOAD_END -1         // chunk length: the end of the recording
#define DOWNLOAD_INTERRUPTED -2 // chunk length: the download was interrupted

// Request 1173.
struct download_request {
    int32_t id;
    int32_t streamType;
    char start_time[32]; // "%d-%d-%d %d:%d:%d"
    char end_time[32];
};
static_assert(sizeof(download_request) == 72);
static_assert(offsetof(download_request, start_time) == 8);
static_assert(offsetof(download_request, end_time) == 40);

// Reply 6173: one chunk of one frame (a reply may carry only the head and
// the chunk's bytes).
struct download_data {
    backup_frame header;
    int32_t offset; // in the frame's data; 0 starts a new frame
    int32_t length; // bytes of data, or DOWNLOAD_END / DOWNLOAD_INTERRUPTED
    unsigned char data[DOWNLOAD_CHUNK_DATA];
};
static_assert(sizeof(download_data) == 614496);
static_assert(offsetof(download_data, offset) == 88);
static_assert(offsetof(download_data, length) == 92);
static_assert(offsetof(download_data, data) == 96);
#define DOWNLOAD_DATA_HEAD 96

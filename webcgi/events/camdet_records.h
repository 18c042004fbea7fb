// Camera-side detections: the camera's alarm input and audio alarm, its motion
// map, fisheye modes, privacy-mask editing and people counting. Stored records
// and the records exchanged with the core service.
#pragma once
#include "shared_records.h"
#include "store_records.h"

#include <cstddef>
#include <cstdint>

// Request codes of the camera's alarm input, audio alarm and motion map, exchanged with the core
// service.
#define REQUEST_GET_IPC_MOTION_MAP 3206
#define REQUEST_GET_IPC_CAMERAIO 3213
#define REQUEST_SET_IPC_CAMERAIO 3214
#define REQUEST_GET_IPC_VOLUMEDETECT 3215
#define REQUEST_SET_IPC_VOLUMEDETECT 3216

// Log parameters that log_camera_event writes for the alarm-input and audio-alarm setters.
#define CAMERAIO_LOG_PARAMETER 923
#define VOLUMEDETECT_LOG_PARAMETER 924

// A camera's alarm input or audio alarm: the event's trigger targets.
struct cameraio {
    // The row key, a camera channel 0..MAX_CHANNELS-1, checked by read_common before storing.
    int32_t camId;
    int32_t enable;
    // Filled from the text by read_common; the text itself is stored beside it.
    uint32_t tri_channels_mask; // bit i: character i of triChannels is '1' (i 0..31)
    int32_t triActions;
    // One character per channel, '1' marking a trigger target. With the asserted offsets, 16 +
    // CHN_MASK_TEXT + 3 equals 84, so the text takes 65 bytes.
    char triChannels[CHN_MASK_TEXT];
    char reserved[3];
};
// These asserts pin the stored layout; changing any field's size or order trips them.
static_assert(sizeof(cameraio) == 84);
static_assert(offsetof(cameraio, triActions) == 12);
static_assert(offsetof(cameraio, triChannels) == 16);
// The audio alarm stores the same record in its own table. Its detection parameters travel only in
// volumedetect_notice.
typedef cameraio volumedetect;

NVR_STORE_DEFINE_ROW(cameraio, cameraio, "cameraio", camId, MAX_CHANNELS, store::store_no_columns)
NVR_STORE_DEFINE_ROW(volumedetect, volumedetect, "volumedetect", camId, MAX_CHANNELS, store::store_no_columns)

struct cameraio_notice {
    // The payload of 3214: the stored camId and enable, plus the request's "type", which is not
    // stored.
    int32_t camId;
    int32_t enable;
    int32_t type;
};
static_assert(sizeof(cameraio_notice) == 12);

struct volumedetect_notice {
    // The payload of 3216; each of the five parameters is checked not to be negative before
    // sending.
    int32_t camId;
    int32_t enable;
    int32_t type;
    int32_t volume;
    int32_t duration;
    int32_t onEvent;
    int32_t offEvent;
    int32_t ongoingEvent;
};
static_assert(sizeof(volumedetect_notice) == 32);

struct ipc_cameraio_info {
    // The reply of the camera-input read carries a leading reserved word and a "type" that the
    // stored cameraio lacks, so its fields sit at other offsets.
    int32_t reserved0;
    int32_t camId;
    int32_t enable;
    int32_t type;
    int32_t triActions;
    int32_t reserved1;
    char triChannels[CHN_MASK_TEXT];
    char reserved2[3];
};
static_assert(sizeof(ipc_cameraio_info) == 92);
static_assert(offsetof(ipc_cameraio_info, triActions) == 16);
static_assert(offsetof(ipc_cameraio_info, triChannels) == 24);

struct ipc_volumedetect_info {
    int32_t reserved0;
    int32_t camId;
    int32_t enable;
    int32_t type;
    int32_t volume;
    int32_t duration;
    int32_t onEvent;
    int32_t offEvent;
    int32_t ongoingEvent;
    int32_t triActions;
    int32_t reserved1;
    char triChannels[CHN_MASK_TEXT];
    char reserved2[3];
};
static_assert(sizeof(ipc_volumedetect_info) == 112);
static_assert(offsetof(ipc_volumedetect_info, ongoingEvent) == 32);
static_assert(offsetof(ipc_volumedetect_info, triActions) == 36);
static_assert(offsetof(ipc_volumedetect_info, triChannels) == 44);

// The reply record of 8206 (the fields shared with the 3207 request first).
struct ipc_motion_map_info {
    int32_t enable;
    // Reported as text under "map"; chnid is not part of the reply.
    char map[300];
    int32_t sensitivity;
    int32_t chnid;
    int32_t result;
    int32_t modelType;
    int32_t fishdisplay;
    int32_t fishtransfer;
    int32_t fishinstall;
};
static_assert(sizeof(ipc_motion_map_info) == 332);
static_assert(offsetof(ipc_motion_map_info, sensitivity) == 304);
static_assert(offsetof(ipc_motion_map_info, result) == 312);
static_assert(offsetof(ipc_motion_map_info, fishinstall) == 328);

// Request codes of the fisheye and privacy-edit routes sent to the core service.
#define REQUEST_SET_IPC_FISHEYE_MODE 3231
#define REQUEST_GET_IPC_FISHEYE_INFO 3232
#define REQUEST_CHECK_FISHEYE_INFO 3373
#define REQUEST_SET_FISHEYE_INFO 3374
#define REQUEST_SET_PRIVACY_EDIT 3353

// A fisheye channel's modes: payload of 3231 (result 0) and reply of 3232.
struct fisheye_mode {
    int32_t chnid;
    int32_t fishmount;
    int32_t fishdisplay;
    int32_t fishcorrect;
    // Zero in the records sent by on_cgi_set_fisheye_mode, and read back as "result" from 3232.
    int32_t result;
};
static_assert(sizeof(fisheye_mode) == 20);
typedef fisheye_mode ipc_fisheye_info;

// Each access text, including its terminator, fits in 64 bytes.
#define FISHEYE_TEXT 64
struct fisheye_access {
    char ddns[FISHEYE_TEXT];
    char ipaddr[FISHEYE_TEXT];
    char username[FISHEYE_TEXT];
    char password[FISHEYE_TEXT];
    // The port follows the four 64-byte texts at offset 256, giving the asserted size of 260.
    int32_t port;
};
static_assert(sizeof(fisheye_access) == 260);
// These 64 bytes are wiped by the fisheye handlers once the request has been sent.
static_assert(offsetof(fisheye_access, password) == 192);

struct fisheye_info {
    fisheye_access access;
    int32_t transfer;
    int32_t install;
    int32_t display;
};
static_assert(sizeof(fisheye_info) == 272);
static_assert(offsetof(fisheye_info, transfer) == 260);

struct fisheye_support {
    // Reported as 1 only when it is exactly 1.
    int32_t support;
    int32_t transfer;
    int32_t install;
    int32_t display;
    int32_t streamCnt;
};
static_assert(sizeof(fisheye_support) == 20);

struct privacy_edit {
    // The handler checks chnid against 0..MAX_CHANNELS-1 but checks maskid only against kNoKey.
    int32_t chnid;
    int32_t maskid;
};
static_assert(sizeof(privacy_edit) == 8);

#define REQUEST_GET_VCA_PEOPLE 3253
#define REQUEST_SET_VCA_PEOPLE 3254
#define REQUEST_CLEAR_VCA_PEOPLE 3261
#define VCA_KIND_PEOPLE 7
#define PCNT_LINES 4

// One people-counting line; points in video pixels.
struct vca_people_cnt_line {
    // The four one-byte switches fill the first word, which puts startX at offset 4.
    uint8_t lineEnable;
    uint8_t autoResetEnable;
    uint8_t direction;
    uint8_t showCntEnable;
    int32_t startX;
    int32_t startY;
    int32_t stopX;
    int32_t stopY;
    int32_t autoResetWeekday;
    int32_t autoResetHour;
    int32_t autoResetMin;
    int32_t autoResetSec;
    int32_t alarmEnable;
    // The four thresholds run from offset 40 to 56, the asserted size of a line.
    int32_t alarmThreshold[4];
};
static_assert(sizeof(vca_people_cnt_line) == 56);
static_assert(offsetof(vca_people_cnt_line, startX) == 4);
static_assert(offsetof(vca_people_cnt_line, alarmThreshold) == 40);

// Line people counting of a camera: payload of 3254, reply record of 8253.
struct vca_people_cnt_settings {
    int32_t chnid;
    int32_t width;
    int32_t height;
    int32_t osdEnable;
    int32_t osdFontSize;
    int32_t osdTextPos;
    int32_t sensitivity;
    // A single byte at 28, padded by reserved0 so that lineNum lands at 32.
    uint8_t osdType;
    char reserved0[3];
    int32_t lineNum;
    int32_t triggerType;
    int32_t triggerEnable;
    int32_t totalAlarmEnable;
    int32_t totalAlarmThreshold[4];
    vca_people_cnt_line line[PCNT_LINES];
    // The lines start at 64 and four lines of 56 bytes end at 288, where copyChn begins.
    char copyChn[CHN_MASK_TEXT];
    char reserved1[3];
    // Starts at 288 + 65 + 3 = 356, the text plus its padding.
    schedule effective;
    char reserved2[4];
};
static_assert(sizeof(vca_people_cnt_settings) == 26536);
static_assert(offsetof(vca_people_cnt_settings, osdType) == 28);
static_assert(offsetof(vca_people_cnt_settings, lineNum) == 32);
static_assert(offsetof(vca_people_cnt_settings, totalAlarmThreshold) == 48);
static_assert(offsetof(vca_people_cnt_settings, line) == 64);
static_assert(offsetof(vca_people_cnt_settings, copyChn) == 288);
static_assert(offsetof(vca_people_cnt_settings, effective) == 356);

struct vca_people_cnt_clear {
    // The channel word, 8 reserved bytes, then the line at offset 12 and resetdb at 16, 20 bytes
    // in all.
    int32_t channel;
    char reserved[8];
    int32_t line;
    int32_t resetdb;
};
static_assert(sizeof(vca_people_cnt_clear) == 20);

#define REQUEST_GET_IPC_REGIONAL_PCNT 1220
#define REQUEST_SET_IPC_REGIONAL_PCNT 1221
#define PCNT_REGIONS 4
#define PCNT_POLYGON_TEXT 64

// One counting region of a camera: its polygon and stay thresholds.
struct regional_area {
    int32_t enable;
    // Each polygon's coordinates are held as text of up to 64 bytes.
    char polygonX[PCNT_POLYGON_TEXT];
    char polygonY[PCNT_POLYGON_TEXT];
    int32_t maxStayEnable;
    int32_t maxStayValue;
    int32_t minStayEnable;
    int32_t minStayValue;
    int32_t maxStayTimeEnable;
    int32_t maxStayTimeValue;
};
static_assert(sizeof(regional_area) == 156);
static_assert(offsetof(regional_area, polygonX) == 4);
static_assert(offsetof(regional_area, polygonY) == 68);
static_assert(offsetof(regional_area, maxStayEnable) == 132);
static_assert(offsetof(regional_area, maxStayTimeValue) == 152);

// Regional people counting of a camera: payload of 1221, reply record of 6220.
struct regional_pcnt_info {
    int32_t result; // the camera read's result (reply); 0 in requests
    int32_t chnid;
    int32_t sensitivity;
    int32_t minObjX;
    int32_t minObjY;
    int32_t minObjWidth;
    int32_t minObjHeight;
    int32_t maxObjX;
    int32_t maxObjY;
    int32_t maxObjWidth;
    int32_t maxObjHeight;
    // Four 156-byte regions run from 44 to 668, where copyChn starts. The fourth one begins at 44
    // + 3 × 156 = 512.
    regional_area regional[PCNT_REGIONS];
    char copyChn[CHN_MASK_TEXT]; // set in requests, not read from replies
    char reserved[3];
    schedule effective; // days 0..6
};
static_assert(sizeof(regional_pcnt_info) == 26912);
static_assert(offsetof(regional_pcnt_info, chnid) == 4);
static_assert(offsetof(regional_pcnt_info, maxObjHeight) == 40);
static_assert(offsetof(regional_pcnt_info, regional) == 44);
static_assert(offsetof(regional_pcnt_info, regional) + sizeof(regional_area) * 3 == 512);
static_assert(offsetof(regional_pcnt_info, copyChn) == 668);
static_assert(offsetof(regional_pcnt_info, effective) == 736);

// The actions of one region of a channel (stored per channel and region).
using regional_pcnt_event = smart_event;
// The stored actions of each region share smart_event's 328-byte layout.
static_assert(sizeof(regional_pcnt_event) == 328);

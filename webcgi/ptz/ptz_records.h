// The PTZ module's core-service records. Little-endian, int = 32-bit signed.
#pragma once
#include "ptz_store_records.h"

#include <cstddef>
#include <cstdint>

#define PTZ_PRESETS 300
#define PTZ_PRESET_MAX 300 // preset ids 0..300
#define PTZ_PATTERNS 4
#define PTZ_PRESET_NAME 32
#define PTZ_PRESET_NAME_CHARS 30 // the command's name is cut here
#define PTZ_FISH_NAME_CHARS 31   // the fisheye preset parameter's name is cut here
#define PTZ_BASIC_MASK 65

// Action codes of the core service that this module uses itself.
#define PTZ_ACTION_AUTO_FOCUS_SWITCH 21
#define PTZ_ACTION_AUTO_FOCUS 12
#define PTZ_ACTION_SET_PRESET_NAME 22

// Payload of requests 1251 (live command), 1253 (preset) and 1254 (pattern).
struct ptz_command {
    int32_t channel;
    int32_t action;
    int32_t preset;
    int32_t pan_speed;
    int32_t tilt_speed;
    int32_t zoom_speed;
    int32_t focus_speed;
    char reserved[4];
    char name[PTZ_PRESET_NAME];
    int32_t fisheye_type;
    int32_t stream;
};
static_assert(sizeof(ptz_command) == 72);
static_assert(offsetof(ptz_command, channel) == 0);
static_assert(offsetof(ptz_command, action) == 4);
static_assert(offsetof(ptz_command, preset) == 8);
static_assert(offsetof(ptz_command, pan_speed) == 12);
static_assert(offsetof(ptz_command, tilt_speed) == 16);
static_assert(offsetof(ptz_command, zoom_speed) == 20);
static_assert(offsetof(ptz_command, focus_speed) == 24);
static_assert(offsetof(ptz_command, reserved) == 28);
static_assert(offsetof(ptz_command, name) == 32);
static_assert(offsetof(ptz_command, fisheye_type) == 64);
static_assert(offsetof(ptz_command, stream) == 68);

// Payload of request 1264: one tour of a channel.
struct ptz_tour_set {
    int32_t channel;
    int32_t tour_id;   // 1..8
    int32_t row_count; // 0..48
    ptz_tour_point points[PTZ_TOUR_POINTS];
};
static_assert(sizeof(ptz_tour_set) == 588);
static_assert(offsetof(ptz_tour_set, channel) == 0);
static_assert(offsetof(ptz_tour_set, tour_id) == 4);
static_assert(offsetof(ptz_tour_set, row_count) == 8);
static_assert(offsetof(ptz_tour_set, points) == 12);

// A tour as three arrays (fisheye tours, the PTZ info reply).
struct ptz_tour_lists {
    int32_t preset[PTZ_TOUR_POINTS];
    int32_t time[PTZ_TOUR_POINTS];
    int32_t speed[PTZ_TOUR_POINTS];
};
static_assert(sizeof(ptz_tour_lists) == 576);
static_assert(offsetof(ptz_tour_lists, preset) == 0);
static_assert(offsetof(ptz_tour_lists, time) == 192);
static_assert(offsetof(ptz_tour_lists, speed) == 384);

// Payload of request 1269: the tour block of a fisheye camera's stream, one
// tour filled.
struct ptz_fish_tour_set {
    int32_t channel;
    int32_t stream;
    int32_t tour_index; // tour id - 1
    ptz_tour_lists tours[PTZ_TOURS];
};
static_assert(sizeof(ptz_fish_tour_set) == 4620);
static_assert(offsetof(ptz_fish_tour_set, channel) == 0);
static_assert(offsetof(ptz_fish_tour_set, stream) == 4);
static_assert(offsetof(ptz_fish_tour_set, tour_index) == 8);
static_assert(offsetof(ptz_fish_tour_set, tours) == 12);

// Payload of requests 1257 (clear), 1260 (run) and 1261 (stop).
struct ptz_tour_cmd {
    int32_t channel;
    int32_t tour_id;
    char reserved[16];
    int32_t fisheye_type;
    int32_t stream;
};
static_assert(sizeof(ptz_tour_cmd) == 32);
static_assert(offsetof(ptz_tour_cmd, channel) == 0);
static_assert(offsetof(ptz_tour_cmd, tour_id) == 4);
static_assert(offsetof(ptz_tour_cmd, reserved) == 8);
static_assert(offsetof(ptz_tour_cmd, fisheye_type) == 24);
static_assert(offsetof(ptz_tour_cmd, stream) == 28);

struct ptz_info_preset {
    int32_t enable;
    char name[PTZ_PRESET_NAME]; // not always NUL-terminated
};
static_assert(sizeof(ptz_info_preset) == 36);
static_assert(offsetof(ptz_info_preset, name) == 4);

// Data of replies 6265 and 6268: the camera's PTZ state.
struct ptz_info {
    ptz_info_preset presets[PTZ_PRESETS];
    ptz_tour_lists tours[PTZ_TOURS]; // preset ids, timeouts, speeds
    int32_t pattern[PTZ_PATTERNS];
    int32_t tour_status[5][8];
    int32_t autoscan_status[5];
};
static_assert(sizeof(ptz_info) == 15604);
static_assert(offsetof(ptz_info, presets) == 0);
static_assert(offsetof(ptz_info, tours) == 10800);
static_assert(offsetof(ptz_info, pattern) == 15408);
static_assert(offsetof(ptz_info, tour_status) == 15424);
static_assert(offsetof(ptz_info, autoscan_status) == 15584);

// Payload of request 1266.
struct ptz_preset_call {
    int32_t channel;
    int32_t action;
};
static_assert(sizeof(ptz_preset_call) == 8);
static_assert(offsetof(ptz_preset_call, action) == 4);

// Payload of request 1267.
struct ptz_zoom {
    int32_t camera;
    int32_t zoom;
    int32_t zoom_speed;
};
static_assert(sizeof(ptz_zoom) == 12);
static_assert(offsetof(ptz_zoom, zoom) == 4);
static_assert(offsetof(ptz_zoom, zoom_speed) == 8);

// Payload of request 3361.
struct ptz_control {
    int32_t channel;
    int32_t command;
};
static_assert(sizeof(ptz_control) == 8);
static_assert(offsetof(ptz_control, command) == 4);

// Data of reply 8363 (request 3363 carries the channel alone).
struct ptz_led_status {
    int32_t channel;
    int32_t status;
};
static_assert(sizeof(ptz_led_status) == 8);
static_assert(offsetof(ptz_led_status, status) == 4);

// Payload of request 1271 and data of reply 6270.
struct ptz_basic {
    int32_t status; // reply only
    int32_t chnId;
    int32_t zoomStatus;
    int32_t panTiltStatus;
    int32_t presetStatus;
    int32_t patrolStatus;
    int32_t patternStatus;
    int32_t autoScanStatus;
    int32_t presetFreezing;
    int32_t presetSpeed;
    int32_t manualSpeed;
    int32_t patrolRecovering;
    int32_t patrolRecoveryTime;
    int32_t focusMode;
    int32_t minFocusDistance;
    int32_t resumeTime;
    int32_t fanWorkingMode;
    char channelMask[PTZ_BASIC_MASK]; // request only
    char reserved[3];
};
static_assert(sizeof(ptz_basic) == 136);
static_assert(offsetof(ptz_basic, status) == 0);
static_assert(offsetof(ptz_basic, chnId) == 4);
static_assert(offsetof(ptz_basic, zoomStatus) == 8);
static_assert(offsetof(ptz_basic, panTiltStatus) == 12);
static_assert(offsetof(ptz_basic, presetStatus) == 16);
static_assert(offsetof(ptz_basic, patrolStatus) == 20);
static_assert(offsetof(ptz_basic, patternStatus) == 24);
static_assert(offsetof(ptz_basic, autoScanStatus) == 28);
static_assert(offsetof(ptz_basic, presetFreezing) == 32);
static_assert(offsetof(ptz_basic, presetSpeed) == 36);
static_assert(offsetof(ptz_basic, manualSpeed) == 40);
static_assert(offsetof(ptz_basic, patrolRecovering) == 44);
static_assert(offsetof(ptz_basic, patrolRecoveryTime) == 48);
static_assert(offsetof(ptz_basic, focusMode) == 52);
static_assert(offsetof(ptz_basic, minFocusDistance) == 56);
static_assert(offsetof(ptz_basic, resumeTime) == 60);
static_assert(offsetof(ptz_basic, fanWorkingMode) == 64);
static_assert(offsetof(ptz_basic, channelMask) == 68);
static_assert(offsetof(ptz_basic, reserved) == 133);

// Plate recognition's records: the plate-list entry of the settings store.
#pragma once
#include "vodaved.h"

#include <cstddef>

// anpr_list (80 bytes: type[16], plate[64]) is the settings store's own
// record (vodaved.h); the plate routes fill it field by field.
static_assert(sizeof(anpr_list) == 80);
static_assert(offsetof(anpr_list, type) == 0);
static_assert(offsetof(anpr_list, plate) == 16);

#define ANPR_MAX_PLATES 10000 // plates one request may carry

#include "shared_records.h"

// The event record of one list mode of a channel: the smart-event layout.
using anpr_event = smart_event;
static_assert(sizeof(anpr_event) == 328);

// List modes: -1 the channel's plate recognition as a whole, 0 black list,
// 1 white list, 2 visitor. The store keys them by mode + 1.
#define ANPR_MODE_MIN (-1)
#define ANPR_MODE_MAX 2
#define ANPR_MODES 4
#define REQUEST_SET_ANPR_EVENT 1416 // {chnid, mode}, no reply

#include <cstdint>

// The plate-recognition camera's settings, relayed by the core service
// (request 3290, reply 8289).
struct anpr_area {
    char name[64];
    int32_t startX, startY, endX, endY;
};
static_assert(sizeof(anpr_area) == 80);
struct anpr_polygon {
    char name[64];
    char polygonX[64]; // coordinate lists travel as opaque texts
    char polygonY[64];
};
static_assert(sizeof(anpr_polygon) == 192);

#define ANPR_REGIONS 64
#define ANPR_AREAS 4
struct anpr_settings {
    int32_t chnid, enable, resolution_width, resolution_height, area_x, area_y, area_width, area_height;
    int32_t day_night_mode_enable, scene, direction_enable, region_enable, roiid_enable, process_mode;
    int32_t repeat_check_time_value, repeat_check_time_unit, post_enable, post_type, post_tcp_port;
    char post_http_user[64];
    char post_http_password[64];
    char post_http_url[512];
    int32_t confidence;
    char region[ANPR_REGIONS][32];
    char cur_area[32];
    int32_t in_night_mode; // reply only
    int32_t platecolorEnable, vehicletypeEnable, vehiclecolorEnable;
    anpr_area roi[ANPR_AREAS];
    anpr_area preset[ANPR_AREAS][ANPR_AREAS];
    char reserved[264]; // zero in requests, never shown
    int32_t night_mode_enable, night_mode_level, night_mode_starthour, night_mode_startminute;
    int32_t night_mode_stophour, night_mode_stopminute, night_mode_effective_mode;
    int32_t jsonSupport;
    int32_t irLedExternalSupport; // reply only
    int32_t vehicleEnhancement, vehicleBrandEnable;
    anpr_polygon normalPolygons[ANPR_AREAS];
    int32_t aitype;
};
static_assert(sizeof(anpr_settings) == 5496);
static_assert(offsetof(anpr_settings, post_http_user) == 76);
static_assert(offsetof(anpr_settings, post_http_password) == 140);
static_assert(offsetof(anpr_settings, post_http_url) == 204);
static_assert(offsetof(anpr_settings, confidence) == 716);
static_assert(offsetof(anpr_settings, region) == 720);
static_assert(offsetof(anpr_settings, cur_area) == 2768);
static_assert(offsetof(anpr_settings, in_night_mode) == 2800);
static_assert(offsetof(anpr_settings, roi) == 2816);
static_assert(offsetof(anpr_settings, preset) == 3136);
static_assert(offsetof(anpr_settings, reserved) == 4416);
static_assert(offsetof(anpr_settings, night_mode_enable) == 4680);
static_assert(offsetof(anpr_settings, jsonSupport) == 4708);
static_assert(offsetof(anpr_settings, vehicleBrandEnable) == 4720);
static_assert(offsetof(anpr_settings, normalPolygons) == 4724);
static_assert(offsetof(anpr_settings, aitype) == 5492);

// The camera's plate-format wildcards (request 1208, reply 6207).
#define ANPR_WILDCARDS 9
struct anpr_wildcards {
    int32_t chnid;
    int32_t filter;
    int32_t enable[ANPR_WILDCARDS];
    int32_t cr_count[ANPR_WILDCARDS];
    char format[ANPR_WILDCARDS][16];
    int32_t maxPlateCharNum;
};
static_assert(sizeof(anpr_wildcards) == 228);
static_assert(offsetof(anpr_wildcards, cr_count) == 44);
static_assert(offsetof(anpr_wildcards, format) == 80);
static_assert(offsetof(anpr_wildcards, maxPlateCharNum) == 224);

struct anpr_support_info {
    int32_t chnid, support, version;
};
static_assert(sizeof(anpr_support_info) == 12);
struct ipc_zoom_state {
    int32_t chnid, state, zoomNumber;
};
static_assert(sizeof(ipc_zoom_state) == 12);

#define REQUEST_GET_ANPR_SETTINGS 3289
#define REQUEST_SET_ANPR_SETTINGS 3290
#define REQUEST_GET_ANPR_SUPPORT 3293
#define REQUEST_GET_IPC_ZOOM_STATE 1215
#define REQUEST_GET_IPC_ANPR_WILDCARDS 1207
#define REQUEST_SET_IPC_ANPR_WILDCARDS 1208

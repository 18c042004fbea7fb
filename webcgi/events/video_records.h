// Records of the video and event module that travel to and from the core
// service (the stored ones are in shared_records.h).
#pragma once
#include <cstddef>
#include <cstdint>

// Request codes and fixed-layout records that the OSD and privacy-mask handlers exchange with the
// core service. Each record's size and field offsets are pinned by static_assert, so adding,
// removing or resizing a field fails the build instead of silently moving the layout. Two of the
// sizes must equal the record sizes in the video module's reply table (848 for reply 8211, 2832
// for reply 7502), because the reply dispatcher divides a reply's byte size by them to count
// records.
#define REQUEST_SET_OSD 1007
#define REQUEST_GET_IPC_PRIVACY_MASK 2502
#define REQUEST_GET_IPC_MODEL_TYPE 2503
#define REQUEST_DEL_IPC_PRIVACY_MASK 2508
#define REQUEST_SET_IPC_PRIVACY_MASK 2509
#define REQUEST_SET_IPC_OSD_CONFIG 3210
#define REQUEST_GET_IPC_OSD_CONFIG 3211

// Notice that a channel's OSD changed: {channel, 1, 0}.
struct osd_notice {
    int32_t channel;
    int32_t one;
    int32_t zero;
};
// Three int32_t fields with no padding, so the notice is 12 bytes.
static_assert(sizeof(osd_notice) == 12);

// A camera's own OSD (request 3210, reply 8211).
struct ipc_osd_config {
    int32_t ch;               // negative in a reply: camera not connected
    int32_t enable_text;
    char text_name[256];
    int32_t textpos;
    int32_t enable_date;
    int32_t datepos;
    int32_t dateformat;
    int32_t fontSize;
    int32_t enable_text_sub;
    char text_name_sub[256];
    int32_t textpos_sub;
    int32_t enable_date_sub;
    int32_t datepos_sub;
    int32_t dateformat_sub;
    int32_t fontSizeSub;
    // The padding that fixes the tail of the record: fontSizeSub ends at 564, and 564 + 280 = 844
    // is where type sits, so the record is 848 bytes. A change here moves type and breaks both
    // asserts.
    char reserved[280];
    int32_t type;
};
static_assert(sizeof(ipc_osd_config) == 848);
static_assert(offsetof(ipc_osd_config, enable_text) == 4);
static_assert(offsetof(ipc_osd_config, text_name) == 8);
static_assert(offsetof(ipc_osd_config, textpos) == 264);
static_assert(offsetof(ipc_osd_config, enable_date) == 268);
static_assert(offsetof(ipc_osd_config, datepos) == 272);
static_assert(offsetof(ipc_osd_config, dateformat) == 276);
static_assert(offsetof(ipc_osd_config, fontSize) == 280);
static_assert(offsetof(ipc_osd_config, enable_text_sub) == 284);
static_assert(offsetof(ipc_osd_config, text_name_sub) == 288);
static_assert(offsetof(ipc_osd_config, textpos_sub) == 544);
static_assert(offsetof(ipc_osd_config, enable_date_sub) == 548);
static_assert(offsetof(ipc_osd_config, datepos_sub) == 552);
static_assert(offsetof(ipc_osd_config, dateformat_sub) == 556);
static_assert(offsetof(ipc_osd_config, fontSizeSub) == 560);
static_assert(offsetof(ipc_osd_config, reserved) == 564);
static_assert(offsetof(ipc_osd_config, type) == 844);

// Sets the length of the area array: 28 × 96 = 2688 bytes, running from offset 120 to 2808, where
// mosaicSupport starts. Any other count breaks the size and offset asserts below.
#define IPC_PRIVACY_MASK_AREAS 28
#define PRIVACY_CANVAS_WIDTH 460
#define PRIVACY_CANVAS_HEIGHT 260

struct ipc_privacy_mask_area {
    int32_t area_id;
    int32_t enable;
    int32_t start_x;
    int32_t start_y;
    int32_t area_width;
    int32_t area_height;
    int32_t fill_color;
    int32_t ratio;
    // 32 bytes of int32_t fields plus this 64-byte name make the 96-byte area.
    char name[64];
};
static_assert(sizeof(ipc_privacy_mask_area) == 96);
static_assert(offsetof(ipc_privacy_mask_area, fill_color) == 24);
static_assert(offsetof(ipc_privacy_mask_area, ratio) == 28);
static_assert(offsetof(ipc_privacy_mask_area, name) == 32);

// A camera's mask block (reply 7502; second part of request 2509).
struct ipc_privacy_mask {
    int32_t id;
    int32_t enable;
    int32_t num;
    int32_t cgiSdkFlag;
    char sdkversion[32];
    int32_t maxPtzZoomRatio;
    int32_t areaEnable;
    char colorList[64];
    ipc_privacy_mask_area area[IPC_PRIVACY_MASK_AREAS];
    int32_t mosaicSupport;
    int32_t mosaicNum;
    // Sits at 2816, a multiple of 8, so the 8-byte field needs no padding before it.
    int64_t delMask;
    int32_t colorSupport;
    int32_t maxMaskSum;
};
static_assert(sizeof(ipc_privacy_mask) == 2832);
static_assert(offsetof(ipc_privacy_mask, enable) == 4);
static_assert(offsetof(ipc_privacy_mask, num) == 8);
static_assert(offsetof(ipc_privacy_mask, cgiSdkFlag) == 12);
static_assert(offsetof(ipc_privacy_mask, sdkversion) == 16);
static_assert(offsetof(ipc_privacy_mask, maxPtzZoomRatio) == 48);
static_assert(offsetof(ipc_privacy_mask, areaEnable) == 52);
static_assert(offsetof(ipc_privacy_mask, colorList) == 56);
static_assert(offsetof(ipc_privacy_mask, area) == 120);
static_assert(offsetof(ipc_privacy_mask, mosaicSupport) == 2808);
static_assert(offsetof(ipc_privacy_mask, mosaicNum) == 2812);
static_assert(offsetof(ipc_privacy_mask, delMask) == 2816);
static_assert(offsetof(ipc_privacy_mask, colorSupport) == 2824);
static_assert(offsetof(ipc_privacy_mask, maxMaskSum) == 2828);

// Request 2509: the channels as 64 '0'/'1' characters, then the mask block.
struct ipc_privacy_mask_set {
    // The channel text takes 64 characters but is given 72 bytes, so the mask block starts at
    // offset 72 and the request is 72 + 2832 = 2904 bytes.
    char chn_text[72];
    ipc_privacy_mask mask;
};
static_assert(sizeof(ipc_privacy_mask_set) == 2904);
static_assert(offsetof(ipc_privacy_mask_set, mask) == 72);

// Request 2508: delete one mask area on a camera.
struct ipc_privacy_mask_delete {
    // Two int32_t fields, 8 bytes, with no padding.
    int32_t chan_id;
    int32_t area_id;
};
static_assert(sizeof(ipc_privacy_mask_delete) == 8);

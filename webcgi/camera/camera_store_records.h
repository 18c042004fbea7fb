// Settings-store records of the camera module that the store's family list
// names: the POS terminal entries.
#pragma once
#include <cstddef>
#include <cstdint>

#define POS_ENTRIES 16

struct pos_setting {
    int32_t id;
    int32_t enable;
    char name[33];
    char reserved0[3];
    int32_t protocol;
    int32_t connectionMode;
    char ip[64];
    int32_t liveviewDisplay;
    int32_t displayChannel;
    int32_t startX;
    int32_t startY;
    int32_t areaWidth;
    int32_t areaHeight;
    int32_t characterEncodeing;
    int32_t fontSize;
    int32_t fontColor;
    int32_t overlayMode;
    int32_t displayTime;
    int32_t timeout;
    char privacy1[64];
    char privacy2[64];
    char privacy3[64];
    int32_t port;
    int32_t clearTime;
    int32_t nvrPort;
};
static_assert(sizeof(pos_setting) == 368);
static_assert(offsetof(pos_setting, protocol) == 44);
static_assert(offsetof(pos_setting, ip) == 52);
static_assert(offsetof(pos_setting, liveviewDisplay) == 116);
static_assert(offsetof(pos_setting, timeout) == 160);
static_assert(offsetof(pos_setting, privacy1) == 164);
static_assert(offsetof(pos_setting, port) == 356);
static_assert(offsetof(pos_setting, nvrPort) == 364);

// Records of the camera module that no other module uses.
#pragma once
#include <cstddef>
#include <cstdint>

#define REQUEST_ADD_IPC 1201
#define REQUEST_DEL_IPC 1202
#define REQUEST_UPDATE_IPC 1203
#define REQUEST_SET_IPC_OTHER_POE 1206
#define REQUEST_GET_IPC_LIST 3201

#define CAMERA_DEFAULT_MAX_CAMERAS 32

// Detail of the operation-log entry of a camera-record change (detail type 111).
struct ipc_log_detail {
    int32_t parameter;      // 901 add, 903 edit
    char ipAddr[64];
    int32_t managePort;
    int32_t channel;        // channel + 1
    char reserved0[64];
    char protocol[16];      // "ONVIF", "RTSP", "KXSF"
    char transport[16];     // "UDP", "TCP", "RTSP Over HTTPS"
    uint8_t syncTime;
    char reserved1[3];
};
static_assert(sizeof(ipc_log_detail) == 176);
static_assert(offsetof(ipc_log_detail, ipAddr) == 4);
static_assert(offsetof(ipc_log_detail, managePort) == 68);
static_assert(offsetof(ipc_log_detail, channel) == 72);
static_assert(offsetof(ipc_log_detail, protocol) == 140);
static_assert(offsetof(ipc_log_detail, transport) == 156);
static_assert(offsetof(ipc_log_detail, syncTime) == 172);

struct ipc_set_other_poe {
    int32_t channel;
    int32_t other_poe;
};
static_assert(sizeof(ipc_set_other_poe) == 8);

// One camera of reply 8201 (the core service's camera list).
struct ipc_list_entry {
    int32_t id;
    int32_t managePort;
    int32_t camProtocol;
    int32_t state;
    int32_t mainRtspPort;
    char ipAddr[32];
    char vendor[192];
    char sn[128];
    char fwVersion[64];
    char mac[48];
    char model[324];
    int32_t poechannel;
    int32_t physicalport;
    int32_t alarmin;
    int32_t alarmout;
    int32_t whiteLed;
    int32_t ledAlarm;
    int32_t ledManual;
    int32_t minorid;
    int32_t subState;
    int32_t connectState;
    char snReal[64];
    char ddns[64];
    char chipinfo[64];
};
static_assert(sizeof(ipc_list_entry) == 1040);
static_assert(offsetof(ipc_list_entry, managePort) == 4);
static_assert(offsetof(ipc_list_entry, camProtocol) == 8);
static_assert(offsetof(ipc_list_entry, state) == 12);
static_assert(offsetof(ipc_list_entry, mainRtspPort) == 16);
static_assert(offsetof(ipc_list_entry, ipAddr) == 20);
static_assert(offsetof(ipc_list_entry, vendor) == 52);
static_assert(offsetof(ipc_list_entry, sn) == 244);
static_assert(offsetof(ipc_list_entry, fwVersion) == 372);
static_assert(offsetof(ipc_list_entry, mac) == 436);
static_assert(offsetof(ipc_list_entry, model) == 484);
static_assert(offsetof(ipc_list_entry, poechannel) == 808);
static_assert(offsetof(ipc_list_entry, physicalport) == 812);
static_assert(offsetof(ipc_list_entry, alarmin) == 816);
static_assert(offsetof(ipc_list_entry, alarmout) == 820);
static_assert(offsetof(ipc_list_entry, whiteLed) == 824);
static_assert(offsetof(ipc_list_entry, ledAlarm) == 828);
static_assert(offsetof(ipc_list_entry, ledManual) == 832);
static_assert(offsetof(ipc_list_entry, minorid) == 836);
static_assert(offsetof(ipc_list_entry, subState) == 840);
static_assert(offsetof(ipc_list_entry, connectState) == 844);
static_assert(offsetof(ipc_list_entry, snReal) == 848);
static_assert(offsetof(ipc_list_entry, ddns) == 912);
static_assert(offsetof(ipc_list_entry, chipinfo) == 976);

// Records of the camera module that no other module uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared_records.h"

#define REQUEST_ADD_IPC 1201
#define REQUEST_DEL_IPC 1202
#define REQUEST_UPDATE_IPC 1203
#define REQUEST_SET_IPC_OTHER_POE 1206
#define REQUEST_GET_IPC_LIST 3201

#define CAMERA_DEFAULT_MAX_CAMERAS 32

// Detail of the operation-log entry of a camera-record change (detail type 111).
struct ipc_log_detail {
    // The 64-byte reserved0 between channel and protocol is what places protocol at byte 140.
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
// Sum of the members: 4+64+4+4+64+16+16+1+3 = 176. The 3 reserved bytes after syncTime keep the
// size a multiple of 4.
static_assert(sizeof(ipc_log_detail) == 176);
// Each offset check ties a member to its byte position, so inserting, removing or resizing a
// member fails the build instead of silently shifting the record the other side reads.
static_assert(offsetof(ipc_log_detail, ipAddr) == 4);
static_assert(offsetof(ipc_log_detail, managePort) == 68);
static_assert(offsetof(ipc_log_detail, channel) == 72);
static_assert(offsetof(ipc_log_detail, protocol) == 140);
static_assert(offsetof(ipc_log_detail, transport) == 156);
static_assert(offsetof(ipc_log_detail, syncTime) == 172);

struct ipc_set_other_poe {
    // Two 32-bit members with no padding: 8 bytes.
    int32_t channel;
    int32_t other_poe;
};
static_assert(sizeof(ipc_set_other_poe) == 8);

// One camera of reply 8201 (the core service's camera list).
struct ipc_list_entry {
    // Five 32-bit members fill bytes 0..19, so ipAddr starts at 20.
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
// Sum: 20 bytes of numbers, then 32+192+128+64+48+324 of text reach 808, ten 32-bit members reach
// 848, and three 64-byte texts end at 1040.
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
// model at 484 is 20+32+192+128+64+48, the sum of every member before it.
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

// ---- discovery, addressing and connection tests ----

#define REQUEST_SEARCH_IPC 3200
#define REQUEST_TEST_IPC_CONNECT 3202
#define REQUEST_MODIFY_IPC_IP 3205
#define REQUEST_CHECK_IPC_CONNECT 3227
#define REQUEST_MODIFY_IPC_IP_BATCH 3229
#define REQUEST_GET_MODIFY_IPC_IP_RESULT 3230

#define IPC_PASSWORD_MAX 32 // camera passwords are cut to 32 characters

// One camera found by a search (reply 8200).
struct ipc_search_result {
    // The two 32-byte addresses come first, so managePort sits at 64.
    char ipAddr[32];
    char macAddr[32];
    int32_t managePort;
    int32_t protocol;
    char vendor[192];
    char sn[128];
    char fwVersion[64];
    char model[64];
    int32_t modelId;
    char netmask[32];
    char dns[32];
    char gateway[32];
    char netif[8];
    int32_t active_status;
    char name[64];
    char snReal[64];
};
// 64+8, plus 192+128+64+64 of text, reaches 520; modelId brings it to 524; 32+32+32+8 reaches 628;
// active_status reaches 632; the two 64-byte names end at 760.
static_assert(sizeof(ipc_search_result) == 760);
static_assert(offsetof(ipc_search_result, macAddr) == 32);
static_assert(offsetof(ipc_search_result, managePort) == 64);
static_assert(offsetof(ipc_search_result, protocol) == 68);
static_assert(offsetof(ipc_search_result, vendor) == 72);
static_assert(offsetof(ipc_search_result, sn) == 264);
static_assert(offsetof(ipc_search_result, fwVersion) == 392);
static_assert(offsetof(ipc_search_result, model) == 456);
static_assert(offsetof(ipc_search_result, modelId) == 520);
static_assert(offsetof(ipc_search_result, netmask) == 524);
static_assert(offsetof(ipc_search_result, dns) == 556);
static_assert(offsetof(ipc_search_result, gateway) == 588);
static_assert(offsetof(ipc_search_result, netif) == 620);
static_assert(offsetof(ipc_search_result, active_status) == 628);
static_assert(offsetof(ipc_search_result, name) == 632);
static_assert(offsetof(ipc_search_result, snReal) == 696);

// A camera's new network address (request 3205).
struct ipc_addr_change {
    // The MAC field is 48 bytes here but 32 in ipc_search_result; each record keeps its own width.
    char macAddr[48];
    char oldIpcAddr[32];
    char newIpcAddr[32];
    char netmask[32];
    char gateway[32];
    char primaryDNS[32];
    int32_t port;
    char username[64];
    char password[36];
    int32_t protocol;
    char reserved0[64];
    char netif[6];
    char reserved1[2];
};
// 48+5*32 = 208, port reaches 212, username 276, password 312, protocol 316, reserved0 380, and
// netif 6 plus 2 reserved bytes end at 388.
static_assert(sizeof(ipc_addr_change) == 388);
static_assert(offsetof(ipc_addr_change, oldIpcAddr) == 48);
static_assert(offsetof(ipc_addr_change, newIpcAddr) == 80);
static_assert(offsetof(ipc_addr_change, netmask) == 112);
static_assert(offsetof(ipc_addr_change, gateway) == 144);
static_assert(offsetof(ipc_addr_change, primaryDNS) == 176);
static_assert(offsetof(ipc_addr_change, port) == 208);
static_assert(offsetof(ipc_addr_change, username) == 212);
static_assert(offsetof(ipc_addr_change, password) == 276);
static_assert(offsetof(ipc_addr_change, protocol) == 312);
static_assert(offsetof(ipc_addr_change, reserved0) == 316);
static_assert(offsetof(ipc_addr_change, netif) == 380);

// One element of a batch of address changes (request 3229).
struct ipc_addr_change_batch {
    // The address change is embedded whole, so channelId follows at 388, exactly
    // sizeof(ipc_addr_change).
    ipc_addr_change change;
    int32_t channelId;
    int32_t modifynum;
};
// 388+4+4 = 396 with no padding, since 388 is a multiple of 4.
static_assert(sizeof(ipc_addr_change_batch) == 396);
static_assert(offsetof(ipc_addr_change_batch, channelId) == 388);
static_assert(offsetof(ipc_addr_change_batch, modifynum) == 392);

// The capacity of entry[] in the results record.
#define IPC_ADDR_CHANGE_RESULTS 64

struct ipc_addr_change_result {
    char mac[48];
    int32_t result;
};
// 48 bytes of MAC plus a 32-bit result make 52 with no padding.
static_assert(sizeof(ipc_addr_change_result) == 52);

// The results of the last batch (reply 8230).
struct ipc_addr_change_results {
    int32_t reserved0;
    int32_t count;
    char reserved1[8];
    ipc_addr_change_result entry[IPC_ADDR_CHANGE_RESULTS];
};
// A 16-byte head (reserved0, count, 8 reserved bytes) plus 64 results of 52 bytes: 16+3328 = 3344.
static_assert(sizeof(ipc_addr_change_results) == 3344);
static_assert(offsetof(ipc_addr_change_results, count) == 4);
static_assert(offsetof(ipc_addr_change_results, entry) == 16);

// A connection test by address (request 3202).
struct ipc_connect_test {
    // Addressed by IP and port, with 64-byte user names and 36-byte passwords.
    char ipAddr[32];
    int32_t managePort;
    char userName[64];
    char password[36];
    int32_t camProtocol;
    char reserved[72];
};
// 32+4+64+36+4+72 = 212.
static_assert(sizeof(ipc_connect_test) == 212);
static_assert(offsetof(ipc_connect_test, managePort) == 32);
static_assert(offsetof(ipc_connect_test, userName) == 36);
static_assert(offsetof(ipc_connect_test, password) == 100);
static_assert(offsetof(ipc_connect_test, camProtocol) == 136);
static_assert(offsetof(ipc_connect_test, reserved) == 140);

// A connection check (request 3227).
struct ipc_connect_check {
    // The 4 leading reserved bytes shift every member by 4 compared with ipc_connect_test:
    // managePort sits at 36 instead of 32.
    char reserved0[4];
    char ipAddr[32];
    int32_t managePort;
    char userName[64];
    char password[36];
    int32_t camProtocol;
    char reserved1[4];
};
// 4+32+4+64+36+4+4 = 148.
static_assert(sizeof(ipc_connect_check) == 148);
static_assert(offsetof(ipc_connect_check, ipAddr) == 4);
static_assert(offsetof(ipc_connect_check, managePort) == 36);
static_assert(offsetof(ipc_connect_check, userName) == 40);
static_assert(offsetof(ipc_connect_check, password) == 104);
static_assert(offsetof(ipc_connect_check, camProtocol) == 140);

// ---- streams ----

#define REQUEST_SET_IPC_STREAM_INFO 3203
#define REQUEST_GET_IPC_STREAM_INFO 3204
#define REQUEST_GET_IPC_EVENT_STREAM 1217
#define REQUEST_SET_IPC_EVENT_STREAM 1218

#define LOG_SUB_CAMERA_STREAM 212
#define LOG_PARAM_CAMERA_STREAM 903

// Each stream lists up to 24 width/height pairs.
#define IPC_STREAM_RESOLUTIONS 24

// Two 32-bit members: 8 bytes per resolution.
struct ipc_resolution {
    int32_t width;
    int32_t height;
};

// One stream's capabilities and settings, as the camera reports them.
struct ipc_stream_params {
    // Thirteen 32-bit members: 52 bytes.
    int32_t framerateMax;
    int32_t framerateMin;
    int32_t bitrateMax;
    int32_t bitrateMin;
    int32_t videoType;
    int32_t curWidth;
    int32_t curHeight;
    int32_t framerate;
    int32_t bitrate;
    int32_t iframeinterval;
    int32_t bitrateCtrl;
    int32_t iframeIntervalMin;
    int32_t iframeIntervalMax;
};
static_assert(sizeof(ipc_stream_params) == 52);

// Reply 8204.
struct ipc_stream_caps {
    // The state code and channel take 8 bytes, so the main resolution list starts at 8.
    int32_t stateCode;
    int32_t channel;
    ipc_resolution mainRes[IPC_STREAM_RESOLUTIONS];
    ipc_stream_params main;
    ipc_resolution subRes[IPC_STREAM_RESOLUTIONS];
    ipc_stream_params sub;
    int32_t subEnable;
    int32_t audioEnable;
    int32_t videoTypeEnable;
    int32_t ipc_type;
    int32_t mainStream;
    int32_t subStream;
    int32_t SupportSmartStream;
    int32_t SmartStream;
    int32_t SmartStreamLevel;
    int32_t SubSupportSmartStream;
    int32_t SubSmartStream;
    int32_t SubSmartStreamLevel;
    int32_t mainGop;
    int32_t subGop;
    int32_t thirdGop;
    char reserved[64];
};
// 8 + 24*8 reaches 200, the main parameters 252, the sub list 444, the sub parameters 496, fifteen
// 32-bit members 556, and 64 reserved bytes end at 620.
static_assert(sizeof(ipc_stream_caps) == 620);
static_assert(offsetof(ipc_stream_caps, channel) == 4);
static_assert(offsetof(ipc_stream_caps, mainRes) == 8);
static_assert(offsetof(ipc_stream_caps, main) == 200);
// Nested members are checked too: main.videoType lands at 200+16 and main.iframeIntervalMax at
// 200+48.
static_assert(offsetof(ipc_stream_caps, main) + offsetof(ipc_stream_params, videoType) == 216);
static_assert(offsetof(ipc_stream_caps, main) + offsetof(ipc_stream_params, iframeIntervalMax) == 248);
static_assert(offsetof(ipc_stream_caps, subRes) == 252);
static_assert(offsetof(ipc_stream_caps, sub) == 444);
static_assert(offsetof(ipc_stream_caps, subEnable) == 496);
static_assert(offsetof(ipc_stream_caps, audioEnable) == 500);
static_assert(offsetof(ipc_stream_caps, videoTypeEnable) == 504);
static_assert(offsetof(ipc_stream_caps, ipc_type) == 508);
static_assert(offsetof(ipc_stream_caps, mainStream) == 512);
static_assert(offsetof(ipc_stream_caps, subStream) == 516);
static_assert(offsetof(ipc_stream_caps, SupportSmartStream) == 520);
static_assert(offsetof(ipc_stream_caps, SmartStream) == 524);
static_assert(offsetof(ipc_stream_caps, SmartStreamLevel) == 528);
static_assert(offsetof(ipc_stream_caps, SubSupportSmartStream) == 532);
static_assert(offsetof(ipc_stream_caps, SubSmartStream) == 536);
static_assert(offsetof(ipc_stream_caps, SubSmartStreamLevel) == 540);
static_assert(offsetof(ipc_stream_caps, mainGop) == 544);
static_assert(offsetof(ipc_stream_caps, subGop) == 548);
static_assert(offsetof(ipc_stream_caps, thirdGop) == 552);
static_assert(offsetof(ipc_stream_caps, reserved) == 556);

// Request 3203: -1 leaves a setting as it is.
struct ipc_stream_set {
    // The 65-byte mask plus 3 reserved bytes put the first number at 68, a 4-byte boundary.
    char chnMask[65];
    char reserved0[3];
    int32_t transmitProtocol;
    int32_t syncTime;
    int32_t reserved1;
    int32_t videoTypeEnable;
    int32_t subEnable;
    int32_t fisheyeType;
    int32_t reserved2;
    int32_t mainVideoType;
    int32_t mainResWidth;
    int32_t mainResHeight;
    int32_t mainFramerate;
    int32_t mainBitrate;
    int32_t IframeInterval;
    int32_t mainBitrateControl;
    int32_t SmartStream;
    int32_t SmartStreamLevel;
    int32_t recordtype;
    int32_t etframerate;
    int32_t etIframeinterval;
    int32_t etbitrate;
    int32_t reserved3;
    int32_t subVideoType;
    int32_t subResWidth;
    int32_t subResHeight;
    int32_t subFramerate;
    int32_t subBitrate;
    int32_t subIframeInterval;
    int32_t subBitrateControl;
    int32_t SubSmartStream;
    int32_t SubSmartStreamLevel;
    int32_t reserved4[4];
};
// 68 bytes of mask, then thirty 32-bit members reach 188, and reserved4 adds 16 to end at 204.
static_assert(sizeof(ipc_stream_set) == 204);
static_assert(offsetof(ipc_stream_set, transmitProtocol) == 68);
static_assert(offsetof(ipc_stream_set, syncTime) == 72);
static_assert(offsetof(ipc_stream_set, reserved1) == 76);
static_assert(offsetof(ipc_stream_set, videoTypeEnable) == 80);
static_assert(offsetof(ipc_stream_set, subEnable) == 84);
static_assert(offsetof(ipc_stream_set, fisheyeType) == 88);
static_assert(offsetof(ipc_stream_set, mainVideoType) == 96);
static_assert(offsetof(ipc_stream_set, mainResWidth) == 100);
static_assert(offsetof(ipc_stream_set, mainResHeight) == 104);
static_assert(offsetof(ipc_stream_set, mainFramerate) == 108);
static_assert(offsetof(ipc_stream_set, mainBitrate) == 112);
static_assert(offsetof(ipc_stream_set, IframeInterval) == 116);
static_assert(offsetof(ipc_stream_set, mainBitrateControl) == 120);
static_assert(offsetof(ipc_stream_set, SmartStream) == 124);
static_assert(offsetof(ipc_stream_set, SmartStreamLevel) == 128);
static_assert(offsetof(ipc_stream_set, recordtype) == 132);
static_assert(offsetof(ipc_stream_set, etframerate) == 136);
static_assert(offsetof(ipc_stream_set, etIframeinterval) == 140);
static_assert(offsetof(ipc_stream_set, etbitrate) == 144);
static_assert(offsetof(ipc_stream_set, subVideoType) == 152);
static_assert(offsetof(ipc_stream_set, subResWidth) == 156);
static_assert(offsetof(ipc_stream_set, subResHeight) == 160);
static_assert(offsetof(ipc_stream_set, subFramerate) == 164);
static_assert(offsetof(ipc_stream_set, subBitrate) == 168);
static_assert(offsetof(ipc_stream_set, subIframeInterval) == 172);
static_assert(offsetof(ipc_stream_set, subBitrateControl) == 176);
static_assert(offsetof(ipc_stream_set, SubSmartStream) == 180);
static_assert(offsetof(ipc_stream_set, SubSmartStreamLevel) == 184);
static_assert(offsetof(ipc_stream_set, reserved4) == 188);

// The event stream (reply 6217; request 1217 carries the first 8 bytes).
struct ipc_event_stream {
    // Six 32-bit members with no padding. The first 8 bytes, chnid and fisheyeType, are what
    // request 1217 carries.
    int32_t chnid;
    int32_t fisheyeType;
    int32_t enable;
    int32_t framerate;
    int32_t bitrate;
    int32_t iframeinterval;
};
// 6*4 = 24 bytes.
static_assert(sizeof(ipc_event_stream) == 24);
static_assert(offsetof(ipc_event_stream, fisheyeType) == 4);
static_assert(offsetof(ipc_event_stream, enable) == 8);
static_assert(offsetof(ipc_event_stream, framerate) == 12);
static_assert(offsetof(ipc_event_stream, bitrate) == 16);
static_assert(offsetof(ipc_event_stream, iframeinterval) == 20);

// ---- queries and relayed commands ----

#define REQUEST_GET_PTZ_SUPPORT 1262
#define REQUEST_GET_IPC_MODEL_TYPE 2503
#define REQUEST_GET_CHANNELS_MODEL 2505
#define REQUEST_GET_IPC_TYPE 2507
#define REQUEST_GET_MOTION_STATUS 3307
#define REQUEST_QUERY_IPC_TEXT 3360
#define REQUEST_GET_IPC_SYSTEM_INFO 3376
#define REQUEST_GET_IPC_CUSTOM_PARAM 3377
#define REQUEST_SEND_QT_CMD 4002
#define REQUEST_GET_CHIP_CODE 4004

// Size of the command buffer on_web_sendto_qt_cmd fills and sends whole.
#define QT_CMD_SIZE 100
// on_get_qt_cmd_result_cb reads the result text from this byte of the reply.
#define QT_CMD_RESULT_OFFSET 16

// One camera's address, model and firmware (reply 7507; reply 7505 holds 64).
struct ipc_model_info {
    // A 4-byte channel, then three fixed texts.
    int32_t chnid;
    char ipaddr[32];
    char model[64];
    char fwversion[64];
};
// 4+32+64+64 = 164.
static_assert(sizeof(ipc_model_info) == 164);
static_assert(offsetof(ipc_model_info, ipaddr) == 4);
static_assert(offsetof(ipc_model_info, model) == 36);
static_assert(offsetof(ipc_model_info, fwversion) == 100);
// 64 records of 164 bytes make 10496 bytes, the multi-record reply on_web_get_channels_model_cb
// reads element by element.
static_assert(sizeof(ipc_model_info) * 64 == 10496);

// Request 3360.
struct ipc_text_query {
    // Three 32-bit members, so the time text starts at 12.
    int32_t chnid;
    int32_t mainType;
    int32_t subType;
    char time[64];
};
// 12+64 = 76, the whole record the query handler sends.
static_assert(sizeof(ipc_text_query) == 76);
static_assert(offsetof(ipc_text_query, mainType) == 4);
static_assert(offsetof(ipc_text_query, subType) == 8);
static_assert(offsetof(ipc_text_query, time) == 12);

// Reply 8376; only the named fields are read.
struct ipc_system_info {
    // The first six 32-bit members fill bytes 0..23.
    int32_t res;
    int32_t audioSupport;
    int32_t audioSupportMode;
    int32_t audioLineInputSupport;
    int32_t systemSpeakerSupport;
    int32_t systemManualSpeedSupport;
    // These 140 reserved bytes are what put systemAutoTrackingSupport at 24+140 = 164.
    char reserved0[140];
    int32_t systemAutoTrackingSupport;
    char reserved1[720];
};
// 24+140+4+720 = 888.
static_assert(sizeof(ipc_system_info) == 888);
static_assert(offsetof(ipc_system_info, audioSupport) == 4);
static_assert(offsetof(ipc_system_info, audioSupportMode) == 8);
static_assert(offsetof(ipc_system_info, audioLineInputSupport) == 12);
static_assert(offsetof(ipc_system_info, systemSpeakerSupport) == 16);
static_assert(offsetof(ipc_system_info, systemManualSpeedSupport) == 20);
static_assert(offsetof(ipc_system_info, systemAutoTrackingSupport) == 164);

// Request 3377.
struct ipc_custom_param_query {
    // The 4-byte channel precedes a 256-byte url.
    int32_t chnid;
    char url[256];
};
// 4+256 = 260.
static_assert(sizeof(ipc_custom_param_query) == 260);
static_assert(offsetof(ipc_custom_param_query, url) == 4);

// Reply 8377.
struct ipc_custom_param_result {
    // Two 32-bit members, then the 512-byte data text at byte 8.
    int32_t res;
    int32_t chnid;
    char data[512];
};
// 8+512 = 520.
static_assert(sizeof(ipc_custom_param_result) == 520);
static_assert(offsetof(ipc_custom_param_result, chnid) == 4);
static_assert(offsetof(ipc_custom_param_result, data) == 8);

// ---- firmware upgrade ----

#define REQUEST_IPC_ONLINE_UPGRADE 3379
#define REQUEST_START_UPGRADE_IPC 3385
#define REQUEST_GET_UPGRADE_IPC_STATUS 3386
#define REQUEST_STOP_UPGRADE_IPC 3390

// The uploaded camera image as the recorder names it (never the host path).
#define IPC_UPGRADE_IMAGE "/dev/shm/updateIPCFM.bin"

// Requests 3385 and 3379.
struct ipc_upgrade_request {
    // The two 64-bit members come first, so the record needs no padding.
    uint64_t chnMask;
    int64_t reset;
    int32_t fileSize;
    char url[128];
    char path[128];
    char reserved[4];
};
// 8+8+4+128+128+4 = 280, a multiple of 8.
static_assert(sizeof(ipc_upgrade_request) == 280);
static_assert(offsetof(ipc_upgrade_request, reset) == 8);
static_assert(offsetof(ipc_upgrade_request, fileSize) == 16);
static_assert(offsetof(ipc_upgrade_request, url) == 20);
static_assert(offsetof(ipc_upgrade_request, path) == 148);
static_assert(offsetof(ipc_upgrade_request, reserved) == 276);

// Replies 8386 and 8379.
struct ipc_upgrade_status {
    // The 8-byte mask, then 64 status values of 4 bytes each.
    uint64_t chnMask;
    int32_t status[64];
};
// 8+64*4 = 264.
static_assert(sizeof(ipc_upgrade_status) == 264);
static_assert(offsetof(ipc_upgrade_status, status) == 8);

// ---- image enhancement, display and common parameters ----

#define REQUEST_GET_IPC_IMAGE_ENHANCEMENT 3221
#define REQUEST_GET_IPC_IMAGE_DISPLAY 3223
#define REQUEST_SET_IPC_IMAGE_DISPLAY 3224
#define REQUEST_GET_IPC_COMMON_PARAM 3225
#define REQUEST_SET_IPC_COMMON_PARAM 3226
#define REQUEST_SET_IPC_IMAGE_ENHANCEMENT 3280

// The camera's image-enhancement block.
struct ipc_image_enhancement {
    // Thirteen 32-bit members fill bytes 0..51, so exposemode sits at 52.
    int32_t smartir;
    int32_t whiteblance;
    int32_t focusmode;
    int32_t antiblurry;
    int32_t wdrenable;
    int32_t wdrlevel;
    int32_t wdrstarthour;
    int32_t wdrstartminute;
    int32_t wdrstophour;
    int32_t wdrstopminute;
    int32_t regiontype;
    int32_t hlcmode;
    int32_t exclude;
    int32_t exposemode;
    char exposeregion[64];
    int32_t modelType;
    int32_t imageschemode;
    int32_t hlcday;
    int32_t hlcnight;
    int32_t redgain;
    int32_t bluegain;
    int32_t defogmode;
    int32_t defoglevel;
    int32_t dismode;
    int32_t exposetime;
    int32_t exposegain;
    int32_t aflevel; // "aflevel" when set, "wdraflevel" when read
    int32_t hlclevel;
    int32_t exposurectrl;
    int32_t enblur;
    int32_t deblur;
    char sdkversion[32];
    int32_t lensType;
    int32_t reduceVideoStuttering;
    char reserved[4];
};
// 56 bytes of numbers, the 64-byte region to 120, sixteen 32-bit members to 184, sdkversion to
// 216, two more members to 224, and 4 reserved bytes to 228.
static_assert(sizeof(ipc_image_enhancement) == 228);
static_assert(offsetof(ipc_image_enhancement, exposemode) == 52);
static_assert(offsetof(ipc_image_enhancement, exposeregion) == 56);
static_assert(offsetof(ipc_image_enhancement, modelType) == 120);
static_assert(offsetof(ipc_image_enhancement, imageschemode) == 124);
static_assert(offsetof(ipc_image_enhancement, defoglevel) == 148);
static_assert(offsetof(ipc_image_enhancement, dismode) == 152);
static_assert(offsetof(ipc_image_enhancement, aflevel) == 164);
static_assert(offsetof(ipc_image_enhancement, hlclevel) == 168);
static_assert(offsetof(ipc_image_enhancement, exposurectrl) == 172);
static_assert(offsetof(ipc_image_enhancement, enblur) == 176);
static_assert(offsetof(ipc_image_enhancement, deblur) == 180);
static_assert(offsetof(ipc_image_enhancement, sdkversion) == 184);
static_assert(offsetof(ipc_image_enhancement, lensType) == 216);
static_assert(offsetof(ipc_image_enhancement, reduceVideoStuttering) == 220);

// The scene form of request 3280 (offsets within the block at byte 260).
struct ipc_image_enhancement_scene {
    // Thirteen 32-bit members fill 0..51, so blcRegionArea starts at 52 of the scene form.
    int32_t irBalanceMode;
    int32_t reduceMotionBlur;
    int32_t deblur;
    int32_t defogMode;
    int32_t antiFogIntensity;
    int32_t whitebalanceMode;
    int32_t whitebalanceRedGain;
    int32_t whitebalanceBlueGain;
    int32_t exposureMode;
    int32_t exposureTime;
    int32_t exposureGain;
    int32_t blcRegion;
    int32_t blcRegionRange;
    char blcRegionArea[32];
    int32_t wdrMode;
    int32_t wdrStartHour;
    int32_t wdrStartMin;
    int32_t wdrEndHour;
    int32_t wdrEndMin;
    int32_t wdrLevel;
    int32_t hlcMode;
    int32_t hlcLevel;
};
// 52+32+8*4 = 116 bytes, which fits inside the 228-byte block of ipc_image_enhancement_set.
static_assert(sizeof(ipc_image_enhancement_scene) == 116);
// The 260 added here is the block's offset in ipc_image_enhancement_set, so these checks pin the
// scene fields to their positions in the whole request.
static_assert(260 + offsetof(ipc_image_enhancement_scene, blcRegionRange) == 308);
static_assert(260 + offsetof(ipc_image_enhancement_scene, blcRegionArea) == 312);
static_assert(260 + offsetof(ipc_image_enhancement_scene, wdrMode) == 344);
static_assert(260 + offsetof(ipc_image_enhancement_scene, hlcLevel) == 372);

// Length of the channel lists at the head of several set requests: 64 values of 4 bytes, 256 bytes
// in all.
#define IPC_CHANNEL_LIST 64

// Request 3280.
struct ipc_image_enhancement_set {
    int32_t channel[IPC_CHANNEL_LIST]; // -1 past the list
    int32_t type;                      // 0 the plain block, else the scene form
    unsigned char block[228];
};
// 256 bytes of channels, 4 for type, and the 228-byte block: 488.
static_assert(sizeof(ipc_image_enhancement_set) == 488);
static_assert(offsetof(ipc_image_enhancement_set, type) == 256);
static_assert(offsetof(ipc_image_enhancement_set, block) == 260);

// Reply 8221 as read.
struct ipc_image_enhancement_reply {
    // The id and 4 reserved bytes put the block at 8.
    int32_t id;
    char reserved[4];
    ipc_image_enhancement block;
};
// 8+228 = 236.
static_assert(sizeof(ipc_image_enhancement_reply) == 236);
static_assert(offsetof(ipc_image_enhancement_reply, block) == 8);

// Request 3224 and reply 8223.
struct ipc_image_display {
    // Sixteen 32-bit members fill bytes 0..63, and 4 reserved bytes push smartIRType to 68.
    int32_t id;
    int32_t type;
    int32_t colorkiller;
    int32_t modestarthour;
    int32_t modestartminute;
    int32_t modestophour;
    int32_t modestopminute;
    int32_t exposurectrl;
    int32_t lighttype;
    int32_t mirctrl;
    int32_t localdisplay;
    int32_t ircutaddaytonight;
    int32_t ircutadnighttoday;
    int32_t corridormode;
    int32_t imagerotation;
    int32_t saveCorridor;
    char reserved0[4];
    int32_t smartIRType;
    int32_t nearIRLevel;
    int32_t farIRLevel;
    int32_t midIRLevel;
    int32_t lencorrect;
    int32_t smartIrMath;
    int32_t smartIrLimit;
    char chipninterface[64];
    int32_t nearSmartirValue;
    int32_t farSmartirValue;
    int32_t midSmartirValue;
    int32_t lenCorrectType;
    int32_t fovadjust;
    char sensortype[16];
    char productmodel[32];
    char softversion[32];
    int32_t smokeddomecover;
    int32_t whiteLedLevel; // "whiteLedLevel" when set, "smartwhitestrength" when read
    int32_t dnRefocus;
    char sdkversion[32];
    int32_t structuretype;
    int32_t keepCorrectAspectRatio;
    int32_t dayNightSens;
    int32_t nightDaySens;
    int32_t zoomLimit;
    char reserved1[4];
    int32_t whiteledLightCtrl;
    int32_t whiteledSensitivity;
    int32_t whiteledDelay;
    int32_t whiteledStart;
    int32_t whiteledStop;
    int32_t whiteledBrightnessCtrl;
    int32_t whiteledBrightness;
    char reserved2[8];
};
// From keepCorrectAspectRatio at 308, three members reach 320, zoomLimit and 4 reserved bytes
// reach 328, seven whiteled members reach 356, and 8 reserved bytes end at 364.
static_assert(sizeof(ipc_image_display) == 364);
static_assert(offsetof(ipc_image_display, saveCorridor) == 60);
static_assert(offsetof(ipc_image_display, smartIRType) == 68);
static_assert(offsetof(ipc_image_display, lencorrect) == 84);
static_assert(offsetof(ipc_image_display, smartIrMath) == 88);
static_assert(offsetof(ipc_image_display, chipninterface) == 96);
static_assert(offsetof(ipc_image_display, nearSmartirValue) == 160);
static_assert(offsetof(ipc_image_display, lenCorrectType) == 172);
static_assert(offsetof(ipc_image_display, fovadjust) == 176);
static_assert(offsetof(ipc_image_display, sensortype) == 180);
static_assert(offsetof(ipc_image_display, productmodel) == 196);
static_assert(offsetof(ipc_image_display, softversion) == 228);
static_assert(offsetof(ipc_image_display, smokeddomecover) == 260);
static_assert(offsetof(ipc_image_display, whiteLedLevel) == 264);
static_assert(offsetof(ipc_image_display, dnRefocus) == 268);
static_assert(offsetof(ipc_image_display, sdkversion) == 272);
static_assert(offsetof(ipc_image_display, structuretype) == 304);
static_assert(offsetof(ipc_image_display, keepCorrectAspectRatio) == 308);
static_assert(offsetof(ipc_image_display, zoomLimit) == 320);
static_assert(offsetof(ipc_image_display, whiteledLightCtrl) == 328);
static_assert(offsetof(ipc_image_display, whiteledBrightness) == 352);
static_assert(offsetof(ipc_image_display, reserved2) == 356);

// Reply 8225 as read.
struct ipc_common_param_reply {
    // The id and 4 reserved bytes put pagename at 8.
    int32_t id;
    char reserved0[4];
    char pagename[64];
    char httpname[64];
    char key[128];
    char value[128];
    char reserved1[4];
};
// 8+64+64+128+128+4 = 396.
static_assert(sizeof(ipc_common_param_reply) == 396);
static_assert(offsetof(ipc_common_param_reply, pagename) == 8);
static_assert(offsetof(ipc_common_param_reply, httpname) == 72);
static_assert(offsetof(ipc_common_param_reply, key) == 136);
static_assert(offsetof(ipc_common_param_reply, value) == 264);

// ---- day/night entries, image areas, watermark, plate-camera night mode ----

#define REQUEST_GET_WATERMARK 1213
#define REQUEST_SET_WATERMARK 1216
#define REQUEST_GET_LPR_NIGHT_MODE 1219
#define REQUEST_GET_IPC_IMAGE_AREA 3271
#define REQUEST_GET_IPC_IMAGE_DAYNIGHT 3278
#define REQUEST_SET_IPC_IMAGE_DAYNIGHT 3279
#define REQUEST_DELETE_IPC_IMAGE_AREA 3284
#define REQUEST_SET_IPC_IMAGE_AREA 3288

// Seven entries in the entry form, ten plans, two scenes in the scene form, and sixteen image
// areas.
#define IPC_DAYNIGHT_ENTRIES 7
#define IPC_DAYNIGHT_PLANS 10
#define IPC_DAYNIGHT_SCENES 2
#define IPC_IMAGE_AREAS 16

struct ipc_daynight_entry {
    int32_t present; // 1 when the entry was given
    int32_t enable;
    int32_t startHour;
    int32_t startMinute;
    int32_t endHour;
    int32_t endMinute;
    int32_t exposureLevel;
    int32_t minShutter;
    int32_t maxShutter;
    int32_t gainLevel;
    int32_t irCutLatency;
    int32_t irCutState;
    int32_t irLedState;
    int32_t colorMode;
};
// Fourteen 32-bit members: 56 bytes.
static_assert(sizeof(ipc_daynight_entry) == 56);
static_assert(offsetof(ipc_daynight_entry, exposureLevel) == 24);
static_assert(offsetof(ipc_daynight_entry, minShutter) == 28);
static_assert(offsetof(ipc_daynight_entry, maxShutter) == 32);
static_assert(offsetof(ipc_daynight_entry, colorMode) == 52);

struct ipc_daynight_plan {
    char startTime[32];
    char endTime[32];
    int32_t templateId;
};
// 32+32+4 = 68.
static_assert(sizeof(ipc_daynight_plan) == 68);

// Request 3279 and reply 8278; type 0 is the entry form below, type 1 puts
// an ipc_daynight_scenes at byte 8.
struct ipc_image_daynight {
    // The channel and type fill 8 bytes, so the entries or the scene form start at byte 8.
    int32_t channel;
    int32_t type;
    ipc_daynight_entry entry[IPC_DAYNIGHT_ENTRIES];
    int32_t hasSche;
    ipc_daynight_plan plan[IPC_DAYNIGHT_PLANS];
    char reserved[4];
};
// 8 + 7*56 reaches 400, hasSche 404, 10 plans of 68 bytes 1084, and 4 reserved bytes end at 1088.
static_assert(sizeof(ipc_image_daynight) == 1088);
static_assert(offsetof(ipc_image_daynight, entry) == 8);
static_assert(offsetof(ipc_image_daynight, hasSche) == 400);
static_assert(offsetof(ipc_image_daynight, plan) == 404);
static_assert(offsetof(ipc_image_daynight, reserved) == 1084);

// The two-scene form (each field scene 0 first), at byte 8 of the record.
struct ipc_daynight_scenes {
    // Each field is a pair of values, so scene 1 of a field sits 4 bytes after scene 0.
    int32_t present[IPC_DAYNIGHT_SCENES];
    int32_t minShutter[IPC_DAYNIGHT_SCENES];
    int32_t maxShutter[IPC_DAYNIGHT_SCENES];
    int32_t limitGain[IPC_DAYNIGHT_SCENES];
    int32_t irCutInterval[IPC_DAYNIGHT_SCENES];
    int32_t irCutStatus[IPC_DAYNIGHT_SCENES];
    int32_t irLedStatus[IPC_DAYNIGHT_SCENES];
    int32_t colorMode[IPC_DAYNIGHT_SCENES];
};
// Eight pairs of 32-bit values make 64 bytes. Placed at byte 8 they end at 72, inside the entry
// area (8..400), so both forms fit the same 1088-byte record.
static_assert(sizeof(ipc_daynight_scenes) == 64);
static_assert(8 + offsetof(ipc_daynight_scenes, minShutter) == 16);
static_assert(8 + offsetof(ipc_daynight_scenes, colorMode) == 64);

struct ipc_area_rect {
    // Five 32-bit members: 20 bytes per rectangle.
    int32_t enable;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(ipc_area_rect) == 20);

// Request 3288.
struct ipc_image_area_set {
    int32_t channel[IPC_CHANNEL_LIST]; // packed from entry 0, 0 behind the count
    int32_t enable;
    int32_t count;
    ipc_area_rect area[IPC_IMAGE_AREAS];
};
// 256 bytes of channels, enable and count to 264, and 16 rectangles of 20 bytes: 584.
static_assert(sizeof(ipc_image_area_set) == 584);
static_assert(offsetof(ipc_image_area_set, enable) == 256);
static_assert(offsetof(ipc_image_area_set, count) == 260);
static_assert(offsetof(ipc_image_area_set, area) == 264);

// Reply 8271.
struct ipc_image_area {
    // reserved0, enable and 4 reserved bytes put sdkversion at 12.
    int32_t reserved0;
    int32_t enable;
    char reserved1[4];
    char sdkversion[32];
    ipc_area_rect area[IPC_IMAGE_AREAS];
};
// 12+32 = 44, plus 16 rectangles of 20 bytes = 364.
static_assert(sizeof(ipc_image_area) == 364);
static_assert(offsetof(ipc_image_area, enable) == 4);
static_assert(offsetof(ipc_image_area, sdkversion) == 12);
static_assert(offsetof(ipc_image_area, area) == 44);

// Request 3284.
struct ipc_image_area_delete {
    // Two 32-bit members naming the channel and the area.
    int32_t chan_id;
    int32_t area_id;
};
static_assert(sizeof(ipc_image_area_delete) == 8);

// Reply 6213.
struct ipc_watermark {
    // chnid, enable and 4 reserved bytes put the 32-byte text at 12.
    int32_t chnid;
    int32_t enable;
    char reserved[4];
    char watermark[32];
};
// 12+32 = 44.
static_assert(sizeof(ipc_watermark) == 44);
static_assert(offsetof(ipc_watermark, watermark) == 12);

// Request 1216.
struct ipc_watermark_set {
    // The same first 44 bytes as ipc_watermark, followed by the copy mask.
    int32_t chnid;
    int32_t enable;
    char reserved0[4];
    char watermark[32];
    char copy[65]; // chn_mask_text of the channels that get the watermark too
    char reserved1[3];
};
// 44+65 = 109, and 3 reserved bytes round the size to 112.
static_assert(sizeof(ipc_watermark_set) == 112);
static_assert(offsetof(ipc_watermark_set, watermark) == 12);
static_assert(offsetof(ipc_watermark_set, copy) == 44);
static_assert(offsetof(ipc_watermark_set, reserved1) == 109);

// Reply 6219.
struct ipc_lpr_night_mode {
    // Two 32-bit members: 8 bytes.
    int32_t chnid;
    int32_t nightMode;
};
static_assert(sizeof(ipc_lpr_night_mode) == 8);

// ---- image schedules and the exposure schedule ----

#define REQUEST_GET_IPC_IMAGE_SCHEDULE 3273
#define REQUEST_GET_IPC_EXPOSURE_SCHEDULE 3275
#define REQUEST_GET_IPC_IMAGE_SCHEDULE2 3277
#define REQUEST_SET_IPC_IMAGE_SCHEDULE 3281
#define REQUEST_SET_IPC_EXPOSURE_SCHEDULE 3282
#define REQUEST_SET_IPC_IMAGE_SCHEDULE2 3283

#define IPC_SCHEDULE_WEEK_DAYS 7
#define IPC_SCHEDULE_SET_PLANS 10

struct exposure_plan {
    char startTime[32];
    char endTime[32];
    int32_t actionType;
    int32_t exposureTime;
    int32_t gainLevel;
};
// 32+32 bytes of times, then three 32-bit members: 76.
static_assert(sizeof(exposure_plan) == 76);
static_assert(offsetof(exposure_plan, actionType) == 64);
static_assert(offsetof(exposure_plan, exposureTime) == 68);
static_assert(offsetof(exposure_plan, gainLevel) == 72);

struct exposure_day {
    // One day's plans, SCHEDULE_PLANS of them.
    exposure_plan plans[SCHEDULE_PLANS];
};
// 3648/76 = 48, so this check holds only while SCHEDULE_PLANS is 48.
static_assert(sizeof(exposure_day) == 3648);

struct exposure_schedule {
    exposure_day days[SCHEDULE_DAYS];
};
// 29184/3648 = 8, so this check holds only while SCHEDULE_DAYS is 8.
static_assert(sizeof(exposure_schedule) == 29184);

// Requests 3281 and 3283 (3282 with an exposure_schedule): only the first
// `ipc_schedule_sent<S>` bytes travel, the size of the matching get reply.
template <class S> struct ipc_schedule_set {
    // The 256-byte channel list comes first, so the schedule starts at 256.
    int32_t channel[IPC_CHANNEL_LIST]; // -1 past the list
    S sched;
};
// 26432-256 = 26176, the size of schedule.
static_assert(sizeof(ipc_schedule_set<schedule>) == 26432);
// 256+29184 = 29440.
static_assert(sizeof(ipc_schedule_set<exposure_schedule>) == 29440);
static_assert(offsetof(ipc_schedule_set<schedule>, sched) == 256);

// Replies 8273 and 8277 (8275 with an exposure_schedule).
template <class S> struct ipc_schedule_reply {
    // A 4-byte lead, so the schedule starts at 4.
    int32_t reserved;
    S sched;
};
// 4+26176 = 26180 and 4+29184 = 29188.
static_assert(sizeof(ipc_schedule_reply<schedule>) == 26180);
static_assert(sizeof(ipc_schedule_reply<exposure_schedule>) == 29188);
static_assert(offsetof(ipc_schedule_reply<schedule>, sched) == 4);

// ---- camera-side motion detection and auto tracking ----

#define REQUEST_GET_AUTO_TRACKING 3294
#define REQUEST_GET_IPC_MOTION 3358
#define REQUEST_SET_IPC_MOTION 3366
#define REQUEST_SET_AUTO_TRACKING 3375

#define IPC_AREA_TEXT 300

// Reply 8358.
struct ipc_motion {
    // Six 32-bit members fill 0..23, so the 300-byte map starts at 24.
    int32_t chnid;
    int32_t enable;
    int32_t sensitivity;
    int32_t minsize;
    int32_t mintime;
    int32_t adaptability;
    char map_mask[IPC_AREA_TEXT];
    schedule effective; // camera-side form
    int32_t isNtPlatform;
};
// 24+300 = 324, the 26176-byte schedule reaches 26500, and isNtPlatform ends it at 26504.
static_assert(sizeof(ipc_motion) == 26504);
static_assert(offsetof(ipc_motion, map_mask) == 24);
static_assert(offsetof(ipc_motion, effective) == 324);
static_assert(offsetof(ipc_motion, isNtPlatform) == 26500);

// Request 3366: the target channels, then the reply layout.
struct ipc_motion_set {
    // The 64-bit mask puts the motion record at 8, so every member of ipc_motion shifts by 8.
    uint64_t chnMask;
    ipc_motion motion; // isNtPlatform stays 0
};
// 8+26504 = 26512, and effective lands at 8+324 = 332.
static_assert(sizeof(ipc_motion_set) == 26512);
static_assert(offsetof(ipc_motion_set, motion) + offsetof(ipc_motion, effective) == 332);

// Reply 8294.
struct ipc_auto_tracking {
    // Eight 32-bit members fill 0..31, so the schedule starts at 32.
    int32_t chnid;
    int32_t enable;
    int32_t show;
    int32_t sensitivity;
    int32_t time;
    int32_t manual_tracking;
    int32_t zoom_mode;
    int32_t zoom_number;
    schedule sched; // recorder-side form
    char area[IPC_AREA_TEXT];
    int32_t humanVehicleSupport;
    int32_t trackingObject;
    int32_t reportMotion; // the reply shows its first byte
};
// 32+26176 = 26208, the area text reaches 26508, and three 32-bit members end at 26520.
static_assert(sizeof(ipc_auto_tracking) == 26520);
static_assert(offsetof(ipc_auto_tracking, sched) == 32);
static_assert(offsetof(ipc_auto_tracking, area) == 26208);
static_assert(offsetof(ipc_auto_tracking, humanVehicleSupport) == 26508);
static_assert(offsetof(ipc_auto_tracking, trackingObject) == 26512);
static_assert(offsetof(ipc_auto_tracking, reportMotion) == 26516);

// Request 3375.
struct ipc_auto_tracking_set {
    // The 64-bit mask moves the tracking record to byte 8.
    uint64_t chnMask;
    ipc_auto_tracking tracking;
};
// 8+26520 = 26528, and the area lands at 8+26208 = 26216.
static_assert(sizeof(ipc_auto_tracking_set) == 26528);
static_assert(offsetof(ipc_auto_tracking_set, tracking) + offsetof(ipc_auto_tracking, area) == 26216);

// ---- audio ----

#define REQUEST_GET_IPC_AUDIO_INFO 3371
#define REQUEST_SET_IPC_AUDIO_INFO 3372

#define IPC_AUDIO_ENCODINGS 9
#define IPC_AUDIO_SAMPLE_RATES 9
#define IPC_AUDIO_BITRATES 16

// A value, a count and 16 bitrates: 4+4+64 = 72.
struct ipc_audio_sample_rate {
    int32_t sampleRateValue;
    int32_t count;
    int32_t bitrate[IPC_AUDIO_BITRATES];
};
// 2*4 + 16*4 = 72.
static_assert(sizeof(ipc_audio_sample_rate) == 72);

// A value, a count and nine sample rates of 72 bytes.
struct ipc_audio_encoding {
    int32_t encodeValue;
    int32_t count;
    ipc_audio_sample_rate rate[IPC_AUDIO_SAMPLE_RATES];
};
// 8 + 9*72 = 656.
static_assert(sizeof(ipc_audio_encoding) == 656);

// Eleven 32-bit members: 44 bytes, shared by the reply and the set request.
struct ipc_audio_config {
    int32_t chnid;
    int32_t audioEnable;
    int32_t audioMode;
    int32_t denoise;
    int32_t encoding;
    int32_t sampleRate;
    int32_t inputGain;
    int32_t inputMode;
    int32_t audioGainControl;
    int32_t outputVolume;
    int32_t audioBitrate;
};
static_assert(sizeof(ipc_audio_config) == 44);

// Reply 8371.
struct ipc_audio_info {
    // Five 32-bit members fill 0..19, so the options start at 20.
    int32_t res;
    int32_t support;
    int32_t supportMode;
    int32_t supportInputMode;
    int32_t count;
    ipc_audio_encoding option[IPC_AUDIO_ENCODINGS];
    ipc_audio_config config;
};
// 20 + 9*656 = 5924 for the options, plus the 44-byte config: 5968.
static_assert(sizeof(ipc_audio_info) == 5968);
static_assert(offsetof(ipc_audio_info, option) == 20);
static_assert(offsetof(ipc_audio_info, config) == 5924);

// Request 3372.
struct ipc_audio_set {
    // The 64-bit mask, then the config at 8.
    uint64_t chnMask;
    ipc_audio_config config;
    char reserved[4];
};
// 8+44 = 52, and 4 reserved bytes round the size to 56, a multiple of the mask's 8.
static_assert(sizeof(ipc_audio_set) == 56);
static_assert(offsetof(ipc_audio_set, config) == 8);
static_assert(offsetof(ipc_audio_set, reserved) == 52);

// ---- recording calendar ----

#define REQUEST_GET_RECORD_CALENDAR 3493
#define CALENDAR_DAYS 31

// Request 3493.
struct record_calendar_request {
    // Three 32-bit members put the mask text at 12.
    int32_t stream; // 1 the sub stream, 0 the main stream
    int32_t year;
    int32_t month; // 1..12
    char chn_mask_text[65];
    char reserved[3];
};
// 12+65 = 77, and 3 reserved bytes round the size to 80.
static_assert(sizeof(record_calendar_request) == 80);
static_assert(offsetof(record_calendar_request, chn_mask_text) == 12);
static_assert(offsetof(record_calendar_request, reserved) == 77);

// Reply 8493: non-zero for the days with recordings.
struct record_calendar_reply {
    // A 4-byte lead, then one value for each of up to 31 days.
    int32_t reserved;
    int32_t days[CALENDAR_DAYS];
    int32_t tail; // not read
};
// 4 + 31*4 + 4 = 132.
static_assert(sizeof(record_calendar_reply) == 132);

// Reply 8100: '0'/'1' per day.
struct record_calendar_text_reply {
    // One character per day instead of a 32-bit value.
    int32_t reserved;
    char days[CALENDAR_DAYS];
    char pad;
};
// 4+31+1 = 36.
static_assert(sizeof(record_calendar_text_reply) == 36);

// ---- face detection ----

#define REQUEST_SET_FACE_CONFIG 3381
#define REQUEST_FACE_EVENT_CHANGED 3383
#define FACE_SHIELDS 4
#define FACE_CAPTURE_MODES 3

// A 32-bit enable, then three 64-byte texts.
struct face_shield {
    int32_t enable;
    char reserved[64];
    char polygonX[64];
    char polygonY[64];
};
// 4+3*64 = 196.
static_assert(sizeof(face_shield) == 196);

// Request 3381.
struct ipc_face_config {
    // The leading zero and chnId take 8 bytes, and 132 reserved bytes put enable at 140.
    int32_t zero;
    int32_t chnId;
    char reserved0[132];
    int32_t enable;
    int32_t width;
    int32_t height;
    int32_t minPixel;
    int32_t captureMode;
    int32_t captureQuality[FACE_CAPTURE_MODES];
    int32_t snapshotType;
    int32_t snapshotInterval;
    int32_t snapshotBackground;
    int32_t poseYaw;
    int32_t poseRoll;
    int32_t posePitch;
    int32_t blurLimit;
    char reserved1[80];
    char detection_polygonX[64];
    char detection_polygonY[64];
    int32_t uploadEnable;
    int32_t uploadFileType;
    int32_t nasEnable;
    int32_t nasFileType;
    int32_t emailEnable;
    int32_t emailFileType;
    int32_t httpEnable;
    int32_t httpNotifyInterval;
    char httpUrl[128];
    char httpUser[64];
    char httpPassword[64];
    int32_t snapshot[FACE_CAPTURE_MODES];
    int32_t recordSeconds;
    int32_t prerecordSeconds;
    int32_t postEnable;
    int32_t postType;
    char reserved2[80];
    face_shield shield[FACE_SHIELDS];
    int32_t attributeEnable;
    int32_t attributeType;
    int32_t mosaicEnable;
    int32_t mosaicModeStatus;
    int32_t mutuallyExclusive;
    char reserved3[12];
};
// The shield array at 804 plus 4 shields of 196 bytes reaches 1588; five 32-bit members and 12
// reserved bytes end at 1620.
static_assert(sizeof(ipc_face_config) == 1620);
static_assert(offsetof(ipc_face_config, enable) == 140);
static_assert(offsetof(ipc_face_config, captureQuality) == 160);
static_assert(offsetof(ipc_face_config, blurLimit) == 196);
static_assert(offsetof(ipc_face_config, detection_polygonX) == 280);
static_assert(offsetof(ipc_face_config, uploadEnable) == 408);
static_assert(offsetof(ipc_face_config, httpUrl) == 440);
static_assert(offsetof(ipc_face_config, httpPassword) == 632);
static_assert(offsetof(ipc_face_config, snapshot) == 696);
static_assert(offsetof(ipc_face_config, postType) == 720);
static_assert(offsetof(ipc_face_config, shield) == 804);
static_assert(offsetof(ipc_face_config, attributeEnable) == 1588);
static_assert(offsetof(ipc_face_config, mutuallyExclusive) == 1604);

// ---- people counting ----

#define REQUEST_PEOPLECNT_SETTINGS_CHANGED 2290
// The database and live-view resets carry a single 4-byte group id, as ask_group sends it; 2290
// carries a 4-byte zero.
#define REQUEST_PEOPLECNT_DB_RESET 2291
#define REQUEST_PEOPLECNT_LIVEVIEW_RESET 2292
// This code carries two 32-bit values, the group and -1.
#define REQUEST_PEOPLECNT_ACTION_CHANGED 2293
// The backup change is sent with no payload.
#define REQUEST_REPORT_AUTO_BACKUP_CHANGED 1423

// ---- POS terminals ----

#define REQUEST_POS_CHANGED 1421

// The alarm module's own records: the disarming settings, the camera
// alarm-input event record, and the records exchanged with the core service.
#pragma once
#include "shared_records.h"

#include <cstddef>
#include <cstdint>

#define REQUEST_UPDATE_ALARM_IN 1404
#define REQUEST_UPDATE_ALARM_OUT 1405
#define REQUEST_SET_ALARM_OUT_STATE 1409
#define REQUEST_UPDATE_ALARM_INS 1415
#define REQUEST_UPDATE_CHN_ALARM_IN 1417
#define REQUEST_UPDATE_CHN_ALARM_OUT 1418
#define REQUEST_GET_IPC_ALARM_OUT 3296
#define REQUEST_GET_IPC_ALARM_IN 3298
#define REQUEST_SET_IPC_ALARM_OUT 3324
#define REQUEST_SET_IPC_ALARM_IN 3325
#define REQUEST_SET_IPC_ALARM_OUT_STATE 3352

#define ALARM_LOG_SUB_TYPE 204
#define ALARM_IN_LOG_PARAMETER 910
#define ALARM_OUT_LOG_PARAMETER 911

// The recorder's disarming settings: one record, kept with alarm input 0.
struct disarming {
    char reserved0[4];
    int32_t linkageAction;
    int32_t disarmActionMask;
    char reserved1[4];
};
static_assert(sizeof(disarming) == 16);
static_assert(offsetof(disarming, linkageAction) == 4);
static_assert(offsetof(disarming, disarmActionMask) == 8);

// The actions of one camera alarm input, keyed (channel, input index): the
// smart-event layout (its enable word is set to 2 when "interval" is saved).
using alarm_chnIn_event = smart_event;
static_assert(sizeof(alarm_chnIn_event) == 328);

// Reply 8298 (and the payload of request 3298): a camera's alarm inputs.
struct ipc_alarm_in_status {
    int32_t chnid;
    int32_t alarmEnable[CAMERA_ALARM_INS];
    int32_t alarmType[CAMERA_ALARM_INS];
    int32_t alarmStatus[CAMERA_ALARM_INS];
    int32_t alarmCnt; // the camera's number of inputs
};
static_assert(sizeof(ipc_alarm_in_status) == 56);
static_assert(offsetof(ipc_alarm_in_status, alarmEnable) == 4);
static_assert(offsetof(ipc_alarm_in_status, alarmType) == 20);
static_assert(offsetof(ipc_alarm_in_status, alarmStatus) == 36);
static_assert(offsetof(ipc_alarm_in_status, alarmCnt) == 52);

struct ipc_alarm_in_entry {
    char reserved[4];
    int32_t alarmEnable;
    int32_t index;
    int32_t alarmType;
};
static_assert(sizeof(ipc_alarm_in_entry) == 16);
static_assert(offsetof(ipc_alarm_in_entry, alarmEnable) == 4);
static_assert(offsetof(ipc_alarm_in_entry, index) == 8);
static_assert(offsetof(ipc_alarm_in_entry, alarmType) == 12);

// Request 3325: the cameras' input switches and types.
struct ipc_alarm_in_set {
    ipc_alarm_in_entry entry[CAMERA_ALARM_INS];
    int32_t alarmCnt;
    char reserved[4];
    uint64_t chn_mask; // the channel and the channels copied to
};
static_assert(sizeof(ipc_alarm_in_set) == 80);
static_assert(offsetof(ipc_alarm_in_set, alarmCnt) == 64);
static_assert(offsetof(ipc_alarm_in_set, chn_mask) == 72);

// Reply 8296: a camera's alarm outputs.
struct ipc_alarm_out_status {
    int32_t chnid;
    int32_t alarmType[CAMERA_ALARM_OUTS];
    int32_t alarmStatus[CAMERA_ALARM_OUTS];
    int32_t alarmCnt; // the camera's number of outputs
};
static_assert(sizeof(ipc_alarm_out_status) == 24);
static_assert(offsetof(ipc_alarm_out_status, alarmType) == 4);
static_assert(offsetof(ipc_alarm_out_status, alarmStatus) == 12);
static_assert(offsetof(ipc_alarm_out_status, alarmCnt) == 20);

struct ipc_alarm_out_entry {
    char reserved[4];
    int32_t index;
    int32_t alarmType;
};
static_assert(sizeof(ipc_alarm_out_entry) == 12);
static_assert(offsetof(ipc_alarm_out_entry, index) == 4);
static_assert(offsetof(ipc_alarm_out_entry, alarmType) == 8);

// Request 3324: the cameras' output types.
struct ipc_alarm_out_set {
    ipc_alarm_out_entry entry[CAMERA_ALARM_OUTS];
    int32_t alarmCnt;
    char reserved[4];
    uint64_t chn_mask;
};
static_assert(sizeof(ipc_alarm_out_set) == 40);
static_assert(offsetof(ipc_alarm_out_set, alarmCnt) == 24);
static_assert(offsetof(ipc_alarm_out_set, chn_mask) == 32);

// Request 3352: switch one camera output by hand.
struct ipc_alarm_out_state {
    int32_t chnid;
    int32_t alarmId;
    int32_t state;
};
static_assert(sizeof(ipc_alarm_out_state) == 12);
static_assert(offsetof(ipc_alarm_out_state, alarmId) == 4);
static_assert(offsetof(ipc_alarm_out_state, state) == 8);

// Request 1409: switch one recorder output by hand.
struct alarm_out_state {
    int32_t id;
    int32_t state;
};
static_assert(sizeof(alarm_out_state) == 8);
static_assert(offsetof(alarm_out_state, state) == 4);

// Camera-side motion records sent to the core service (zero-filled, then set).
#pragma once
#include <cstddef>
#include <cstdint>

#define REQUEST_SET_MOTION 1403
#define REQUEST_SET_MOTION_BATCH 1410
#define REQUEST_SET_IPC_MOTION_MAP 3207
#define REQUEST_SET_IPC_MOTION_SCHEDULE 3209
#define REQUEST_SET_IPC_MOTION_SWITCH 3212
#define REQUEST_SET_IPC_MOTION_BATCH 3251
#define REQUEST_SET_IPC_MOTION_SCHEDULE_BATCH 3252

#define MOTION_LOG_SUB_TYPE 204
#define MOTION_LOG_PARAMETER 909

struct ipc_motion_batch {
    char motionTable[300];
    int32_t sensitivity;
    int32_t chnid;
    int32_t enableMS;
    int32_t targets[64];
    int32_t count;
};
static_assert(sizeof(ipc_motion_batch) == 572);
static_assert(offsetof(ipc_motion_batch, sensitivity) == 300);
static_assert(offsetof(ipc_motion_batch, chnid) == 304);
static_assert(offsetof(ipc_motion_batch, enableMS) == 308);
static_assert(offsetof(ipc_motion_batch, targets) == 312);
static_assert(offsetof(ipc_motion_batch, count) == 568);

struct ipc_motion_schedule_switch {
    int32_t chnid;
    int32_t enable;
    int32_t targets[64];
    int32_t count;
};
static_assert(sizeof(ipc_motion_schedule_switch) == 268);
static_assert(offsetof(ipc_motion_schedule_switch, targets) == 8);
static_assert(offsetof(ipc_motion_schedule_switch, count) == 264);

struct ipc_motion_segment {
    int32_t start_hour, start_minute, end_hour, end_minute;
};

struct ipc_motion_day {
    char reserved[64];
    int32_t day;
    int32_t enable;
    ipc_motion_segment segments[4];
};
static_assert(sizeof(ipc_motion_day) == 136);
static_assert(offsetof(ipc_motion_day, day) == 64);
static_assert(offsetof(ipc_motion_day, segments) == 72);

struct ipc_motion_schedule {
    int32_t chnid;
    ipc_motion_day days[7];
    int32_t targets[64];
    int32_t count;
};
static_assert(sizeof(ipc_motion_schedule) == 1216);
static_assert(offsetof(ipc_motion_schedule, days) == 4);
static_assert(offsetof(ipc_motion_schedule, targets) == 956);
static_assert(offsetof(ipc_motion_schedule, count) == 1212);

struct ipc_motion_map {
    int32_t enable;
    char motionTable[300];
    int32_t sensitivity;
    int32_t chnid;
    char reserved[20];
};
static_assert(sizeof(ipc_motion_map) == 332);
static_assert(offsetof(ipc_motion_map, motionTable) == 4);
static_assert(offsetof(ipc_motion_map, sensitivity) == 304);
static_assert(offsetof(ipc_motion_map, chnid) == 308);

// Every day on, four segments 00:00-24:00. Nothing for a null record.
void set_ipc_motion_schedule_full_day(ipc_motion_schedule *s);

struct json_object;
struct schedule;
// Fills `s` from the positional form under `key` (8 days of 12 [start, end,
// action]); the record is cleared first, so an absent key, short arrays or
// missing positions read as empty plans. Nothing when an argument is null.
void parse_schedule_by_key(json_object *object, const char *key, schedule *s);

// Records of the video module's snapshot and exception settings and the
// notices of the schedule, snapshot and exception routes.
#pragma once
#include "shared_records.h"

#include <cstddef>
#include <cstdint>

#define REQUEST_SET_SNAPSHOT_PARAMS 1311   // snapshot_chn_list
#define REQUEST_SET_SNAPSHOT_SCHEDULE 1312 // snapshot_chn_list
#define REQUEST_SNAPSHOT_SWITCH 1313       // snapshot_switch
#define REQUEST_SET_VIDEOLOSS 1402         // channel
#define REQUEST_SET_ALARMIN 1404           // input
#define REQUEST_SET_VIDEOLOSS_BATCH 1414   // chn_mask
#define REQUEST_SET_ALARMIN_BATCH 1415     // chn_mask
#define REQUEST_SET_EXCEPTION 2104         // no payload
#define REQUEST_SET_EXCEPTION_HTTP 3394    // no payload

#define VIDEOLOSS_LOG_PARAMETER 908
#define ALARMIN_LOG_PARAMETER 910
#define EVENT_LOG_SUB_TYPE 204

// PTZ action table types of the event sources these routes edit.
#define PTZ_EVENT_ALARMIN 0
#define PTZ_EVENT_VIDEOLOSS 2
#define PTZ_EVENT_PEOPLECNT 20

// A channel's snapshot schedule: the week schedule and one word the routes
// never show (stored as 0).
struct snapshot_schedule {
    schedule sche;
    int32_t reserved;
};
static_assert(sizeof(snapshot_schedule) == 26180);
static_assert(offsetof(snapshot_schedule, reserved) == 26176);

// The snapshot settings of one channel.
struct snapshot {
    int32_t reserved0;
    int32_t reserved1;
    int32_t quality;
    int32_t interval;
    int32_t interval_unit;
    int32_t reserved2;
    int32_t reserved3;
    int32_t expiration_date;
    int32_t resolution;
};
static_assert(sizeof(snapshot) == 36);
static_assert(offsetof(snapshot, quality) == 8);
static_assert(offsetof(snapshot, interval) == 12);
static_assert(offsetof(snapshot, interval_unit) == 16);
static_assert(offsetof(snapshot, expiration_date) == 28);
static_assert(offsetof(snapshot, resolution) == 32);

// Channels in list order (entries past `count` are 0): notices 1311, 1312.
struct snapshot_chn_list {
    int32_t chn[MAX_CHANNELS];
    int32_t count;
};
static_assert(sizeof(snapshot_chn_list) == 260);
static_assert(offsetof(snapshot_chn_list, count) == 256);

// Notice 1313: start (1) or stop (0) snapshots on the flagged channels.
struct snapshot_switch {
    int32_t start;
    int32_t chn[MAX_CHANNELS];
};
static_assert(sizeof(snapshot_switch) == 260);
static_assert(offsetof(snapshot_switch, chn) == 4);

#define EXCEPTION_ENTRIES 12
#define EXCEPTION_KINDS 14
#define EXCEPTION_HTTP_TABLE "except_http_notification_params"

// The exception settings.
struct trigger_alarms {
    int32_t exception[EXCEPTION_ENTRIES];
    int32_t recordFailedMailInterval;
};
static_assert(sizeof(trigger_alarms) == 52);
static_assert(offsetof(trigger_alarms, recordFailedMailInterval) == 48);

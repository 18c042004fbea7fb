// Settings-store records shared by several modules. Fixed layouts: every
// documented size and offset is checked below.
#pragma once
#include <cstddef>
#include <cstdint>

#define MAX_CHANNELS 64
#define SCHEDULE_DAYS 8
#define SCHEDULE_PLANS 48
#define EVENT_ENTRIES 64 // white-light and PTZ action entries per event channel

struct schedule_plan {
    char startTime[32];
    char endTime[32];
    int32_t actionType;
};
static_assert(sizeof(schedule_plan) == 68);
static_assert(offsetof(schedule_plan, endTime) == 32);
static_assert(offsetof(schedule_plan, actionType) == 64);

struct schedule_day {
    schedule_plan plans[SCHEDULE_PLANS];
    int32_t wholedayEnable;
    int32_t wholedayActionType;
};
static_assert(sizeof(schedule_day) == 3272);
static_assert(offsetof(schedule_day, wholedayEnable) == 3264);
static_assert(offsetof(schedule_day, wholedayActionType) == 3268);

struct schedule {
    schedule_day days[SCHEDULE_DAYS];
};
static_assert(sizeof(schedule) == 26176);

// The argument by which the store finds a per-channel table whose name
// varies by event.
struct event_table_ref {
    int32_t id;
    char name[64];
};
static_assert(sizeof(event_table_ref) == 68);
static_assert(offsetof(event_table_ref, name) == 4);

struct event_chn_alarmout {
    int32_t id;
    int32_t index;
    char value[65];
    char reserved[3];
};
static_assert(sizeof(event_chn_alarmout) == 76);
static_assert(offsetof(event_chn_alarmout, index) == 4);
static_assert(offsetof(event_chn_alarmout, value) == 8);

struct whiteled_params {
    int32_t id;
    int32_t chnid;
    int32_t mode;
    int32_t time;
};
static_assert(sizeof(whiteled_params) == 16);
static_assert(offsetof(whiteled_params, chnid) == 4);
static_assert(offsetof(whiteled_params, mode) == 8);
static_assert(offsetof(whiteled_params, time) == 12);
static_assert(sizeof(whiteled_params[MAX_CHANNELS][EVENT_ENTRIES]) == 65536);

struct http_notification_params {
    int32_t chnId;
    char url[513];
    char username[97];
    char password[65];
    char reserved[1];
};
static_assert(sizeof(http_notification_params) == 680);
static_assert(offsetof(http_notification_params, url) == 4);
static_assert(offsetof(http_notification_params, username) == 517);
static_assert(offsetof(http_notification_params, password) == 614);

struct ptz_params {
    int32_t id;
    int32_t acto_ptz_channel;
    int32_t reserved;
    int32_t acto_ptz_type;
    int32_t acto_ptz_preset;
    int32_t acto_ptz_patrol;
    int32_t acto_ptz_pattern;
};
static_assert(sizeof(ptz_params) == 28);
static_assert(offsetof(ptz_params, acto_ptz_channel) == 4);
static_assert(offsetof(ptz_params, acto_ptz_type) == 12);
static_assert(offsetof(ptz_params, acto_ptz_preset) == 16);
static_assert(offsetof(ptz_params, acto_ptz_patrol) == 20);
static_assert(offsetof(ptz_params, acto_ptz_pattern) == 24);
static_assert(sizeof(ptz_params[EVENT_ENTRIES]) == 1792);

#define ALARM_AUDIO_FILES 10

// One alarm sound slot (0..9); `name` is the display name in URL-safe Base64.
struct audio_file {
    int32_t id;
    int32_t enable;
    char name[128];
};
static_assert(sizeof(audio_file) == 136);
static_assert(offsetof(audio_file, enable) == 4);
static_assert(offsetof(audio_file, name) == 8);

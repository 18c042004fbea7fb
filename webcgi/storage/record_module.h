// The record module: recording settings of the 64 channels (schedules,
// modes, parameters) and the holiday list. Its records: the store's rows and
// the core-service records its routes send and receive.
#pragma once
#include "shared_records.h"

#include <cstddef>
#include <cstdint>

#define HOLIDAY_ROWS 32
#define RECORD_MODE_MAX 2
#define RECORD_STREAM_MAX 2

// The store's record schedule of one channel; `reserved` travels as 0.
struct record_schedule {
    schedule sched;
    int32_t reserved;
};
static_assert(sizeof(record_schedule) == 26180);
static_assert(offsetof(record_schedule, reserved) == 26176);

#define HOLIDAY_NAME_SIZE 256

struct holiday {
    int32_t id;
    char name[HOLIDAY_NAME_SIZE];
    int32_t enable;
    int32_t type;
    int32_t startYear;
    int32_t startMon;
    int32_t startMDay;
    int32_t startMWeek;
    int32_t startWDay;
    int32_t endYear;
    int32_t endMon;
    int32_t endMDay;
    int32_t endMWeek;
    int32_t endWDay;
};
static_assert(sizeof(holiday) == 308);
static_assert(offsetof(holiday, name) == 4);
static_assert(offsetof(holiday, enable) == 260);
static_assert(offsetof(holiday, type) == 264);
static_assert(offsetof(holiday, startYear) == 268);
static_assert(offsetof(holiday, startWDay) == 284);
static_assert(offsetof(holiday, endYear) == 288);
static_assert(offsetof(holiday, endWDay) == 304);

// Core-service requests and replies.
#define REQUEST_SET_RECORD_SCHEDULE 1411
#define REQUEST_SET_RECORD_PLAN_MODE 1413
#define REQUEST_SET_RECORD_MODE 1407
#define REQUEST_SET_HOLIDAY 1401
#define REQUEST_SET_RECORD_PARAM 1310
#define REQUEST_SET_CAMERA_ANR 2285
#define REQUEST_GET_ANR_SUPPORT 2286
#define REQUEST_GET_RECORD_STREAM 3218

#define LOG_SUB_RECORD 204
#define LOG_PARAM_RECORD_SCHEDULE 907
#define LOG_PARAM_RECORD_MODE 905
#define LOG_PARAM_HOLIDAY 920
#define LOG_PARAM_RECORD_PARAM 906

struct record_chn_list {
    int32_t channel[RECORD_ROWS];
    int32_t count;
};
static_assert(sizeof(record_chn_list) == 260);
static_assert(offsetof(record_chn_list, count) == 256);

struct anr_change_list {
    int32_t channel[RECORD_ROWS];
    int32_t count;
    int32_t anr;
};
static_assert(sizeof(anr_change_list) == 264);
static_assert(offsetof(anr_change_list, count) == 256);
static_assert(offsetof(anr_change_list, anr) == 260);

struct anr_change_result {
    int32_t channel[RECORD_ROWS];
    int32_t result[RECORD_ROWS];
    int32_t count;
    int32_t anr;
};
static_assert(sizeof(anr_change_result) == 520);
static_assert(offsetof(anr_change_result, result) == 256);
static_assert(offsetof(anr_change_result, count) == 512);
static_assert(offsetof(anr_change_result, anr) == 516);

struct anr_support {
    int32_t channel;
    int32_t support;
};
static_assert(sizeof(anr_support) == 8);

struct record_stream_info {
    int32_t primary[RECORD_ROWS];
    int32_t secondary[RECORD_ROWS];
    int32_t size;
};
static_assert(sizeof(record_stream_info) == 516);
static_assert(offsetof(record_stream_info, secondary) == 256);
static_assert(offsetof(record_stream_info, size) == 512);

// The record schedule in the store: read one channel's (zero-filled when
// not stored), write one schedule to every channel of the mask. 0 or -1.
int read_record_schedule(const char *db, record_schedule *rs, int channel);
[[nodiscard]] int copy_record_schedules(const char *db, const record_schedule *rs, uint64_t chn_mask);

// Route handlers.
int on_get_holiday_info(const char *body);
int on_set_holiday_info(const char *body);
int on_get_record_info(const char *body);
int on_set_record_info(const char *body);
int on_get_record_mode_info(const char *body);
int on_set_record_mode_info(const char *body);
int on_get_record_param_info(const char *body);
int on_set_record_param_info(const char *body);
int on_get_anr_support(const char *body);
int on_get_record_stream_info(const char *body);

// Reply builders: (whole records received, data).
int on_set_record_param_info_cb(int count, const void *data);
int on_get_anr_support_cb(int count, const void *data);
int on_get_record_stream_info_cb(int count, const void *data);

struct json_object;
int check_record_info(json_object *json);
int check_record_mode_info(json_object *json);
int check_holiday_info(json_object *json);
int check_record_param_info(json_object *json);

// The reply dispatcher of every request the record handlers send.
struct ipc_msg_header;
void on_record_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Module helpers.
// The channel a body carries as a bare decimal number: 0, or -1 when the
// body is missing, holds anything else or the channel is outside 0..63.
int record_body_channel(const char *body, int *channel);
// All 64 rows, keys preset, so a row the store lacks reads as its own
// channel; the number of rows read.
int record_read_all(record (&records)[RECORD_ROWS]);
// Notice to the core service, sent without waiting.
void record_notify(int request_code, const void *payload, int size);
// Operation-log entry of sub type 204 with `parameter` and channel field `chan_no`.
void record_send_log(int parameter, int chan_no);

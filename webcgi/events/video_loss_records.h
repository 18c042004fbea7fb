// The video-loss record of one channel, stored by the settings store (table
// "video_loss", key column "id"); video_store.h declares its store calls.
#pragma once
#include <cstddef>
#include <cstdint>

struct video_lost {
    int32_t id;             // channel 0..63, "camId" / "chnid"
    int32_t enable;         // audible switch 0..2
    int32_t triAlarms;      // recorder alarm outputs, as the page sends them
    int32_t interval;
    int32_t email_enable;   // e-mail action switch
    int32_t email_interval;
    char triChnAlarms[2][65]; // cameras whose alarm output 0 / 1 is triggered
    char reserved[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t audioId;
    int32_t http_notification_interval;
};
static_assert(sizeof(video_lost) == 180);
static_assert(offsetof(video_lost, enable) == 4);
static_assert(offsetof(video_lost, triAlarms) == 8);
static_assert(offsetof(video_lost, interval) == 12);
static_assert(offsetof(video_lost, email_enable) == 16);
static_assert(offsetof(video_lost, email_interval) == 20);
static_assert(offsetof(video_lost, triChnAlarms) == 24);
static_assert(offsetof(video_lost, triChnAlarms) + 65 == 89);
static_assert(offsetof(video_lost, reserved) == 154);
static_assert(offsetof(video_lost, ptz_interval) == 160);
static_assert(offsetof(video_lost, alarmout_interval) == 164);
static_assert(offsetof(video_lost, white_interval) == 168);
static_assert(offsetof(video_lost, audioId) == 172);
static_assert(offsetof(video_lost, http_notification_interval) == 176);

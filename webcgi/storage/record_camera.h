// The fields of a channel's camera record that the record parameters read.
#pragma once
#include <cstdint>

struct record_camera {
    int32_t enable;
    int32_t protocol; // 1: attached by RTSP address
    int32_t record_stream;
    int32_t poechannel;
    int32_t anr;
};

// A camera that is not stored reads as all zero.
void record_read_camera(int channel, record_camera &cam);
void record_read_cameras(record_camera (&cams)[64]);
// Sets the camera's "anr" or "record_stream" to `value` on every channel of the mask.
void record_copy_camera_column(const char *column, int value, uint64_t chn_mask);

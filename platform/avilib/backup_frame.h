// The frame header of a recording download as the core service sends it:
// the download writer, the AVI writer, coresvc and the tests share it.
// Little-endian; bytes not named here are 0 and passed on unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#define BACKUP_FRAME_VIDEO 1
#define BACKUP_FRAME_AUDIO 2
#define BACKUP_CODEC_H264 1 // video
#define BACKUP_CODEC_H265 2
#define BACKUP_CODEC_ALAW 1 // audio: G.711, 8000 Hz mono
#define BACKUP_CODEC_ULAW 2

struct backup_frame {
    int32_t kind;        // BACKUP_FRAME_VIDEO or BACKUP_FRAME_AUDIO
    int32_t codec;       // BACKUP_CODEC_*
    int32_t key_frame;   // 1: a decoder can start here (video)
    int32_t channel;
    int64_t pts_us;      // time stamp in microseconds
    uint16_t width;      // video
    uint16_t height;
    int32_t fps;         // video frames per second
    int32_t audio_codec; // on video frames: the recording's audio codec, 0 = none
    int32_t reserved0;
    int32_t size;        // bytes of frame data that follow the header
    char reserved1[28];
    uint32_t data_ref;   // the core service's reference to the data, passed through
    char reserved2[12];
};
static_assert(sizeof(backup_frame) == 88);
static_assert(offsetof(backup_frame, codec) == 4);
static_assert(offsetof(backup_frame, key_frame) == 8);
static_assert(offsetof(backup_frame, channel) == 12);
static_assert(offsetof(backup_frame, pts_us) == 16);
static_assert(offsetof(backup_frame, width) == 24);
static_assert(offsetof(backup_frame, height) == 26);
static_assert(offsetof(backup_frame, fps) == 28);
static_assert(offsetof(backup_frame, audio_codec) == 32);
static_assert(offsetof(backup_frame, size) == 40);
static_assert(offsetof(backup_frame, data_ref) == 72);

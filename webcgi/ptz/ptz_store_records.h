// The PTZ module's settings-store records: the serial port of a channel, the
// PTZ speeds of a camera and the eight tours of a channel; ptz_store.h
// declares their store calls.
#pragma once
#include <cstddef>
#include <cstdint>

#define PTZ_TOURS 8
#define PTZ_TOUR_POINTS 48

// One row per channel, keyed by `channel`.
struct ptz_port {
    int32_t channel;
    int32_t baudRate;
    int32_t dataBits;
    int32_t stopBits;
    int32_t parityType;
    int32_t protocol;
    int32_t address;
    char reserved[4];
    int32_t connectType;
};
static_assert(sizeof(ptz_port) == 36);
static_assert(offsetof(ptz_port, channel) == 0);
static_assert(offsetof(ptz_port, baudRate) == 4);
static_assert(offsetof(ptz_port, dataBits) == 8);
static_assert(offsetof(ptz_port, stopBits) == 12);
static_assert(offsetof(ptz_port, parityType) == 16);
static_assert(offsetof(ptz_port, protocol) == 20);
static_assert(offsetof(ptz_port, address) == 24);
static_assert(offsetof(ptz_port, reserved) == 28);
static_assert(offsetof(ptz_port, connectType) == 32);

// One row per camera, keyed by `camera`.
struct ptz_speed {
    int32_t camera;
    int32_t pan_speed;
    int32_t tilt_speed;
    int32_t zoom_speed;
    int32_t focus_speed;
};
static_assert(sizeof(ptz_speed) == 20);
static_assert(offsetof(ptz_speed, camera) == 0);
static_assert(offsetof(ptz_speed, pan_speed) == 4);
static_assert(offsetof(ptz_speed, tilt_speed) == 8);
static_assert(offsetof(ptz_speed, zoom_speed) == 12);
static_assert(offsetof(ptz_speed, focus_speed) == 16);

// One point of a tour: the preset to go to, how long to stay, how fast.
struct ptz_tour_point {
    int32_t preset;
    int32_t time;
    int32_t speed;
};
static_assert(sizeof(ptz_tour_point) == 12);
static_assert(offsetof(ptz_tour_point, preset) == 0);
static_assert(offsetof(ptz_tour_point, time) == 4);
static_assert(offsetof(ptz_tour_point, speed) == 8);

// The tours of one channel, tour id t (1..8) at index t - 1. The record has
// no key field: the row id is the channel.
struct ptz_tour {
    ptz_tour_point tours[PTZ_TOURS][PTZ_TOUR_POINTS];
};
static_assert(sizeof(ptz_tour) == 4608);
static_assert(offsetof(ptz_tour, tours[1]) == 576);

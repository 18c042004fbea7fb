// The status module's reply records as the core service sends them
// (little-endian, texts NUL-terminated within their fields).
#pragma once
#include <cstddef>
#include <cstdint>

#define STATUS_MAX_CHANNELS 64

// One channel's stream status; records come in ascending channel order.
struct camera_stream_status {
    int32_t main_width;
    int32_t main_height;
    int32_t main_framerate;
    int32_t main_bitrate;
    int32_t main_connection;
    int32_t reserved0;
    int32_t main_connect_status;
    int32_t sub_width;
    int32_t sub_height;
    int32_t sub_framerate;
    int32_t sub_bitrate;
    int32_t sub_connection;
    int32_t reserved1;
    int32_t sub_connect_status;
    int32_t record_on;
    int32_t alarm_on;
    int32_t channel;
    int32_t reserved2;
};
static_assert(sizeof(camera_stream_status) == 72);
static_assert(offsetof(camera_stream_status, main_connect_status) == 24);
static_assert(offsetof(camera_stream_status, sub_width) == 28);
static_assert(offsetof(camera_stream_status, sub_connect_status) == 52);
static_assert(offsetof(camera_stream_status, record_on) == 56);
static_assert(offsetof(camera_stream_status, channel) == 64);

struct netif_status {
    char ifname[12];
    int32_t id;
    int32_t state;
    int32_t speedMode;
    int32_t duplex;
    int32_t enable;
    int32_t dhcpEnable;
    char ipAddr[24];
    char MAC[24];
    char primaryDNS[24];
    char secondDNS[24];
    char gateway[24];
    char netmask[24];
    int32_t mtu;
    uint8_t ip6mode;
    char ip6address[67];
    int32_t ip6prefix;
    char ip6gateway[64];
};
static_assert(sizeof(netif_status) == 320);
static_assert(offsetof(netif_status, id) == 12);
static_assert(offsetof(netif_status, dhcpEnable) == 32);
static_assert(offsetof(netif_status, ipAddr) == 36);
static_assert(offsetof(netif_status, netmask) == 156);
static_assert(offsetof(netif_status, mtu) == 180);
static_assert(offsetof(netif_status, ip6mode) == 184);
static_assert(offsetof(netif_status, ip6address) == 185);
static_assert(offsetof(netif_status, ip6prefix) == 252);
static_assert(offsetof(netif_status, ip6gateway) == 256);

struct netif_speed {
    char ifname[12];
    int32_t RxSpeed;
    int32_t TxSpeed;
    int32_t id;
};
static_assert(sizeof(netif_speed) == 24);
static_assert(offsetof(netif_speed, id) == 20);

struct storage_total {
    int32_t total;
    int32_t free;
    int32_t used;
};
static_assert(sizeof(storage_total) == 12);

// Entry n of the channel-support reply is channel n.
struct channel_support_entry {
    int32_t reserved0;
    int32_t support; // 1: supported
    int32_t type;    // 1 or 2; other values count as 0
    char reserved1[32];
};
static_assert(sizeof(channel_support_entry) == 44);
static_assert(offsetof(channel_support_entry, support) == 4);
static_assert(offsetof(channel_support_entry, type) == 8);
#define CHANNEL_SUPPORT_REPLY_SIZE (STATUS_MAX_CHANNELS * sizeof(channel_support_entry))
static_assert(CHANNEL_SUPPORT_REPLY_SIZE == 2816);

struct online_user {
    char userName[64];
    int32_t userLevel;
    char ipaddr[64];
    char loginTime[32];
};
static_assert(sizeof(online_user) == 164);
static_assert(offsetof(online_user, userLevel) == 64);
static_assert(offsetof(online_user, ipaddr) == 68);
static_assert(offsetof(online_user, loginTime) == 132);

// The part of the event-status reply that the page shows; the reply record
// is EVENT_STATUS_REPLY_SIZE bytes, the rest is not read. Masks: bit n =
// channel n.
struct event_status {
    uint64_t videoloss;
    uint64_t motion;
    int32_t alarm_out_active; // bit i = recorder output i
    int32_t alarm_in_active;  // bit i = recorder input i
    uint64_t entrance;
    uint64_t exiting;
    uint64_t advanced_motion;
    uint64_t tampering;
    uint64_t line_crossing;
    uint64_t loitering;
    uint64_t human_detection;
    uint64_t object_left_removed;
    char reserved[8];
    int32_t counts[STATUS_MAX_CHANNELS][2]; // in, out
    uint64_t cam_in_active[4];
    uint64_t cam_out_active[2];
    uint64_t cam_in_type[4];
    uint64_t cam_out_type[2];
};
static_assert(sizeof(event_status) == 704);
static_assert(offsetof(event_status, alarm_out_active) == 16);
static_assert(offsetof(event_status, alarm_in_active) == 20);
static_assert(offsetof(event_status, entrance) == 24);
static_assert(offsetof(event_status, object_left_removed) == 80);
static_assert(offsetof(event_status, counts) == 96);
static_assert(offsetof(event_status, cam_in_active) == 608);
static_assert(offsetof(event_status, cam_out_active) == 640);
static_assert(offsetof(event_status, cam_in_type) == 656);
static_assert(offsetof(event_status, cam_out_type) == 688);
#define EVENT_STATUS_REPLY_SIZE 68296

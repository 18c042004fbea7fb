// Records of the system module's UPnP, automatic reboot and access filter.
#pragma once
#include <cstddef>
#include <cstdint>

struct upnp {
    int32_t enable;
    int32_t type;
    char reserved[128];
    int32_t external_http_port;
    int32_t http_status;
    int32_t external_rtsp_port;
    int32_t rtsp_status;
};
static_assert(sizeof(upnp) == 152);
static_assert(offsetof(upnp, external_http_port) == 136);
static_assert(offsetof(upnp, rtsp_status) == 148);

struct autoreboot_conf {
    int32_t enable;
    int32_t wday;
    int32_t hour;
    int32_t minutes;
    int32_t seconds;
    char reserved[108];
};
static_assert(sizeof(autoreboot_conf) == 128);
static_assert(offsetof(autoreboot_conf, seconds) == 16);

#define ACCESS_FILTER_MAX 100
struct access_filter_entry {
    int32_t address_type;
    char address[32];
};
static_assert(sizeof(access_filter_entry) == 36);
static_assert(offsetof(access_filter_entry, address) == 4);

// The access filter is stored whole: its count and its entries.
struct access_filter_list {
    int32_t count;
    access_filter_entry entries[ACCESS_FILTER_MAX];
};
static_assert(sizeof(access_filter_list) == 4 + 36 * ACCESS_FILTER_MAX);

// An account of the OEM package's own database ("/mnt/nand2/oem.db").
#define OEM_USER_ROWS 100
struct oem_user {
    int32_t id;
    int32_t enable;
    char name[64];
    char password[36]; // digest: never sent
    int32_t type;
    int32_t permission;
    int32_t remotePermission;
    char reserved[16];
};
static_assert(sizeof(oem_user) == 136);
static_assert(offsetof(oem_user, type) == 108);
static_assert(offsetof(oem_user, remotePermission) == 116);

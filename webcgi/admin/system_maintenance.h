// Maintenance, system information, general settings and upgrades of the
// system module (rows in system_module.cpp).
#pragma once
#include "cgi_ipc.h"

#include <cstddef>
#include <cstdint>

#define REQUEST_RESTART_DEVICE 1703
#define REQUEST_APPLY_SERVICE 1702
#define REQUEST_SET_DEVICE_ID 1705
#define REQUEST_RESTORE_DEFAULTS 3311
#define REQUEST_RESTORE_APPLY 3410
#define REQUEST_GET_SYSTEM_INFO 3400

#define SYSTEM_EXPORT_NOTE "/tmp/.export_down_file"
#define SYSTEM_CORE_MARKER "/tmp/kxcore"

// The core service's device record (reply 8400); only the fields named here
// are read.
struct device_info {
    int32_t deviceId;
    int32_t maxCameras;
    char reserved0[8];
    int32_t maxSensor;
    int32_t maxAlarm;
    char reserved1[4];
    int32_t maxAudioOut;
    int32_t displayNum;
    char reserved2[8];
    int32_t masRs485;
    char reserved3[4];
    int32_t maxNetworkLan;
    char reserved4[4];
    int32_t oemversion;
    char reserved5[4];
    int32_t kxddns;
    char sn[65];
    char prefix[16];
    char deviceName[32];
    char software[32];
    char hwver[192];
    char macAddress[43];
    int32_t isSupportTalk;
    char reserved6[136];
};
static_assert(sizeof(device_info) == 592);
static_assert(offsetof(device_info, maxSensor) == 16 && offsetof(device_info, maxAudioOut) == 28);
static_assert(offsetof(device_info, displayNum) == 32 && offsetof(device_info, masRs485) == 44);
static_assert(offsetof(device_info, maxNetworkLan) == 52 && offsetof(device_info, oemversion) == 60);
static_assert(offsetof(device_info, kxddns) == 68 && offsetof(device_info, sn) == 72);
static_assert(offsetof(device_info, prefix) == 137 && offsetof(device_info, deviceName) == 153);
static_assert(offsetof(device_info, software) == 185 && offsetof(device_info, hwver) == 217);
static_assert(offsetof(device_info, macAddress) == 409 && offsetof(device_info, isSupportTalk) == 452);

// Restart, restore, configuration export and import, system information.
int on_restart_device(const char *body);
int on_get_restart_state(const char *body);
int on_restore_device(const char *body);
int on_export_config(const char *body);
int on_import_config(const char *body);
int on_get_system_info(const char *body);
int on_get_system_info_cb(int count, const void *data);
int on_set_system_info(const char *body);
int on_download_config(const char *body);
[[nodiscard]] int fix_motion_intervals();
// The recorder's uptime as "uptime" prints it, cut before the user count or
// the load averages. 0 when cut, -1 otherwise.
int get_system_uptime(char *text, int size);
// Cuts uptime output as get_system_uptime does. 0 when cut, -1 otherwise.
int cut_uptime_text(char *text);

// General settings.
int on_get_general_info(const char *body);
int on_set_general_info(const char *body);

// Firmware upgrades.
int on_upgrade_system(const char *body);
int on_clean_upgrade_files(const char *body);
int on_cgi_upgrade_system_init(const char *body);
int on_upgrade_camera(const char *body);
int on_start_upgrade_camera(const char *body);
int on_start_upgrade_camera_cb(int count, const void *data);
int on_stop_upgrade_camera(const char *body);
int on_get_online_upgrade(const char *body);
int on_get_online_upgrade_cb(int count, const void *data);
int on_del_online_upgrade(const char *body);
int on_del_online_upgrade_cb(int count, const void *data);
int on_check_nvr_online_upgrade(const char *body);
int on_check_nvr_online_upgrade_cb(int count, const void *data);
int on_nvr_online_upgrade(const char *body);
int on_check_ipc_online_upgrade(const char *body);
int on_check_ipc_online_upgrade_cb(int count, const void *data);

// set_param_int that adds the key when the store lacks it. 0 or -1.
[[nodiscard]] int system_store_param_int(const char *key, int value);
// Sends a request without waiting, through the module's dispatcher.
void system_notify(int request_code, const void *payload, int size);

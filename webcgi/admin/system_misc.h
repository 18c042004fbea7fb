// The system module's smaller routes: alarm sounds, UPnP, PoE camera
// passwords, automatic reboot, access filter, diagnosis, the "/vb.htm"
// options and the OEM package.
#pragma once
#include "cgi_ipc.h"

#include <cstdint>

#define REQUEST_GET_AUDIO_FILE_LIST 4012
#define REQUEST_ADD_AUDIO_FILE 4013
#define REQUEST_DEL_AUDIO_FILE 4014
#define REQUEST_SET_AUDIO_FILE 4015
#define REQUEST_PLAY_AUDIO_FILE 4016
#define LOG_SUB_AUDIO_FILE 204
#define LOG_PARAM_AUDIO_FILE 925

int on_get_audio_file_list(const char *body);
int on_upload_audio_file(const char *body);
int on_add_audio_file(const char *body);
int on_del_audio_file(const char *body);
int on_set_audio_file(const char *body);
int on_play_audio_file(const char *body);
int on_get_audio_file_list_cb(int count, const void *data);

#define REQUEST_SET_UPNP 3720
#define REQUEST_MODIFY_POE_CAMERA_PWD 3265
#define REQUEST_NOTIFY_POE_CAMERA_PWD 3267
#define REQUEST_SET_AUTO_REBOOT 1718
#define REQUEST_SET_ACCESS_FILTER 1722
#define REQUEST_EXPORT_DIAGNOSIS 3528

struct access_filter_entry;
// The stored access filter: at most 100 entries and their count.
int read_access_filter(const char *db, access_filter_entry *entries, int *count);
[[nodiscard]] int write_access_filter(const char *db, const access_filter_entry *entries, int count);

int on_clear_dbup_flag(const char *body);
int on_clear_permission_update(const char *body);
int on_get_upnp_info(const char *body);
int on_set_upnp_info(const char *body);
int on_modify_poe_camera_pwd(const char *body);
int on_modify_poe_camera_pwd_cb(int count, const void *data);
int on_notify_poe_camera_pwd(const char *body);
int on_get_auto_reboot(const char *body);
int on_set_auto_reboot(const char *body);
int on_get_access_filter(const char *body);
int on_set_access_filter(const char *body);
int on_export_diagnosis(const char *body);
int on_export_diagnosis_cb(int count, const void *data);
int on_download_diagnosis(const char *body);

// One parsed "/vb.htm" option.
#define HTTP_OPTION_ENTRIES 64
struct httpoption_entry {
    char name[64];
    char value[64];
};
static_assert(sizeof(httpoption_entry) == 128);

int on_http_option(const char *body);
// The reply dispatcher of "/vb.htm": its requests are never answered.
void on_http_option_callback(void *context, const ipc_msg_header *header, const void *data);
uint32_t hash_cal_value(const char *name);
int is_httpoption_no_arg(const char *query);
int get_httpoption_argnum(const char *query);
int ui_decodeing(const char *query, httpoption_entry *entries, int count);
// The chip-information record as "kxchip_update -r 32" prints it after
// "Read old:" (line end kept), cut to size - 1. 0, or -1.
int get_chip_info(char *buffer, int size);

struct oem_user;
// The accounts of the OEM database and their count.
int read_users_oem(const char *db, oem_user *records, int *count);
int on_get_oem_user_list(const char *body);
int on_upload_oem(const char *body);
int on_assign_ipc_ip(const char *body);
int on_dw_download(const char *body);
// No route leads here: streams the file at the recorder path as an attachment
// named after its last '/'. 0, or -1 with nothing written when it cannot be
// opened (a link, a path leaving the recorder's root, not a regular file).
int on_download_file(const char *path);

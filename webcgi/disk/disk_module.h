// The storage module: disks, RAID arrays, network disks, recycling,
// S.M.A.R.T., quotas, disk groups and the eSATA backup. The core service does
// the disk work; these routes ask it and report its answer. Its records: the
// core-service records its routes send and receive (the store's `disk` and
// `group` rows are shared records, the eSATA settings in disk_store_records.h).
#pragma once
#include "disk_store_records.h"
#include "shared_records.h"

#include <cstddef>
#include <cstdint>

#define RAID_MEMBERS 16
#define NAS_LIST_MAX 33
#define NAS_SEARCH_PATHS 64
#define QUOTA_ENTRIES 64

// Core-service requests.
#define REQUEST_GET_DISK_INFO 3433
#define REQUEST_SET_DISK_PROPERTY 3435
#define REQUEST_FORMAT_DISK 3434
#define REQUEST_CREATE_RAID 3420
#define REQUEST_REMOVE_RAID 3421
#define REQUEST_CREATE_HOT_SPACE 3423
#define REQUEST_REMOVE_HOT_SPACE 3424
#define REQUEST_REBUILD_RAID 3425
#define REQUEST_ADD_DISK_NAS 3507
#define REQUEST_DEL_DISK_NAS 3508
#define REQUEST_UPDATE_DISK_NAS 3439
#define REQUEST_SEARCH_DISK_NAS 3440
#define REQUEST_SET_RECYCLE 3475
#define REQUEST_GET_RECYCLE_MODE 3431
#define REQUEST_GET_SMART_ATTR 3403
#define REQUEST_DEL_LOCAL_DISK 3496
#define REQUEST_GET_QUOTA_INFO 3529
#define REQUEST_SET_QUOTA_INFO 3530
#define REQUEST_SET_GROUP_MODE 3442
#define REQUEST_SET_GROUP 3436
#define REQUEST_GROUP_DONE 1307
#define REQUEST_SET_ESATA_BACKUP 1316
#define REQUEST_GET_ESATA_BACKUP_STATUS 1317
#define REQUEST_GET_EXPORT_DISK 3457
#define REQUEST_FORMAT_ESATA_DISK 3535
#define REQUEST_GET_AUTO_BACKUP_STATUS 3536
#define REQUEST_SET_AUTO_BACKUP_STOP 3537
#define REQUEST_GET_FORMAT_INFO 3540

// Operation-log sub types and parameters.
#define LOG_SUB_DISK_PROPERTY 204
#define LOG_PARAM_DISK_PROPERTY 919
#define LOG_SUB_DISK_FORMAT 207
#define LOG_PARAM_DISK 900
#define LOG_SUB_NAS_ADD 219
#define LOG_SUB_NAS_DEL 220
#define LOG_SUB_NAS_EDIT 221
#define LOG_SUB_DISK_DEL 224

#define HDD_TYPE_NFS 3
#define HDD_TYPE_RAID 4
#define HDD_TYPE_SMB 10
#define DISK_TYPE_EXPORT 5

// One disk as the core service reports it (reply 8433).
struct disk_info {
    int32_t port;
    char vendor[64];
    char address[64];
    char directory[128];
    int32_t state;
    int32_t usable;
    char reserved0[4];
    uint64_t totalSize;
    uint64_t usedSize;
    uint64_t freeSize;
    int32_t hddType;
    int32_t group;
    int32_t property;
    char reserved1[4];
    int32_t raid_level;
    int32_t raid_state;
    int32_t raid_progress;
    int32_t raid_count;
    int32_t raid_ports[RAID_MEMBERS];
    char userName[33];
    char password[33];
    char reserved2[6];
};
static_assert(sizeof(disk_info) == 464);
static_assert(offsetof(disk_info, vendor) == 4);
static_assert(offsetof(disk_info, address) == 68);
static_assert(offsetof(disk_info, directory) == 132);
static_assert(offsetof(disk_info, state) == 260);
static_assert(offsetof(disk_info, usable) == 264);
static_assert(offsetof(disk_info, totalSize) == 272);
static_assert(offsetof(disk_info, usedSize) == 280);
static_assert(offsetof(disk_info, freeSize) == 288);
static_assert(offsetof(disk_info, hddType) == 296);
static_assert(offsetof(disk_info, group) == 300);
static_assert(offsetof(disk_info, property) == 304);
static_assert(offsetof(disk_info, raid_level) == 312);
static_assert(offsetof(disk_info, raid_state) == 316);
static_assert(offsetof(disk_info, raid_progress) == 320);
static_assert(offsetof(disk_info, raid_count) == 324);
static_assert(offsetof(disk_info, raid_ports) == 328);
static_assert(offsetof(disk_info, userName) == 392);
static_assert(offsetof(disk_info, password) == 425);

// Request 3435: a disk's property or group changed.
struct disk_property_change {
    int32_t port;
    int32_t property;
    int32_t group;
    int32_t private_flag; // "private"
};
static_assert(sizeof(disk_property_change) == 16);

// Requests 3420 (create) and 3421 (remove: the id alone).
struct raid_info {
    int32_t id;
    int32_t enable;
    int32_t level;
    int32_t reserved0[2];
    int32_t count;
    int32_t ports[RAID_MEMBERS];
    char reserved1[16];
};
static_assert(sizeof(raid_info) == 104);
static_assert(offsetof(raid_info, level) == 8);
static_assert(offsetof(raid_info, count) == 20);
static_assert(offsetof(raid_info, ports) == 24);
static_assert(offsetof(raid_info, reserved1) == 88);

// Request 3425.
struct raid_rebuild {
    int32_t diskport;
    int32_t raidport;
};
static_assert(sizeof(raid_rebuild) == 8);

// Requests 3507 (added) and 3508 (delete).
struct nas_list {
    int32_t count;
    int32_t port[NAS_LIST_MAX];
};
static_assert(sizeof(nas_list) == 136);
static_assert(offsetof(nas_list, port) == 4);

// Request 3440 and its reply 8440.
struct nas_search_request {
    int32_t port;
    char serverAddr[64];
};
static_assert(sizeof(nas_search_request) == 68);
static_assert(offsetof(nas_search_request, serverAddr) == 4);

struct nas_search_reply {
    int32_t count;
    char path[NAS_SEARCH_PATHS][256];
};
static_assert(sizeof(nas_search_reply) == 16388);
static_assert(offsetof(nas_search_reply, path) == 4);

// Request 3475 and reply 8431.
struct recycle_info {
    int32_t mode;
    int32_t esata;
};
static_assert(sizeof(recycle_info) == 8);

// Reply 8403.
struct smart_attr {
    char reserved[12];
    char evaluation[28];
};
static_assert(sizeof(smart_attr) == 40);
static_assert(offsetof(smart_attr, evaluation) == 12);

// Request 3530 and reply 8529.
struct quota_entry {
    uint8_t channel;
    char reserved[3];
    int32_t video_quota;
    int32_t picture_quota;
    int32_t video_used;
    int32_t picture_used;
};
static_assert(sizeof(quota_entry) == 20);
static_assert(offsetof(quota_entry, video_quota) == 4);
static_assert(offsetof(quota_entry, picture_quota) == 8);
static_assert(offsetof(quota_entry, video_used) == 12);
static_assert(offsetof(quota_entry, picture_used) == 16);

struct quota_info {
    int32_t enable;
    int32_t count;
    quota_entry entries[QUOTA_ENTRIES];
};
static_assert(sizeof(quota_info) == 1288);
static_assert(offsetof(quota_info, count) == 4);
static_assert(offsetof(quota_info, entries) == 8);

// Reply 6317: progress of the eSATA backup.
struct esata_backup_status {
    int32_t status;
    char last_time[32];
    float percent;
    int64_t capacity;
};
static_assert(sizeof(esata_backup_status) == 48);
static_assert(offsetof(esata_backup_status, last_time) == 4);
static_assert(offsetof(esata_backup_status, percent) == 36);
static_assert(offsetof(esata_backup_status, capacity) == 40);

// Reply 8457: one disk of the export-disk list.
struct export_disk {
    uint8_t port;
    char reserved0[151];
    int32_t type;
    char reserved1[28];
};
static_assert(sizeof(export_disk) == 184);
static_assert(offsetof(export_disk, type) == 152);

// Reply 8540: the eSATA format progress.
struct format_progress {
    int32_t status;
    uint8_t percent;
    uint8_t port;
    char reserved[2];
    int32_t type;
};
static_assert(sizeof(format_progress) == 12);
static_assert(offsetof(format_progress, percent) == 4);
static_assert(offsetof(format_progress, port) == 5);
static_assert(offsetof(format_progress, type) == 8);

// Operation-log details: a format (type 102) and a network disk (101, 110).
struct disk_format_log_detail {
    char reserved[64];
    int32_t port;
    int32_t result; // 1 success, -1 failure
};
static_assert(sizeof(disk_format_log_detail) == 72);
static_assert(offsetof(disk_format_log_detail, port) == 64);
static_assert(offsetof(disk_format_log_detail, result) == 68);

struct nas_log_detail {
    char kind[16]; // "NFS", "SMB/CIFS" or ""
    char address[64];
    char directory[128];
};
static_assert(sizeof(nas_log_detail) == 208);
static_assert(offsetof(nas_log_detail, address) == 16);
static_assert(offsetof(nas_log_detail, directory) == 80);

// Route handlers.
int on_get_disk_info(const char *body);
int on_set_disk_info(const char *body);
int on_format_disk(const char *body);
int on_get_format_progress(const char *body);
int on_create_raid(const char *body);
int on_remove_raid(const char *body);
int on_set_hot_space(const char *body);
int on_rebuild_raid(const char *body);
int on_get_raid_mode(const char *body);
int on_set_raid_mode(const char *body);
int on_del_disk_nas(const char *body);
int on_add_disk_nas(const char *body);
int on_search_disk_nas(const char *body);
int on_update_disk_nas(const char *body);
int on_set_recycle(const char *body);
int on_get_recycle_mode(const char *body);
int on_get_smart_attr(const char *body);
int on_del_disk(const char *body);
int on_get_quota_info(const char *body);
int on_set_quota_info(const char *body);
int on_set_disk_group(const char *body);
int on_get_esata_auto_backup_status(const char *body);
int on_get_esata_auto_backup_info(const char *body);
int on_set_esata_auto_backup_info(const char *body);
int on_get_export_disk_info(const char *body);
int on_format_esata_disk_web(const char *body);
int on_cgi_get_auto_backup_status(const char *body);
int on_cgi_set_auto_backup_stop(const char *body);
int on_cgi_get_format_info(const char *body);

// Reply builders: (whole records received, data).
int on_get_storage_info_cb(int count, const void *data);
int on_format_disk_cb(int count, const void *data);
int on_create_raid_cb(int count, const void *data);
int on_remove_raid_cb(int count, const void *data);
int on_create_space_cb(int count, const void *data);
int on_remove_space_cb(int count, const void *data);
int on_rebuild_raid_cb(int count, const void *data);
int on_update_disk_nas_cb(int count, const void *data);
int on_search_disk_nas_cb(int count, const void *data);
int on_del_disk_nas_cb(int count, const void *data);
int on_set_recycle_cb(int count, const void *data);
int on_get_recycle_mode_cb(int count, const void *data);
int on_get_smart_attr_cb(int count, const void *data);
int on_get_quota_info_cb(int count, const void *data);
int on_set_quota_info_cb(int count, const void *data);
int on_get_esata_auto_backup_status_cb(int count, const void *data);
int on_set_esata_auto_backup_info_cb(int count, const void *data);
int on_get_export_disk_info_cb(int count, const void *data);
int on_format_esata_disk_web_cb(int count, const void *data);
int on_cgi_get_auto_backup_status_cb(int count, const void *data);
int on_cgi_set_auto_backup_stop_cb(int count, const void *data);
int on_cgi_get_format_info_cb(int count, const void *data);

// Validators: 0 when the parsed body passes, else -1.
struct json_object;
int check_disk_info(json_object *json);
int check_raid_info(json_object *json);

// The reply dispatcher of every request the storage handlers send.
struct ipc_msg_header;
void on_storage_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Module helpers.
// Bytes of the reply being delivered (for builders whose record holds a
// variable number of entries).
unsigned storage_reply_size();
// Sends a waited request; true when a builder answered, otherwise the
// failure reply of `error_kind` (CGI_REPLY_TEXT or CGI_REPLY_JSON) is written.
bool storage_request(int code, const void *payload, int size, int error_kind);
// A notice to the core service, sent without waiting.
void storage_notify(int code, const void *payload, int size);
// Operation-log entry (main type 4) with the channel field `chan_no` and an
// optional detail.
void storage_send_log(int sub_type, int parameter, int chan_no, int detail_type = 0, const void *detail = nullptr,
                      int detail_size = 0);
// Answers "OK" when the first word of a result reply is 0, else "Error".
int storage_result_text_cb(int count, const void *data);
// Answers {key: first word} with the JSON header.
int storage_result_json_cb(const char *key, int count, const void *data);
// A body that is a whole decimal number (blanks around it allowed).
bool storage_body_number(const char *body, int *value);
// The store's setting `key` set to `value` (created when missing). 0 or -1.
[[nodiscard]] int storage_set_param(const char *key, int value);

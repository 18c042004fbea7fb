// The status module: status pages, packet capture, its reply dispatcher and
// the reply builders that the dispatcher calls.
#pragma once
#include "cgi_ipc.h"

#include <cstddef>

#define REQUEST_GET_CAMERA_STATUS 3300
#define REQUEST_GET_NETIF_STATUS 3301
#define REQUEST_GET_NETIF_SPEED 3302
#define REQUEST_GET_EVENT_STATUS 3305
#define REQUEST_GET_STORAGE_TOTAL 3306
#define REQUEST_GET_CHANNEL_SUPPORT 3263
#define REQUEST_GET_ONLINE_USERS 1719

// (record count, reply data, reply size in bytes): the count is the size
// divided by the code's record size; a builder reads no further than size.
typedef int (*status_reply_builder)(int count, const void *data, size_t size);

void on_status_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Status pages.
int on_get_netif_status(const char *body);
int on_get_netif_speed(const char *body);
int on_get_camera_status(const char *body);
int on_get_event_status(const char *body);
int on_status_noop(const char *body);
int on_get_storage_total(const char *body);
int on_get_channel_support(const char *body);
int on_get_disk_group_status(const char *body);
int on_cgi_get_online_user_status(const char *body);

int on_get_camera_status_cb(int count, const void *data, size_t size);
int on_get_netif_status_cb(int count, const void *data, size_t size);
int on_get_netif_speed_cb(int count, const void *data, size_t size);
int on_get_event_status_cb(int count, const void *data, size_t size);
int on_get_storage_total_cb(int count, const void *data, size_t size);
int on_get_channel_support_cb(int count, const void *data, size_t size);
int on_cgi_get_online_user_status_cb(int count, const void *data, size_t size);

// Packet capture.
int on_start_packet_capture(const char *body);
int on_stop_packet_capture(const char *body);
int on_download_packet_capture(const char *body);

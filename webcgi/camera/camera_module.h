// The camera module: its routes, its reply dispatcher and the reply builders
// that the dispatcher calls.
#pragma once
#include "cgi_ipc.h"

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*camera_reply_builder)(int count, const void *data);

void on_camera_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Channel records and their reading.
int on_get_ipc_list(const char *body);
int on_get_ipc_list_ex(const char *body);
int on_get_digital_channel(const char *body);
int on_get_ipc_protocols(const char *body);
int on_get_all_ipc_names(const char *body);
int on_get_poe_camera_pwd(const char *body);
int on_get_max_poe_num(const char *body);
int on_get_ipc_list_cb(int count, const void *data);

// Channel changes.
int on_set_digital_channel(const char *body);
int on_add_digital_channel(const char *body);
int on_del_digital_channel(const char *body);
int on_set_digital_channel_pwd(const char *body);
int on_set_digital_channel_transport(const char *body);

// Validators of the channel changes: 0 when the parsed body passes, else -1.
struct json_object;
int check_digital_channel(json_object *body);
int check_digital_channel_pwd(json_object *body);

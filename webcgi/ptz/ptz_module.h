// The PTZ module: its routes, its reply dispatcher, the reply builders that
// the dispatcher calls and the helpers its handlers share.
#pragma once
#include "cgi_ipc.h"

#include <cstdint>

struct json_object;

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*ptz_reply_builder)(int count, const void *data);

// Register and remove the route table (run before and after main).
int ptz_web_res_register();
int ptz_web_res_unregister();

void on_ptz_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Commands, presets, serial port and speeds.
int on_send_ptz_cmd(const char *body);
int on_preset_op(const char *body);
int on_set_ipc_speed(const char *body);
int on_get_ptzport_info(const char *body);
int on_set_ptzport_info(const char *body);
int on_get_ptzsupport_info(const char *body);
int on_get_ptz_speed(const char *body);
int on_set_ptz_speed(const char *body);
int on_set_ipc_common_cb(int count, const void *data);
int on_ip_ptzsupport_cb(int count, const void *data);

// Validators: 0 when the parsed body passes, else -1.
int check_ptz_cmd_info(json_object *body);
int check_preset_info(json_object *body);
int check_ptzport_info(json_object *body);

// Tours, patterns and PTZ info.
int on_set_ptz_tour_set(const char *body);
int on_set_fish_ptz_tour_set(const char *body);
int on_set_ptz_tour_clear(const char *body);
int on_set_ptz_tour_run(const char *body);
int on_set_ptz_tour_stop(const char *body);
int on_set_ptz_pattern(const char *body);
int on_get_ptz_info(const char *body);
int on_ptz_reply_info(int count, const void *data);

// Preset call, zoom, control, LED status and basic settings.
int on_set_ptz_preset_call(const char *body);
int on_set_ptz_zomm(const char *body);
int on_cgi_set_ptz_control(const char *body);
int on_cgi_get_led_status(const char *body);
int on_cgi_get_ptz_basic(const char *body);
int on_cgi_set_ptz_basic(const char *body);
int on_cgi_set_ptz_control_cb(int count, const void *data);
int on_cgi_get_led_status_cb(int count, const void *data);
int on_cgi_get_ptz_basic_cb(int count, const void *data);
int on_cgi_set_ptz_basic_cb(int count, const void *data);

// Shared by the handlers.
#define PTZ_LOG_SUB_TYPE 206
#define PTZ_LOG_CONTROL 900
#define PTZ_LOG_SETTING 904

// A request sent without waiting, its channel closed again.
void ptz_send(int code, const void *payload, int size);
// A request that waits for its reply; true when a builder handled one.
// Otherwise the error reply of `error_kind` (CGI_REPLY_TEXT or _JSON) is
// written.
bool ptz_request(int code, const void *payload, int size, int error_kind);
// The operation-log entry of a change: sub type 206, `parameter`, channel + 1.
void ptz_log(int parameter, int channel);
// The body's channel key: present or absent (absent reads 0), 0..63.
bool ptz_channel(json_object *body, const char *key, int32_t &channel);

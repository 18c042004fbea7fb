// The camera module: its routes, its reply dispatcher and the reply builders
// that the dispatcher calls.
#pragma once
#include "cgi_ipc.h"

#include <cstddef>

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*camera_reply_builder)(int count, const void *data);

void on_camera_ipc_callback(void *context, const ipc_msg_header *header, const void *data);
// The data size in bytes of the reply whose builder is running.
size_t camera_reply_bytes();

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

// Discovery, addressing and connection tests.
int on_search_ipc(const char *body);
int on_modify_ipc_ip(const char *body);
int on_modify_ipc_ip_batch(const char *body);
int on_get_modify_ipc_ip_result(const char *body);
int on_test_ipc_connect(const char *body);
int on_test_ipc_connect_ex(const char *body);
int on_get_have_ipv6(const char *body);
int on_search_ipc_cb(int count, const void *data);
int on_modify_ipc_ip_cb(int count, const void *data);
int on_get_modify_ipc_ip_result_cb(int count, const void *data);
int on_test_ipc_connect_cb(int count, const void *data);
int check_ipc_connect_info(json_object *body);
int check_modify_ipc_ip_info(json_object *body);
// 1 when one of the first n bytes of text is 0x80 or above.
int has_non_ascii_char(const char *text, int n);

// Streams.
int on_get_ipc_stream_info(const char *body);
int on_set_ipc_stream_info(const char *body);
int on_set_ipc_stream_info_batch(const char *body);
int on_cgi_get_ipc_event_stream(const char *body);
int on_cgi_set_ipc_event_stream(const char *body);
int on_get_ipc_stream_info_cb(int count, const void *data);
int on_set_ipc_stream_info_cb(int count, const void *data);
int on_cgi_get_ipc_event_stream_cb(int count, const void *data);
int on_cgi_set_ipc_event_stream_cb(int count, const void *data);
int check_ipc_stream_info(json_object *body);

// Queries and relayed commands.
int on_web_get_ipc_model_type(const char *body);
int on_web_sendto_qt_cmd(const char *body);
int on_web_get_chip_code(const char *body);
int on_web_get_motion_status(const char *body);
int on_web_get_channels_model(const char *body);
int on_cgi_query_ipc_text(const char *body);
int on_cgi_get_ptz_support(const char *body);
int on_cgi_get_ipc_type(const char *body);
int on_cgi_get_ipc_system_info(const char *body);
int on_cgi_get_ipc_custom_param(const char *body);
int on_web_get_ipc_model_type_cb(int count, const void *data);
int on_get_qt_cmd_result_cb(int count, const void *data);
int on_get_get_chip_code_cb(int count, const void *data);
int on_web_get_motion_status_cb(int count, const void *data);
int on_web_get_channels_model_cb(int count, const void *data);
int on_cgi_query_ipc_text_cb(int count, const void *data);
int on_cgi_get_ptz_support_cb(int count, const void *data);
int on_cgi_get_ipc_type_cb(int count, const void *data);
int on_cgi_get_ipc_system_info_cb(int count, const void *data);
int on_cgi_get_ipc_custom_param_cb(int count, const void *data);

// Firmware upgrade.
int on_cgi_start_upgrade_ipc(const char *body);
int on_cgi_get_upgrade_ipc_status(const char *body);
int on_cgi_ipc_online_upgrade(const char *body);
int on_cgi_stop_upgrade_ipc(const char *body);
int on_cgi_ack_request(const char *body);
int on_cgi_start_upgrade_ipc_cb(int count, const void *data);
int on_cgi_get_upgrade_ipc_status_cb(int count, const void *data);
int on_cgi_ipc_online_upgrade_cb(int count, const void *data);

// Image enhancement, display and common parameters.
int on_get_ipc_ipcimage_enhancement(const char *body);
int on_set_ipc_ipcimage_enhancement(const char *body);
int on_get_ipc_ipcimage_display(const char *body);
int on_set_ipc_ipcimage_display(const char *body);
int on_get_ipc_common_param(const char *body);
int on_set_ipc_common_param(const char *body);
int on_get_ipc_ipcimage_enhancement_cb(int count, const void *data);
int on_set_ipc_ipcimage_enhancement_cb(int count, const void *data);
int on_get_ipc_ipcimage_display_cb(int count, const void *data);
int on_set_ipc_ipcimage_display_cb(int count, const void *data);
int on_get_ipc_common_param_cb(int count, const void *data);
int on_set_ipc_common_param_cb(int count, const void *data);

// Day/night entries, image areas, watermark and plate-camera night mode.
int on_get_ipc_image_daynight(const char *body);
int on_set_ipc_image_daynight(const char *body);
int on_set_ipc_image_daynight_batch(const char *body);
int on_get_ipc_image_area(const char *body);
int on_set_ipc_image_area(const char *body);
int on_delete_ipc_image_area(const char *body);
int on_cgi_get_watermark(const char *body);
int on_cgi_set_watermark(const char *body);
int on_cgi_get_ipc_lpr_night_mode(const char *body);
int on_get_ipc_image_daynight_cb(int count, const void *data);
int on_get_ipc_image_area_cb(int count, const void *data);
int on_cgi_get_watermark_cb(int count, const void *data);
int on_cgi_set_watermark_cb(int count, const void *data);
int on_cgi_get_ipc_lpr_night_mode_cb(int count, const void *data);

// Image schedules and exposure list.
int on_get_ipc_image_schedule(const char *body);
int on_set_ipc_image_schedule(const char *body);
int on_get_ipc_exposure_schedule(const char *body);
int on_set_ipc_exposure_schedule(const char *body);
int on_get_ipc_image_schedule2(const char *body);
int on_set_ipc_image_schedule2(const char *body);
int on_set_exposure_list(const char *body);
int on_get_exposure_list(const char *body);
int on_get_ipc_image_schedule_cb(int count, const void *data);
int on_get_ipc_exposure_schedule_cb(int count, const void *data);
int on_get_ipc_image_schedule2_cb(int count, const void *data);

// Camera-side motion detection, auto tracking and audio.
int on_cgi_get_ipc_motion(const char *body);
int on_cgi_set_ipc_motion(const char *body);
int on_cgi_get_auto_tracking_status(const char *body);
int on_cgi_set_auto_tracking_status(const char *body);
int on_cgi_get_ipc_audio_info(const char *body);
int on_cgi_set_ipc_audio_info(const char *body);
int on_cgi_get_ipc_motion_cb(int count, const void *data);
int on_cgi_set_ipc_motion_cb(int count, const void *data);
int on_cgi_get_auto_tracking_status_cb(int count, const void *data);
int on_cgi_set_auto_tracking_status_cb(int count, const void *data);
int on_cgi_get_ipc_audio_info_cb(int count, const void *data);
int on_cgi_set_ipc_audio_info_cb(int count, const void *data);

// Recording calendar and effective schedules.
int on_get_record_calendar(const char *body);
int on_get_all_effective_schedule(const char *body);
int on_set_all_effective_schedule(const char *body);
int on_get_record_calendar_cb(int count, const void *data);
int on_get_record_calendar_text_cb(int count, const void *data);
int check_record_calendar_info(json_object *body);
// Writes the kind's (0..8) schedule of the body for the channel; 0, -1
// when the kind, the channel or the body's key is not usable, or -2 when the
// store refused the write.
[[nodiscard]] int save_effective_schedule_by_json(int channel, json_object *body, int kind);

// Face detection and its event actions.
int on_cgi_set_face_config(const char *body);
int on_cgi_set_face_config_cb(int count, const void *data);

// People counting: the groups, a group's actions, its resets and the report
// backups.
int on_cgi_get_peoplecnt_settings(const char *body);
int on_cgi_set_peoplecnt_settings(const char *body);
int on_cgi_get_peoplecnt_action(const char *body);
int on_cgi_set_peoplecnt_action(const char *body);
int on_cgi_set_peoplecnt_db_reset(const char *body);
int on_cgi_set_peoplecnt_liveview_reset(const char *body);
int on_cgi_get_report_auto_backup(const char *body);
int on_cgi_set_report_auto_backup(const char *body);
int on_cgi_set_peoplecnt_settings_cb(int count, const void *data);
int on_cgi_set_peoplecnt_db_reset_cb(int count, const void *data);
int on_cgi_set_peoplecnt_liveview_reset_cb(int count, const void *data);
int on_cgi_set_peoplecnt_action_cb(int count, const void *data);
int on_cgi_set_report_auto_backup_cb(int count, const void *data);
// The action object of group 0..8 (with or without "ptzParams"); null for
// any other number.
json_object *get_peoplecnt_action_json_object(int group, bool with_ptz);

// POS terminals and their event actions.
int on_cgi_get_pos_info(const char *body);
int on_cgi_set_pos_info(const char *body);
int on_cgi_set_pos_info_cb(int count, const void *data);

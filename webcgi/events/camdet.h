// Camera-side detections of the video and event module: routes and reply
// builders of the camera's alarm input, audio alarm and motion map, fisheye
// modes, privacy-mask editing, and line and regional people counting.
#pragma once
#include "camdet_records.h"

// Camera alarm input, audio alarm and motion map.
int on_get_cameraio(const char *body);     // "/6090"
int on_set_cameraio(const char *body);     // "/6091"
int on_get_volumedetect(const char *body); // "/6092"
int on_set_volumedetect(const char *body); // "/6093"
int on_get_motion_map(const char *body);   // "/6098"
int on_get_cameraio_cb(int count, const void *data);
int on_get_volumedetect_cb(int count, const void *data);
int on_get_motion_map_cb(int count, const void *data);

// Fisheye modes and the privacy-mask edit notice.
int on_get_fisheye_info(const char *body);       // "/6130"
int on_cgi_set_fisheye_mode(const char *body);   // "/6131"
int on_cgi_check_fisheye_info(const char *body); // "/6196"
int on_cgi_set_fisheye_info(const char *body);   // "/6197"
int on_cgi_set_privacy_edit(const char *body);   // "/6198"
int on_get_fisheye_info_cb(int count, const void *data);
int on_cgi_set_fisheye_mode_cb(int count, const void *data);
int on_cgi_check_fisheye_info_cb(int count, const void *data);
int on_cgi_set_fisheye_info_cb(int count, const void *data);
int on_cgi_set_privacy_edit_cb(int count, const void *data);

// Sends `size` bytes of `payload` as request `code`, waits, and writes the
// error of `error_kind` when no builder answered.
int camdet_send_and_wait(int code, const void *payload, int size, int error_kind);
// A builder's {"res": result} of a 4-byte result record.
int camdet_res_reply(int count, const void *data);

// Line people counting (results of the set and clear answer through the
// video-analysis set-result builder).
int on_get_vca_people(const char *body);         // "/6144"
int on_set_vca_people(const char *body);         // "/6145"
int on_vca_clear_people_count(const char *body); // "/6154"
int on_get_vca_people_cb(int count, const void *data);

// Regional people counting: the camera's record with the actions of its regions.
int on_cgi_get_ipc_regional_info(const char *body); // "/6096"
int on_cgi_set_ipc_regional_info(const char *body); // "/6097"
int on_cgi_get_ipc_regional_info_cb(int count, const void *data);
int on_cgi_set_ipc_regional_info_cb(int count, const void *data);

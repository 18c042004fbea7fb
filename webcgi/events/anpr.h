// Plate recognition's routes of the video and event module.
#pragma once

// Plate lists.
int on_set_anpr_del_lpr_plate(const char *body);
int on_set_anpr_add_lpr_plate(const char *body);
int on_set_anpr_update_lpr_plate(const char *body);

// List-mode event actions.
struct json_object;
struct smart_event;
// One schedule of channel c and mode m (which: 0 audible, 1 e-mail, 2 PTZ,
// 3 effective) in its JSON form; an empty schedule's form for another which.
json_object *get_anpr_schedule(int c, int m, int which);
// Applies an event-action dialog to the store for channel c and mode m and
// to the caller's record (which the caller writes): the change count, 0
// when nothing of the record changed and no PTZ table was written. Mode -1
// has no white-light or HTTP tables: those keys are ignored for it.
[[nodiscard]] int save_anpr_dialog_data(json_object *dialog, smart_event *record, int m, int c);
int on_get_anpr_mode_params(const char *body);
int on_set_anpr_mode_params(const char *body);

// Camera settings, support, zoom and wildcards.
int set_ipc_anpr_wildcards_by_json(json_object *object);
int on_get_anpr_settings(const char *body);
int on_set_anpr_settings(const char *body);
int on_get_anpr_support_anpr(const char *body);
int on_get_ipc_zoom_state(const char *body);
int on_get_ipc_anpr_wildcards(const char *body);
int on_set_ipc_anpr_wildcards(const char *body);
int on_get_anpr_settings_cb(int count, const void *data);
int on_set_anpr_settings_cb(int count, const void *data);
int on_get_anpr_support_anpr_cb(int count, const void *data);
int on_get_ipc_zoom_state_cb(int count, const void *data);
int on_get_ipc_anpr_wildcards_cb(int count, const void *data);
int on_set_ipc_anpr_wildcards_cb(int count, const void *data);

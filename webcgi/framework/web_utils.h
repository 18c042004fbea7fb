// Converters between the web pages' JSON and the settings-store records
// (schedules, event actions), the copy-to-channels list and small JSON getters.
// Every new JSON object returned belongs to the caller.
#pragma once
#include "shared_records.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <json-c/json.h>

// Schedules: recorder form (8 days x 12 [start, end, action]) and the
// camera-side form (7 days x 10 [start, end] in, 8 x 12 objects out).
json_object *get_schedule_json_object(const schedule *s);
int get_schedule_by_json(json_object *object, const char *key, schedule *s);
json_object *get_schedule_json_object_ex(const schedule *s);
int get_schedule_by_json_ex(json_object *object, const char *key, schedule *s);
json_object *get_schedule_json_object_ipc(const schedule *s);
int get_schedule_by_json_ipc(json_object *object, const char *key, schedule *s);

// The 64-bit channel set listed under list_key, count_key entries long.
uint64_t get_copy_flag_by_json(json_object *object, const char *list_key, const char *count_key);

// The two alarm-output texts as the array the pages read.
json_object *get_event_chn_alarmout_object(std::string_view text0, std::string_view text1);
// A record's fields are read by get_event_chn_alarmout_json, never as C texts.
template <size_t N, size_t M> json_object *get_event_chn_alarmout_object(const char (&)[N], const char (&)[M]) = delete;
int get_event_chn_alarmout_by_object(int id, json_object *object, const char *key, event_chn_alarmout records[2]);
// The same array from a record's two alarm-output fields, each taken up to
// its first NUL or its last byte but one (the fields need not end in NUL).
json_object *get_event_chn_alarmout_json(const char (*texts)[CHN_MASK_TEXT]);

json_object *get_white_params_json_object(int chnid, const char *table_name);
// The white-light and PTZ converters answer this when an entry's camera
// ("chnid", "acto_ptz_channel") is of another type than an integer: the
// entries name no camera, and nothing of them may be stored.
inline constexpr int kWhiteEntryNoCamera = -2;
inline constexpr int kPtzEntryNoCamera = -2;
int get_white_params_by_json(int chnid, whiteled_params (*table)[EVENT_ENTRIES], json_object *object, const char *key);
json_object *get_pcnt_white_params_json_object(int group);
int get_pcnt_white_params_by_json(int group, whiteled_params *table, json_object *object, const char *key);

json_object *get_http_params_json_object(int chnId, const char *table_name);
int get_http_params_by_json(int chnId, http_notification_params *record, json_object *object, const char *key);

int get_ptz_params_by_json(int chnid, int type, json_object *array, ptz_params *table);
// 1 when the table was written, 0 when the array names no table, -1 when the
// store refused the write or an entry names no camera (nothing written).
[[nodiscard]] int set_ptz_params_by_json(int chnid, int type, json_object *array);
json_object *get_ptz_params_json_object(int type, int chnid);
int get_smart_event_ptz_type(int kind);

int get_audio_file_id_mask();

// Parses a request body; null when it is null or does not parse.
json_object *get_request_tokener_json_object(const char *text);
int on_cgi_get_value_by_json(const char *text, const char *key, int *out);
int on_cgi_get_int_from_json(json_object *object, const char *key, int *out);
int on_cgi_get_string_from_json(json_object *object, const char *key, char *dst, int size);
int on_cgi_is_kx_lpr(int ai_type);
int get_section_info(const char *text, const char *key, char *out, int size);

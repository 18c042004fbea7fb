// Route handlers of the event schedules, video loss, batch trigger targets,
// event PTZ entries, snapshots and exceptions (video module table), and the
// body readers they share.
#pragma once
#include <cstdint>
#include <vector>

struct json_object;

// Event schedules.
int OnGetMotionSchedule(const char *body);            // "/6011"
int OnSetMotionSchedule(const char *body);            // "/6013"
int on_set_move_effective_sche(const char *body);     // "/6152"
int on_get_move_effective_sche(const char *body);     // "/6153"
int on_set_move_email_sche(const char *body);         // "/6118"
int on_get_move_email_sche(const char *body);         // "/6120"
int OnSetMotionEmailSchedule(const char *body);       // no route: "/6118" without the motion record
int on_get_move_ptz_sche(const char *body);           // "/6158"
int on_set_move_ptz_sche(const char *body);           // "/6159"
int on_get_videolost_schedule(const char *body);      // "/6015"
int on_set_videolost_schedule(const char *body);      // "/6017"
int on_get_videolost_email_sche(const char *body);    // "/6124"
int on_set_videolost_audible_sche(const char *body);  // "/6121"
int on_set_videolost_email_sche(const char *body);    // "/6122"
int on_set_videoloss_ptz_sche(const char *body);      // "/6165"
int on_get_videoloss_ptz_sche(const char *body);      // "/6166"
int on_set_alarmin_audible_sche(const char *body);    // "/6125"
int on_set_alarmin_email_sche(const char *body);      // "/6126"
int on_get_alarmin_email_sche(const char *body);      // "/6128"
int on_get_alarmin_audible_sche(const char *body);    // "/6129"
int on_set_alarmin_ptz_sche(const char *body);        // "/6167"
int on_get_alarmin_ptz_sche(const char *body);        // "/6168"
int on_get_alarmin_effective_sche(const char *body);  // "/6169"
int on_set_alarmin_effective_sche(const char *body);  // "/6170"

// Video loss.
int on_get_videolost_info(const char *body);    // "/6014"
int on_set_videolost_info(const char *body);    // "/6016"
int on_set_videolost_others(const char *body);  // "/6123"
int on_get_videoloss_info(const char *body);    // "/6094"
int on_set_videoloss_info(const char *body);    // "/6095"

// Recorder alarm inputs: one trigger target of several inputs.
int on_set_alarm_others(const char *body); // "/6127"

// PTZ action entries of events.
int on_set_ptz_params(const char *body);          // "/6160"
int on_get_ptz_params(const char *body);          // "/6161"
int on_delete_ptz_params(const char *body);       // "/6162"
int on_update_ptz_params(const char *body);       // "/6163"
int on_delete_ptz_params_batch(const char *body); // "/6164"

// Snapshots.
int on_get_snapshot_schedule(const char *body);       // "/6174"
int on_set_snapshot_schedule(const char *body);       // "/6175"
int on_get_snapshot_setting_params(const char *body); // "/6176"
int on_set_snapshot_setting_params(const char *body); // "/6177"
int on_set_snapshot_batch_setting(const char *body);  // "/6178"

// Exceptions.
int on_set_exception(const char *body); // "/6998"
int on_get_exception(const char *body); // "/6999"
// 0 when the object holds the keys "0".."5", else -1 (no route uses it).
int check_exception_info(json_object *body);

// A bare-number body: leading blanks, an optional sign, digits up to the
// first other character (none: 0). -1 for a null body, a number outside
// 0..63 or one too long to read.
int event_body_channel(const char *body);

// The channels 0..63 of the first `count_key` positions of the array
// `list_key`, in list order (a channel listed twice stands twice). Positions
// past the array's end or past 64 are not read, and entries outside 0..63
// are skipped.
std::vector<int> event_list_channels(json_object *body, const char *count_key, const char *list_key);
uint64_t event_channel_mask(const std::vector<int> &channels);

// Sends `code` without waiting on the video module's channel.
void video_notice(int code, const void *payload, int size);

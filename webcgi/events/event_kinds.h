// The event kinds of the video and event module, described for the saver
// engine, and their savers.
#pragma once
#include "event_action_saver.h"

// The descriptions of the event kinds built so far.
extern const event_saver_desc motion_dialog_saver;     // "/6112" dialog
extern const event_saver_desc motion_action_saver;     // "/6117": keys at the top level
extern const event_saver_desc smart_event_dialog_saver; // "dialog" of the video-analysis setters
extern const event_saver_desc smart_event_flat_saver;   // "/6149": keys beside "chnid" and "event"

// The video-analysis setters' saver: type 0..8, the copy mask from "copyChn".
[[nodiscard]] int save_smart_event_dialog_data(unsigned type, json_object *dialog, uint64_t copy_mask);
// The motion dialog's saver (notice 1403 included).
[[nodiscard]] int save_motion_dialog_data(json_object *dialog);

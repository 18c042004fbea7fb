// Route handlers of the motion and smart-event settings (video module table).
#pragma once

// Each handler takes the request body as text and returns an int; the quoted path beside it names
// its route.
int on_get_movedetect_info(const char *body);  // "/6010"
int on_set_movedetect_info(const char *body);  // "/6012"
int on_set_motion_dialog(const char *body);    // "/6112"
int on_set_movedetect_and_schedule(const char *body); // "/6113"
int on_set_movedetect_params(const char *body); // "/6114"
int on_set_move_action(const char *body);      // "/6117"
int on_set_move_others(const char *body);      // "/6119"
int on_get_smart_event_schedule(const char *body); // "/6148"
int on_set_smart_event_schedule(const char *body); // "/6149"
int on_set_vca_allrtm_others(const char *body);    // "/6150"
int on_get_vca_common_para(const char *body);      // "/6151"

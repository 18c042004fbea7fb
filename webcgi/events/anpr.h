// Plate recognition's routes of the video and event module.
#pragma once

// Plate lists.
int on_set_anpr_del_lpr_plate(const char *body);
int on_set_anpr_add_lpr_plate(const char *body);
int on_set_anpr_update_lpr_plate(const char *body);

// The reading side of an event's actions: its schedules and its white-light
// and HTTP tables as the event pages show them, added to a reply object.
#pragma once
#include "event_action_saver.h"

#include <json-c/json.h>
#include <span>

using event_table_name_fn = void (*)(event_table table, unsigned selector, char name[64]);

// Each schedule of `schedules` under its key, read for (channel, selector).
void add_event_schedules_json(json_object *o, std::span<const event_schedule_slot> schedules, int channel,
                              unsigned selector);

// "white" (the white-light schedule) and "whiteInfo" (its entries) of the
// channel, from the selector's tables.
void add_event_white_json(json_object *o, int channel, event_table_name_fn table_name, unsigned selector);

// "httpSche" (the HTTP notification schedule) and "httpParams" of the
// channel, from the selector's tables.
void add_event_http_json(json_object *o, int channel, event_table_name_fn table_name, unsigned selector);

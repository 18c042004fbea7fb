/*
 * Builds the reading side of the event pages. Each function reads one group of an event channel's
 * action tables from the store and adds it to the given JSON object under fixed keys. A heap
 * schedule buffer holds each schedule read, and every table name comes from the caller's
 * table_name callback for the selector.
 */
#include "event_action_json.h"

#include "event_store.h"
#include "web_utils.h"

#include <cstring>
#include <memory>

void add_event_schedules_json(json_object *o, std::span<const event_schedule_slot> schedules, int channel,
                              unsigned selector) {
    auto s = std::make_unique<schedule>();
    for (const event_schedule_slot &sl : schedules) {
        // The buffer is zeroed before every read, so a slot whose read leaves fields untouched
        // does not carry the previous slot's values into its JSON.
        std::memset(s.get(), 0, sizeof *s);
        sl.read(s.get(), channel, selector);
        json_object_object_add(o, sl.key, get_schedule_json_object(s.get()));
    }
}

void add_event_white_json(json_object *o, int channel, event_table_name_fn table_name, unsigned selector) {
    auto s = std::make_unique<schedule>();
    event_table_ref ref{};
    ref.id = channel;
    // The white-light schedule is read through a ref of (channel, table name), while the entries
    // below take the name and the channel separately.
    table_name(event_table::white_schedule, selector, ref.name);
    read_whiteled_effective_schedule(VODAVED_DB, s.get(), &ref);
    json_object_object_add(o, "white", get_schedule_json_object(s.get()));
    char name[64];
    table_name(event_table::white_entries, selector, name);
    json_object_object_add(o, "whiteInfo", get_white_params_json_object(channel, name));
}

void add_event_http_json(json_object *o, int channel, event_table_name_fn table_name, unsigned selector) {
    auto s = std::make_unique<schedule>();
    char name[64];
    table_name(event_table::http_schedule, selector, name);
    // The schedule buffer and the 64-byte name buffer are both reused: the name is refilled for
    // the parameters table before the second read.
    read_http_notification_schedule(VODAVED_DB, s.get(), name, channel);
    json_object_object_add(o, "httpSche", get_schedule_json_object(s.get()));
    table_name(event_table::http_params, selector, name);
    json_object_object_add(o, "httpParams", get_http_params_json_object(channel, name));
}

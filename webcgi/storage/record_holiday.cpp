// The holiday list: "/6030" and "/6031".
#include "json_ptr.h"
#include "record_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "record_store.h"
#include "store_records.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {
// Pairs a JSON key with a pointer to member, so one table drives both building the reply and
// reading the request.
struct HolidayField {
    const char *key;
    int32_t holiday::*field;
};

// The integer keys in reply order; "name" follows "id".
const HolidayField holiday_fields[] = {
    {"enable", &holiday::enable},         {"type", &holiday::type},
    {"startYear", &holiday::startYear},   {"startMon", &holiday::startMon},
    {"startMDay", &holiday::startMDay},   {"startMWeek", &holiday::startMWeek},
    {"startWDay", &holiday::startWDay},   {"endYear", &holiday::endYear},
    {"endMon", &holiday::endMon},         {"endMDay", &holiday::endMDay},
    {"endMWeek", &holiday::endMWeek},     {"endWDay", &holiday::endWDay},
};

// Keys come out as id, name, then the table's order from enable to endWDay.
json_object *holiday_json_object(const holiday &h) {
    json_object *o = json_object_new_object();
    json_add_int(o, "id", h.id);
    json_object_object_add(o, "name", json_field_text(h.name));
    for (const auto &f : holiday_fields)
        json_add_int(o, f.key, h.*f.field);
    return o;
}

void get_holiday_by_json(json_object *json, holiday &h) {
    // Cleared first so every key the request lacks stays zero.
    h = {};
    h.id = json_key_or(json, "id", 0);
    // The name is copied only when the member exists; a member whose string is null stores an
    // empty name.
    if (json_object *name = json_member(json, "name")) {
        const char *text = json_object_get_string(name);
        nvr_copy_text(h.name, sizeof(h.name), text ? text : "");
    }
    for (const auto &f : holiday_fields)
        h.*f.field = json_int_or(json, f.key, 0);
}
} // namespace

// Only id, enable and type are checked: id must be 0 to 31, enable 0 or 1, type non-negative; for
// example id 32 or enable 2 returns -1, and the date fields pass whatever they hold.
int check_holiday_info(json_object *json) {
    if (!json || !json_has(json, "id") || !json_has(json, "enable") || !json_has(json, "type"))
        return -1;
    const int id = json_key_or(json, "id", -1);
    const int enable = json_int_or(json, "enable", -1);
    if (id < 0 || id >= HOLIDAY_ROWS || (enable != 0 && enable != 1) || json_int_or(json, "type", -1) < 0)
        return -1;
    return 0;
}

int on_get_holiday_info(const char *) {
    // Zeroed so rows past what the store fills stay zero.
    holiday holidays[HOLIDAY_ROWS] = {};
    int count = 0;
    read_holidays(VODAVED_DB, holidays, &count);

    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // The count is clamped before indexing: a count of 40 lists 32 holidays, a count of -1 lists
    // none.
    for (int i = 0; i < std::clamp(count, 0, HOLIDAY_ROWS); ++i)
        json_object_array_add(list, holiday_json_object(holidays[i]));
    json_object_object_add(reply.get(), "holidays", list);
    return cgi_reply_json(reply.get());
}

int on_set_holiday_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_holiday_info(json.get()) != 0)
        return -1;
    holiday h;
    get_holiday_by_json(json.get(), h);
    // A failed write replies with the text error and sends no notice or log.
    if (write_holiday(VODAVED_DB, &h) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Notice, log, reply, then cgi_stop_ipc; the log's channel field is the id plus one, so
    // holiday 0 logs 1.
    record_notify(REQUEST_SET_HOLIDAY, nullptr, 0);
    record_send_log(LOG_PARAM_HOLIDAY, h.id + 1);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    cgi_stop_ipc();
    return 0;
}

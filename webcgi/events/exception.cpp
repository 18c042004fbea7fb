// The exception settings and their HTTP notifications ("/6998", "/6999").
#include "event_schedule_routes.h"

#include "cgi_reply.h"
#include "video_module.h"
#include "event_settings_store.h"
#include "json_ptr.h"
#include "web_utils.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Fewest entries accepted in the "exception" array; entries past the array's end take
// json_list_int_or's fallback of 0.
constexpr int kMinExceptions = 8;

} // namespace

int check_exception_info(json_object *body) {
    // json_object_object_get_ex with a null value pointer only tests whether the key is present.
    for (const char *key : {"0", "1", "2", "3", "4", "5"})
        if (!json_object_object_get_ex(body, key, nullptr))
            return -1;
    return 0;
}

int on_get_exception(const char *) {
    trigger_alarms t;
    read_trigger_alarms(VODAVED_DB, &t);
    http_notification_params table[EXCEPTION_KINDS];
    // Kinds without stored HTTP settings read back with empty url and username.
    read_http_notification_params_init(VODAVED_DB, EXCEPTION_HTTP_TABLE, table, EXCEPTION_KINDS);

    json_ptr reply(json_object_new_object());
    json_object *http = json_object_new_object();
    json_object_object_add(reply.get(), "httpParams", http);
    char name[32] = "";
    for (int kind = 0; kind < EXCEPTION_KINDS; kind++) {
        get_exception_name(kind, name, sizeof name);
        // Kinds with no name are left out of "httpParams", and the set route likewise stores them
        // as unconfigured.
        if (!name[0])
            continue;
        json_object *e = json_object_new_object();
        json_object_object_add(e, "url", json_field_text(table[kind].url));
        json_object_object_add(e, "username", json_field_text(table[kind].username));
        // Stored secrets are write-only.
        json_add_text(e, "password", "");
        json_object_object_add(http, name, e);
    }
    json_object *list = json_object_new_array();
    for (int32_t v : t.exception)
        json_object_array_add(list, json_object_new_int(v));
    json_object_object_add(reply.get(), "exception", list);
    json_add_int(reply.get(), "recordFailedMailInterval", t.recordFailedMailInterval);
    return cgi_reply_json(reply.get());
}

int on_set_exception(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    json_object *list = json_member(j, "exception");
    // A missing or non-array "exception", or one shorter than 8, is refused before any store work
    // starts.
    if (!list || !json_object_is_type(list, json_type_array) || json_array_len(list) < kMinExceptions)
        return -1;
    trigger_alarms t{};
    for (size_t k = 0; k < EXCEPTION_ENTRIES; k++)
        t.exception[k] = json_list_int_or(list, k, 0);
    t.recordFailedMailInterval = json_int_or(j, "recordFailedMailInterval", 0);
    // The switches and the HTTP table are stored together or not at all;
    // the core service hears of them once both are.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok() || write_trigger_alarms(VODAVED_DB, &t) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    json_object *http = json_member(j, "httpParams");
    // Without an "httpParams" object, only the switches are written and the HTTP table is left
    // untouched.
    const bool http_set = http && json_object_is_type(http, json_type_object);
    if (http_set) {
        if (edit_http_notification_params_batch(VODAVED_DB, EXCEPTION_HTTP_TABLE, EXCEPTION_KINDS,
                                                [&](http_notification_params *table) {
            for (int kind = 0; kind < EXCEPTION_KINDS; kind++) {
                http_notification_params &e = table[kind];
                char name[32] = "";
                get_exception_name(kind, name, sizeof name);
                json_object *params = name[0] ? json_member(http, name) : nullptr;
                // The stored password is saved before the entry is cleared, so it can be restored
                // below.
                char stored[sizeof e.password];
                std::memcpy(stored, e.password, sizeof stored);
                // Only an entry stored for this kind (chnId equal to the kind) lends its password;
                // an unconfigured entry (chnId -1) gives none.
                const bool was_set = e.chnId == kind;
                std::memset(&e, 0, sizeof e);
                // A kind that the request leaves out is stored as not configured, and its saved
                // password is dropped.
                if (!params) {
                    e.chnId = -1;
                    continue;
                }
                e.chnId = kind;
                copy_member_text(e.url, params, "url");
                copy_member_text(e.username, params, "username");
                copy_member_text(e.password, params, "password");
                // An absent or empty password keeps the one stored for the kind.
                if (!e.password[0] && was_set)
                    std::memcpy(e.password, stored, sizeof e.password);
            }
            // Every entry is stored, also one that reads as it did; the write
            // joins the edit's transaction.
            return write_http_notification_params_batch(VODAVED_DB, table, EXCEPTION_HTTP_TABLE, EXCEPTION_KINDS);
        }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    // The notices go out only after the commit succeeds, so the core service never sees
    // uncommitted settings.
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    video_notice(REQUEST_SET_EXCEPTION, nullptr, 0);
    if (http_set)
        video_notice(REQUEST_SET_EXCEPTION_HTTP, nullptr, 0);
    return cgi_writeback_webserver(CGI_REPLY_JSON, R"({"status":"CGI SUCCESS"})");
}

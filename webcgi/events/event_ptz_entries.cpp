// The PTZ action table of an event source, entry by entry ("/6160"-"/6164").
// "type" names the table (ptz_event_type); type 20 is the people-counting
// table. A source's table holds one entry per PTZ channel.
#include "event_schedule_routes.h"

#include "cgi_reply.h"
#include "event_settings_store.h"
#include "json_ptr.h"
#include "web_utils.h"

namespace {

struct entry_request {
    json_ptr body;
    int type = 0;
    int source = -1;
};

// The parsed body, its table type and source; false (no reply) when the
// body is not JSON.
bool parse(const char *text, entry_request &r) {
    r.body = json_parse_body(text);
    if (!r.body)
        return false;
    r.type = json_int_or(r.body.get(), "type", 0);
    r.source = json_key_or(r.body.get(), "chn_id", 0);
    return true;
}

bool source_ok(const entry_request &r) { return r.source >= 0 && r.source < MAX_CHANNELS; }

// Only the field that "acto_ptz_type" names is taken.
ptz_params build_entry(const entry_request &r) {
    json_object *j = r.body.get();
    ptz_params e{};
    e.id = r.source;
    e.acto_ptz_channel = json_key_or(j, "acto_ptz_channel", 0);
    e.acto_ptz_type = json_int_or(j, "acto_ptz_type", 0);
    switch (e.acto_ptz_type) {
    case 1:
        e.acto_ptz_preset = json_int_or(j, "acto_ptz_preset", 0);
        break;
    case 2:
        e.acto_ptz_patrol = json_int_or(j, "acto_ptz_patrol", 0);
        break;
    case 3:
        e.acto_ptz_pattern = json_int_or(j, "acto_ptz_pattern", 0);
        break;
    default:
        break;
    }
    return e;
}

[[nodiscard]] int add_entry(int type, const ptz_params &e) {
    return type == PTZ_EVENT_PEOPLECNT ? write_peoplecnt_ptz_params(VODAVED_DB, &e) : write_ptz_params(VODAVED_DB, &e, type);
}
[[nodiscard]] int update_entry(int type, const ptz_params &e, int previous) {
    return type == PTZ_EVENT_PEOPLECNT ? update_peoplecnt_ptz_params(VODAVED_DB, &e, previous)
                                       : update_ptz_params(VODAVED_DB, &e, type, previous);
}
[[nodiscard]] int delete_entry(int type, int source, int channel) {
    ptz_params key{};
    key.id = source;
    key.acto_ptz_channel = channel;
    return type == PTZ_EVENT_PEOPLECNT ? delete_peoplecnt_ptz_params(VODAVED_DB, &key) : delete_ptz_params(VODAVED_DB, &key, type);
}

int reply(int result) {
    return result == 0 ? cgi_writeback_webserver(CGI_REPLY_TEXT, "OK") : cgi_error_to_webserver(CGI_REPLY_TEXT);
}

} // namespace

int on_set_ptz_params(const char *body) {
    entry_request r;
    if (!parse(body, r))
        return -1;
    const ptz_params e = build_entry(r);
    // Any target channel is stored as given, but one of another type is none.
    if (!source_ok(r) || e.acto_ptz_channel == kNoKey)
        return reply(-1);
    return reply(add_entry(r.type, e));
}

int on_update_ptz_params(const char *body) {
    entry_request r;
    if (!parse(body, r))
        return -1;
    const ptz_params e = build_entry(r);
    const int previous = json_key_or(r.body.get(), "old_chn_id", 0);
    if (!source_ok(r) || e.acto_ptz_channel == kNoKey || previous == kNoKey)
        return reply(-1);
    return reply(update_entry(r.type, e, previous));
}

int on_delete_ptz_params(const char *body) {
    entry_request r;
    if (!parse(body, r))
        return -1;
    const int channel = json_key_or(r.body.get(), "acto_ptz_channel", 0);
    if (!source_ok(r) || channel < 0)
        return reply(-1);
    return reply(delete_entry(r.type, r.source, channel));
}

int on_delete_ptz_params_batch(const char *body) {
    entry_request r;
    if (!parse(body, r))
        return -1;
    json_object *list = json_member(r.body.get(), "ptzChannel");
    if (!source_ok(r) || !list || !json_object_is_type(list, json_type_array))
        return reply(-1);
    // The listed entries go together or not at all: a refused delete answers the error and undoes the others.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return reply(-1);
    for (size_t i = 0; i < json_array_len(list); i++)
        if (int ch = 0; json_list_int(list, i, ch) && delete_entry(r.type, r.source, ch) != 0)
            return reply(-1);
    return reply(txn.commit());
}

int on_get_ptz_params(const char *body) {
    entry_request r;
    if (!parse(body, r))
        return -1;
    if (!source_ok(r))
        return reply(-1);
    // The entries in use in table order, without "acto_ptz_pattern".
    json_ptr o(json_object_new_object());
    json_object_object_add(o.get(), "ptzInfo", get_ptz_params_json_object(r.type, r.source));
    return cgi_reply_json(o.get());
}

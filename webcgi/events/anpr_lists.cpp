// The plate lists ("/6183" delete, "/6184" add, "/6185" update): entries of
// the plate-list database, found by their decoded plate text. Every element
// is checked before the store is touched, and each route's store calls run
// in one transaction, so a request changes all its plates or none.
#include "anpr.h"
#include "anpr_records.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "kxstd.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kAnprDb = VODAVED_ANPR_DB;

struct kx_deleter {
    void operator()(anpr_list *p) const { kx_free(p); }
};
using entries_ptr = std::unique_ptr<anpr_list, kx_deleter>;

// "cnt" of the body when it lies in 1..10000, else 0.
int body_count(json_object *body) {
    const int n = json_key_or(body, "cnt", 0);
    return n >= 1 && n <= ANPR_MAX_PLATES ? n : 0;
}

// The elements of "plate" that are read: the first "cnt" at most.
size_t elements(json_object *body, int cnt) { return std::min(json_array_len(json_member(body, "plate")), size_t(cnt)); }

bool is_text(json_object *v) { return v && json_object_is_type(v, json_type_string); }

// A text element cut to the field and copied; false when it is no text.
template <size_t N> bool take_text(char (&field)[N], json_object *v) {
    if (!is_text(v))
        return false;
    nvr_copy_text(field, N, json_object_get_string(v));
    return true;
}

// A plate element, cut to the field and then decoded inside it; false when
// it is no text or nothing is left after decoding.
bool take_plate(char (&field)[64], json_object *v) {
    if (!take_text(field, v))
        return false;
    get_url_decode(field);
    return field[0] != '\0';
}

// element i of "plate" as an array of exactly n texts, or null.
json_object *tuple(json_object *plates, size_t i, size_t n) {
    json_object *e = json_array_at(plates, i);
    if (json_array_len(e) != n)
        return nullptr;
    for (size_t k = 0; k < n; k++)
        if (!is_text(json_array_at(e, k)))
            return nullptr;
    return e;
}

// `body` inside one transaction of the plate-list database: 0 when it
// returned 0 and the transaction committed.
template <class F> [[nodiscard]] int in_lists_transaction(F &&body) {
    return vdb_transaction(kAnprDb, [](void *ctx) { return (*static_cast<F *>(ctx))(); }, &body);
}

entries_ptr take_entries(size_t n) {
    return entries_ptr(static_cast<anpr_list *>(kx_calloc(n ? n : 1, sizeof(anpr_list))));
}

} // namespace

int on_set_anpr_del_lpr_plate(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int cnt = body_count(o.get());
    if (!cnt)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const size_t n = elements(o.get(), cnt);
    entries_ptr entries = take_entries(n);
    if (!entries || n == 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *plates = json_member(o.get(), "plate");
    for (size_t i = 0; i < n; i++)
        if (!take_plate(entries.get()[i].plate, json_array_at(plates, i)))
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    o.reset();
    if (in_lists_transaction([&] { return delete_anpr_lists(kAnprDb, entries.get(), int(n)); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_anpr_add_lpr_plate(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int cnt = body_count(o.get());
    if (!cnt)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const size_t n = elements(o.get(), cnt);
    entries_ptr entries = take_entries(n);
    if (!entries || n == 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_object *plates = json_member(o.get(), "plate");
    for (size_t i = 0; i < n; i++) {
        anpr_list &e = entries.get()[i];
        json_object *pair = tuple(plates, i, 2);
        if (!pair || !take_text(e.type, json_array_at(pair, 0)) || !take_plate(e.plate, json_array_at(pair, 1)))
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    o.reset();
    if (in_lists_transaction([&] { return write_anpr_list_replace_batch(kAnprDb, entries.get(), int(n)); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "count", int(n));
    return cgi_reply_json(reply.get());
}

int on_set_anpr_update_lpr_plate(const char *body) {
    if (!body || !*body)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const int cnt = body_count(o.get());
    if (!cnt)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const size_t n = elements(o.get(), cnt);
    json_object *plates = json_member(o.get(), "plate");
    struct Change {
        anpr_list old_entry, entry;
    };
    std::unique_ptr<Change[]> changes(new Change[n ? n : 1]());
    for (size_t i = 0; i < n; i++) {
        Change &c = changes[i];
        json_object *e = tuple(plates, i, 3);
        if (!e || !take_plate(c.old_entry.plate, json_array_at(e, 0)) || !take_text(c.entry.type, json_array_at(e, 1)) ||
            !take_plate(c.entry.plate, json_array_at(e, 2)))
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    o.reset();
    int rc = in_lists_transaction([&] {
        for (size_t i = 0; i < n; i++) {
            const Change &c = changes[i];
            if (delete_anpr_list(kAnprDb, &c.old_entry) != 0)
                return -1;
            anpr_list found;
            int listed = read_anpr_list_plate(kAnprDb, &found, c.entry.plate);
            if (listed < 0)
                return -1;
            if ((listed == 0 ? write_anpr_list(kAnprDb, &c.entry) : update_anpr_list(kAnprDb, &c.entry)) != 0)
                return -1;
        }
        return 0;
    });
    if (rc != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

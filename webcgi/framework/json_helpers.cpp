/*
 * Implements the body readers and reply writer the request modules share: a body is parsed into an
 * owned json-c object, or read as one bare decimal number, and members are read as integers or
 * text through the on_cgi_get_* and json_read_int readers, with the fallback for a missing or
 * wrong member chosen per call.
 */
#include "cgi_reply.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

json_ptr json_parse_body(const char *body) {
    json_ptr o(body ? get_request_tokener_json_object(body) : nullptr);
    // A parsed value of another type is freed here by json_ptr, so callers only ever test the
    // result for null.
    if (o && !json_object_is_type(o.get(), json_type_object))
        o.reset();
    return o;
}

bool body_missing(const char *body) { return !body || body[std::strspn(body, " \t\r\n")] == '\0'; }

bool body_number(const char *body, int &value) {
    if (body_missing(body))
        return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(body, &end, 10);
    // Refuses a body with no digits, a strtoll overflow, a value outside 32 bits, or any text but
    // white space after the number: " 12 " gives 12, "12a" gives false.
    if (end == body || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || !body_missing(end))
        return false;
    value = int(v);
    return true;
}

int json_int_or(json_object *object, const char *key, int def) {
    int v = def;
    return json_read_int(object, key, v) == JsonInt::ok ? v : def;
}

int json_key_or(json_object *object, const char *key, int def) {
    int v = def;
    const JsonInt read = json_read_int(object, key, v);
    return json_key_of(read, v, def);
}

bool json_int_in(json_object *object, const char *key, int lo, int hi) {
    int v = 0;
    return on_cgi_get_int_from_json(object, key, &v) == 0 && v >= lo && v <= hi;
}

int cgi_reply_json(json_object *object) {
    return cgi_writeback_webserver(CGI_REPLY_JSON, json_object_to_json_string(object));
}

bool json_get_text(json_object *object, const char *key, char *out, size_t size) {
    return size > 0 && on_cgi_get_string_from_json(object, key, out, int(size)) == 0;
}

bool json_get_int(json_object *object, const char *key, int32_t &out) {
    int v = 0;
    if (on_cgi_get_int_from_json(object, key, &v) != 0)
        return false;
    out = v;
    return true;
}

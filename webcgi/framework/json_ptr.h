// Owning handle of a json-c object (json_object_put on release).
#pragma once
#include "field_text.h"

#include <json-c/json.h>

#include <cstdint>
#include <memory>

struct json_put_deleter {
    void operator()(json_object *o) const { json_object_put(o); }
};
using json_ptr = std::unique_ptr<json_object, json_put_deleter>;

// Element i of `array` when it is an array that long, else null (borrowed).
inline json_object *json_array_at(json_object *array, size_t i) {
    if (!array || !json_object_is_type(array, json_type_array) || i >= json_object_array_length(array))
        return nullptr;
    return json_object_array_get_idx(array, i);
}

inline size_t json_array_len(json_object *array) {
    return array && json_object_is_type(array, json_type_array) ? json_object_array_length(array) : 0;
}

// The member `key` of an object (borrowed), or null.
inline json_object *json_member(json_object *object, const char *key) {
    json_object *v = nullptr;
    if (!object || !key || !json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, key, &v))
        return nullptr;
    return v;
}

// Element i of a list of objects, or null when it is no object.
inline json_object *json_list_object(json_object *list, size_t i) {
    json_object *v = json_array_at(list, i);
    return v && json_object_is_type(v, json_type_object) ? v : nullptr;
}

// A text element: its text when it is a JSON string, else "".
inline const char *json_text_or_empty(json_object *v) {
    return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "";
}

// Helpers the request modules share for reading bodies and building replies.

// The parsed request body when it is a JSON object, else null: a body of
// another type (array, number, text, true, null) names nothing a handler reads.
json_ptr json_parse_body(const char *body);

// No body, or one of white space only.
bool body_missing(const char *body);
// The body as a bare decimal number (white space around it allowed); false
// for a missing body and for any other text.
bool body_number(const char *body, int &value);

// A value as a body's integer (see web_utils_json.cpp for what counts).
bool json_value_int(json_object *v, int &out);

// The same read of 64 bits (a mask of channels): a JSON integer within 64
// bits, or a text of a whole decimal number within 64 bits.
bool json_value_int64(json_object *v, int64_t &out);

enum class JsonInt { ok, absent, wrong };
// The member `key` as an integer into out: ok, absent, or wrong when the
// member is there but names no integer (out unchanged then).
JsonInt json_read_int(json_object *object, const char *key, int &out);

// The key's integer, or `def` when the key is absent or names no integer: for
// plain values (flags, levels). Never for a channel, id, index or count:
// key_reads_tests refuses it on members named like keys.
int json_int_or(json_object *object, const char *key, int def);

// What a key of another type reads as: below every channel, id, index and
// count a handler admits, so its range check refuses the request.
inline constexpr int kNoKey = INT32_MIN;
// A channel, id, index or count: its integer, `def` when the key is absent,
// and kNoKey when it is there of another type. A wrong type must not fall
// back to the default, which is mostly channel or account 0.
int json_key_or(json_object *object, const char *key, int def);
// A key's read as the key reader gives it: v when ok, def when absent,
// kNoKey when wrong.
inline int json_key_of(JsonInt read, int v, int def) {
    return read == JsonInt::ok ? v : read == JsonInt::absent ? def : kNoKey;
}

// The member `key` as a number that may hold a fraction (a position): a JSON
// integer or fraction that is finite; false (out unchanged) when it is
// absent or of another type (a text, even of digits, names no position).
bool json_read_number(json_object *object, const char *key, double &out);

// List elements. A list of channels, ids, ports or copy targets holds JSON
// integers of 32 bits: element i is ok, absent past the list's end (or when
// there is no list), and wrong when it is null or of another type (a text,
// even of digits, a fraction, true, a list or an object): such an element
// names nothing.
JsonInt json_list_read(json_object *list, size_t i, int &out);
// Element i of such a list into out; false when it is absent or wrong.
inline bool json_list_int(json_object *list, size_t i, int &out) { return json_list_read(list, i, out) == JsonInt::ok; }
// Element i of a list of plain values (switches, types, thresholds, the
// positions of a tuple): read as the value reader reads a member, `def`
// past the list's end and for an element that names no integer.
int json_list_int_or(json_object *list, size_t i, int def);
// Element i of a tuple that names a channel ([chnid, mode, time]) by the
// list rule above: `def` past the tuple's end, kNoKey when it is wrong.
int json_list_key_or(json_object *list, size_t i, int def);

// The key is present, an integer, and lies in lo..hi.
bool json_int_in(json_object *object, const char *key, int lo, int hi);

inline bool json_has(json_object *object, const char *key) { return json_member(object, key) != nullptr; }
// The key is there, even as null: for a key that must be given, where a null
// is answered as every other value that names nothing, not as a missing key.
inline bool json_is_member(json_object *object, const char *key) {
    return object && key && json_object_is_type(object, json_type_object) &&
           json_object_object_get_ex(object, key, nullptr);
}

// A text field of a record, read no further than the field even when the
// stored bytes carry no terminating NUL.
inline json_object *json_field_text(std::string_view text) {
    return json_object_new_string_len(text.data(), int(text.size()));
}
template <size_t N> inline json_object *json_field_text(const char (&field)[N]) {
    return json_field_text(field_text(field));
}

inline void json_add_int(json_object *object, const char *key, int value) {
    json_object_object_add(object, key, json_object_new_int(value));
}

inline void json_add_text(json_object *object, const char *key, const char *text) {
    json_object_object_add(object, key, json_object_new_string(text ? text : ""));
}

// A record's text field as the member `key`.
template <size_t N> inline void json_add_field(json_object *object, const char *key, const char (&field)[N]) {
    json_object_object_add(object, key, json_field_text(field));
}

// The key's text into out (cut to size - 1); false when the key is absent.
bool json_get_text(json_object *object, const char *key, char *out, size_t size);
// The key's integer into out; false (out unchanged) when the key is absent
// or names no integer.
bool json_get_int(json_object *object, const char *key, int32_t &out);

// Writes the object as the JSON reply.
int cgi_reply_json(json_object *object);

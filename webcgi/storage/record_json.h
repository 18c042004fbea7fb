// Small JSON helpers of the record module.
#pragma once
#include "json_ptr.h"

#include <cstring>

// A text field of a record, read no further than the field even when the
// stored bytes carry no terminating NUL.
template <size_t N> inline json_object *record_json_text(const char (&field)[N]) {
    return json_object_new_string_len(field, int(strnlen(field, N)));
}

inline void record_json_add_int(json_object *o, const char *key, int value) {
    json_object_object_add(o, key, json_object_new_int(value));
}

inline bool record_json_has(json_object *o, const char *key) { return json_member(o, key) != nullptr; }

// The key's integer, or `def` when the key is absent.
int record_json_int(json_object *o, const char *key, int def);

// Writes the object as the JSON reply.
int record_reply_json(json_object *o);

// The parsed request body (framework parser), or null.
json_ptr record_parse_body(const char *body);

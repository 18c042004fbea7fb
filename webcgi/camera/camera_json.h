// Small JSON helpers of the camera module.
#pragma once
#include <json-c/json.h>

#include <cstring>
#include <memory>

struct CameraJsonPut {
    void operator()(json_object *o) const { json_object_put(o); }
};
using CameraJson = std::unique_ptr<json_object, CameraJsonPut>;

// A text field of a record, read no further than the field even when the
// stored bytes carry no terminating NUL.
template <size_t N> inline json_object *camera_json_text(const char (&field)[N]) {
    return json_object_new_string_len(field, int(strnlen(field, N)));
}

inline void camera_json_add(json_object *o, const char *key, json_object *value) { json_object_object_add(o, key, value); }
inline void camera_json_add_int(json_object *o, const char *key, int value) {
    json_object_object_add(o, key, json_object_new_int(value));
}

// Writes the object as the JSON reply.
int camera_reply_json(json_object *o);

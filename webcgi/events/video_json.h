// Small JSON helpers of the video and event module.
#pragma once
#include <json-c/json.h>

#include <cstring>
#include <memory>

struct VideoJsonPut {
    void operator()(json_object *o) const { json_object_put(o); }
};
using VideoJson = std::unique_ptr<json_object, VideoJsonPut>;

// A text field of a record, read no further than the field even when the
// stored bytes carry no terminating NUL.
template <size_t N> inline json_object *video_json_text(const char (&field)[N]) {
    return json_object_new_string_len(field, int(strnlen(field, N)));
}

inline void video_json_add(json_object *o, const char *key, json_object *value) { json_object_object_add(o, key, value); }
inline void video_json_add_int(json_object *o, const char *key, int value) {
    json_object_object_add(o, key, json_object_new_int(value));
}

// Writes the object as the JSON reply.
int video_reply_json(json_object *o);

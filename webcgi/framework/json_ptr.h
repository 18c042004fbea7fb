// Owning handle of a json-c object (json_object_put on release).
#pragma once
#include <json-c/json.h>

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

// A text element: its text when it is a JSON string, else "".
inline const char *json_text_or_empty(json_object *v) {
    return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "";
}

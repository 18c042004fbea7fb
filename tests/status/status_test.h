// Fixture of the status module's tests: the camera module's end-to-end
// fixture plus a parsed view of JSON replies.
#pragma once
#include "module_test.h"

#include <json-c/json.h>

#include <memory>
#include <string>

struct JsonFree {
    void operator()(json_object *o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonFree>;

// The reply's JSON after the JSON header; null (with a failure) otherwise.
inline Json reply_json(const std::string &out) {
    if (out.compare(0, kJson.size(), kJson) != 0) {
        ADD_FAILURE() << "not a JSON reply: " << out.substr(0, 200);
        return nullptr;
    }
    Json j(json_tokener_parse(out.c_str() + kJson.size()));
    EXPECT_TRUE(j) << out.substr(0, 200);
    return j;
}

inline json_object *at(json_object *o, const char *key) {
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, key, &v) ? v : nullptr;
}
// json-c aborts on an array call with anything but an array: a reply of
// another shape fails the checks instead.
inline json_object *at(json_object *a, size_t i) {
    return json_object_is_type(a, json_type_array) ? json_object_array_get_idx(a, i) : nullptr;
}
inline json_object *at(json_object *a, int i) { return i < 0 ? nullptr : at(a, size_t(i)); }
inline int int_at(json_object *o, const char *key) { return json_object_get_int(at(o, key)); }
inline std::string text_at(json_object *o, const char *key) {
    json_object *v = at(o, key);
    return v ? json_object_get_string(v) : "<missing>";
}
inline size_t len(json_object *a) {
    return json_object_is_type(a, json_type_array) ? json_object_array_length(a) : 0;
}
// The object's keys joined by ',' in their order.
inline std::string keys_of(json_object *o) {
    std::string keys;
    json_object_object_foreach(o, k, v) {
        (void)v;
        if (!keys.empty())
            keys.push_back(',');
        keys.append(k);
    }
    return keys;
}

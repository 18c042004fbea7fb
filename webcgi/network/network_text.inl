// Template bodies of the JSON-to-field helpers of network_module.h.
#pragma once
#include "json_ptr.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>

template <size_t N> void json_take_text(json_object *body, const char *key, char (&field)[N]) {
    std::memset(field, 0, N);
    json_take_text_if(body, key, field);
}

template <size_t N> void json_take_text_if(json_object *body, const char *key, char (&field)[N]) {
    json_object *v = json_member(body, key);
    if (!v)
        return;
    char text[N];
    nvr_copy_text(text, N, json_object_get_string(v) ? json_object_get_string(v) : "");
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

template <size_t N> void json_take_secret(json_object *body, const char *key, char (&field)[N]) {
    json_object *v = json_member(body, key);
    const char *text = v ? json_object_get_string(v) : nullptr;
    if (!text || !*text)
        return;
    std::memset(field, 0, N);
    nvr_copy_text(field, N, text);
}

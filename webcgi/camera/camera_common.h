// Small helpers the camera handlers and reply builders share: the ask-and-wait
// and notify shapes, reading reply records, copying body texts into request
// records and writing a builder's reply.
#pragma once
#include "camera_module.h"
#include "json_ptr.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "web_utils.h"

#include <cstdint>
#include <cstring>
#include <string>

#define CAMERA_NO_REPLY (-1) // a time-out writes nothing

// Shape 1: send, wait, and on a time-out write the error reply of `timeout_reply`
// (CGI_REPLY_TEXT, CGI_REPLY_JSON or CAMERA_NO_REPLY). 0.
int camera_ask(int code, const void *payload, int size, int timeout_reply);
// Shape 2: send without waiting.
void camera_notify(int code, const void *payload, int size);

inline bool camera_channel_ok(int ch) { return ch >= 0 && ch < CAMERA_MAX_CHANNELS; }

// Record `index` of reply data (reply data carries no alignment promise).
template <class T> T reply_record(const void *data, int index = 0) {
    T rec;
    memcpy(&rec, static_cast<const unsigned char *>(data) + size_t(index) * sizeof(T), sizeof rec);
    return rec;
}

// The body's text for `key`, cut to `max_chars` characters and the field; an
// absent key leaves the (zero-filled) field empty.
template <size_t N> void body_text(char (&field)[N], json_object *o, const char *key, size_t max_chars = N - 1) {
    size_t room = (max_chars < N - 1 ? max_chars : N - 1) + 1;
    memset(field, 0, N);
    on_cgi_get_string_from_json(o, key, field, int(room));
}

// 64 characters, character i '1' when bit i of the mask is set.
std::string camera_mask_text(uint64_t mask);

// A text of at most `n` bytes of `data`, ending at the first NUL.
inline json_object *json_bounded_text(const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    return json_object_new_string_len(p, int(strnlen(p, n)));
}

// A builder's reply: written, then g_callback_done set to `flag`.
int camera_reply_json(json_object *o, int flag = 1);
int camera_reply_text(const char *text, int flag = 1);
int camera_reply_error(int kind);

// Small helpers the camera handlers and reply builders share: the ask-and-wait
// and notify shapes, reading reply records, copying body texts into request
// records and writing a builder's reply.
#pragma once
#include "camera_module.h"
#include "json_ptr.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "web_utils.h"
#include "utf8_text.h"

#include <cstdint>
#include <cstdio>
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
    return json_field_text(field_text(static_cast<const char *>(data), n));
}

// A builder's reply: written, then g_callback_done set to `flag`.
int camera_reply_json(json_object *o, int flag = 1);
int camera_reply_text(const char *text, int flag = 1);
int camera_reply_error(int kind);
// A builder's reply {"res": the first int32 of the data}; the JSON error
// when there is none.
int camera_reply_res(int count, const void *data);

// The body has a non-empty text under `key`.
bool camera_text_not_empty(json_object *o, const char *key);

// A field of a request or reply record by JSON key: an int (size 0) or a
// text of `size` bytes.
struct CameraField {
    const char *key;
    size_t offset;
    size_t size;
};
#define CF_INT(T, key, member) CameraField{key, offsetof(T, member), 0}
#define CF_TEXT(T, key, member) CameraField{key, offsetof(T, member), sizeof(T::member)}

// Body keys into a zero-filled record: absent ints 0, texts cut to the field.
void camera_read_fields(void *record, json_object *o, const CameraField *fields, size_t n);
template <size_t N> void camera_read_fields(void *record, json_object *o, const CameraField (&fields)[N]) {
    camera_read_fields(record, o, fields, N);
}
// Record fields into a reply object, texts bounded by their field.
void camera_write_fields(json_object *out, const void *record, const CameraField *fields, size_t n);
template <size_t N> void camera_write_fields(json_object *out, const void *record, const CameraField (&fields)[N]) {
    camera_write_fields(out, record, fields, N);
}

// The body's "channel" list into `list` (64 entries): values 0..63 in order,
// others left out, the rest -1.
void camera_channel_list(int32_t (&list)[64], json_object *array);

// The body's int key `key` when it names a channel 0..63; false otherwise
// (absent keys read as 0).
bool camera_body_channel(json_object *o, const char *key, int32_t &ch);

// Bit i set when character i of the body's text `key` is '1' (i 0..63); a
// shorter text leaves the remaining bits clear.
uint64_t camera_text_mask(json_object *o, const char *key);

// A positional element of a plan array: its integer as the value reader
// reads one, its text when a string; anything else reads as 0 and "".
inline int32_t element_int(json_object *array, size_t i) { return json_list_int_or(array, i, 0); }
template <size_t N> void element_text(char (&field)[N], json_object *array, size_t i) {
    nvr_copy_text(field, N, json_text_or_empty(json_array_at(array, i)));
}
// A plan [startTime, endTime, actionType]; texts cut to their fields.
inline void read_plan(schedule_plan &p, json_object *e) {
    element_text(p.startTime, e, 0);
    element_text(p.endTime, e, 1);
    p.actionType = element_int(e, 2);
}

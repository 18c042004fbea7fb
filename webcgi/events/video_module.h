// The video and event module: its routes, its reply dispatcher and the reply
// builders that the dispatcher calls.
#pragma once
#include "cgi_ipc.h"
#include "json_ptr.h"
#include "utf8_text.h"

#include <cstddef>

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*video_reply_builder)(int count, const void *data);

void on_video_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// OSD.
int on_get_osd_info(const char *body);
int on_set_osd_info(const char *body);
int OnSetOSDName(const char *body);
int on_get_osdconfig(const char *body);
int on_set_osdconfig(const char *body);
int on_get_osdconfig_cb(int count, const void *data);
int on_set_osdconfig_cb(int count, const void *data);

// Privacy masks.
int on_get_privacy_masks(const char *body);
int on_set_privacy_mask(const char *body);
int on_get_privacy_mask_ovf(const char *body);
int on_get_ipc_model_type(const char *body);
int on_delete_privacy_mask(const char *body);
int on_get_ipc_privacy_mask_cb(int count, const void *data);
int on_get_ipc_model_type_cb(int count, const void *data);

// Shared by the handlers that ask about one channel.
struct json_object;
// The channel under `key`, or -1 when absent or outside 0..63.
int video_body_channel(json_object *body, const char *key);
// Sends the 4-byte channel, waits, and writes the text error when no
// builder answered.
int video_ask_channel(int code, int32_t channel);

// Fills a fixed text field from the text member `key` of `o` ("" when it is
// missing or not a text), cut to the field.
template <size_t N> void copy_member_text(char (&field)[N], json_object *o, const char *key) {
    nvr_copy_text(field, N, json_text_or_empty(json_member(o, key)));
}

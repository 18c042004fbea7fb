// The settings-store calls of the camera module that are not plain record
// families: the channel name alone and the catalogue lists that the store
// hands out in allocated arrays, and the module's own record families
// (camera_store_families.def).
#pragma once
#include "camera_store_records.h"
#include "event_store.h"

#define STORE_ROW NVR_STORE_DEFINE_ROW
#define STORE_KEYLESS NVR_STORE_DEFINE_KEYLESS
#define EVENT_SCHEDULE NVR_EVENT_DEFINE_SCHEDULE
#define EVENT_SCHEDULE_TYPED NVR_EVENT_DEFINE_SCHEDULE_TYPED
#include "camera_store_families.def"
#undef STORE_ROW
#undef STORE_KEYLESS
#undef EVENT_SCHEDULE
#undef EVENT_SCHEDULE_TYPED

// The channel's OSD name (NUL-terminated, at most 63 characters) into a
// 128-byte text; "" for a channel outside 0..63. 0 or -1.
int read_osd_name(const char *db, char *text, int channel);

// The stored protocol rows in id order, in an array freed by
// release_ipc_protocol. 0 or -1 (then *array is null, *count 0).
int read_ipc_protocols(const char *db, ipc_protocol **array, int *count);
void release_ipc_protocol(ipc_protocol **array);

// The stored models of one protocol in id order, freed by ipc_destroy.
int read_ipc_models_by_protocol(const char *db, ipc_model **array, int protocol, int *count);
void ipc_destroy(ipc_model *array);

// The channel's exposure presets: the first `count` pairs of the 140-pair
// buffer are stored; a read fills the buffer and the count (0..140). 0 or -1.
[[nodiscard]] int write_exposure(const char *db, const exposure_pair *pairs, int channel, int count);
int read_exposure(const char *db, exposure_pair *pairs, int channel, int *count);

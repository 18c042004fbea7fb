// Store calls of the video and event module's own records and schedules. A
// handler that changes part of a stored record uses the family's edit call
// (store_records.h).
#pragma once
#include "video_loss_records.h"
#include "event_store.h"

// The columns copy_table_column_int addresses in "video_loss".
inline constexpr store::column video_loss_columns[] = {{"id", offsetof(video_lost, id)},
                                                       {"tri_alarms", offsetof(video_lost, triAlarms)}};

#define STORE_ROW(r, T, table, idf, rows, columns)                                                                 \
    NVR_STORE_DEFINE_ROW(r, T, table, idf, rows, columns) NVR_STORE_DEFINE_TABLE(r, T, table, idf, rows, columns)
#define EVENT_SCHEDULE NVR_EVENT_DEFINE_SCHEDULE
#define EVENT_ROW_TYPED NVR_EVENT_DEFINE_ROW_TYPED
#define EVENT_SCHEDULE_KEYED NVR_EVENT_DEFINE_SCHEDULE_KEYED
#include "video_store_families.def"
#undef STORE_ROW
#undef EVENT_SCHEDULE
#undef EVENT_ROW_TYPED
#undef EVENT_SCHEDULE_KEYED

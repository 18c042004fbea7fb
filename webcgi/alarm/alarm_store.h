// Store calls of the alarm module's own records and schedules. A handler
// that changes part of a stored record uses the family's edit call
// (store_records.h).
#pragma once
#include "alarm_records.h"
#include "event_store.h"

#define STORE_ONE NVR_STORE_DEFINE_ONE
#define EVENT_SCHEDULE NVR_EVENT_DEFINE_SCHEDULE
#define EVENT_SCHEDULE_KEYED NVR_EVENT_DEFINE_SCHEDULE_KEYED
#define EVENT_ROW_KEYED NVR_EVENT_DEFINE_ROW_KEYED
#include "alarm_store_families.def"
#undef STORE_ONE
#undef EVENT_SCHEDULE
#undef EVENT_SCHEDULE_KEYED
#undef EVENT_ROW_KEYED

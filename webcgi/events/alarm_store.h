// Store calls of the alarm module's own records.
#pragma once
#include "alarm_records.h"
#include "event_store.h"

#define STORE_SINGLE NVR_STORE_DEFINE_SINGLE
#define EVENT_ROW_KEYED NVR_EVENT_DEFINE_ROW_KEYED
#include "alarm_store_families.def"
#undef STORE_SINGLE
#undef EVENT_ROW_KEYED

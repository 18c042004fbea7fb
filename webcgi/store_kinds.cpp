// Every record kind of the settings store with its row size, for the
// configuration tool: the family lists of the framework and of every module
// expanded once more, then the kinds that modules keep with their own calls.
#include "record_kinds.h"

#include "event_store.h"
#include "store_records.h"

#include "alarm_records.h"
#include "anpr_records.h"
#include "camdet_records.h"
#include "camera_store_records.h"
#include "disk_store_records.h"
#include "event_settings_records.h"
#include "network_records.h"
#include "ptz_store_records.h"
#include "record_module.h"
#include "system_misc_records.h"
#include "system_store_records.h"
#include "user_record.h"
#include "video_loss_records.h"

#define STORE_ROW(r, T, kind, ...) {kind, sizeof(T)},
#define STORE_NAMED(r, T, idf) {#r, sizeof(T)},
#define STORE_AREA_NAMED(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_AREA_TYPED(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_AREA(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_KEYLESS(r, T, kind, rows) {kind, sizeof(T)},
#define STORE_INDEXED(r, T, kind, ...) {kind, sizeof(T)},
#define STORE_ROW_FROM(r, T, kind, ...) {kind, sizeof(T)},
#define STORE_ONE(r, T, kind) {kind, sizeof(T)},
#define EVENT_SCHEDULE(r, kind) {kind, sizeof(schedule)},
#define EVENT_SCHEDULE_TYPED(r, kind) {kind, sizeof(schedule)},
#define EVENT_SCHEDULE_KEYED(r, kind, indexes) {kind, sizeof(schedule)},
#define EVENT_ROW_TYPED(r, T, kind, ...) {kind, sizeof(T)},
#define EVENT_ROW_KEYED(r, T, kind, ...) {kind, sizeof(T)},

const record_kind store_record_kinds[] = {
#include "store_families.def"
#include "event_store_families.def"
#include "alarm_store_families.def"
#include "camera_store_families.def"
#include "disk_store_families.def"
#include "network_store_families.def"
#include "ptz_store_families.def"
#include "record_store_families.def"
#include "system_store_families.def"
#include "video_store_families.def"
    // declared by the modules' own headers
    {"trigger_alarms", sizeof(trigger_alarms)},
    {"snapshot", sizeof(snapshot)},
    {"snapshot_schedule", sizeof(snapshot_schedule)},
    {"anpr_event", sizeof(anpr_event)},
    {"anpr_effective_schedule", sizeof(schedule)},
    {"anpr_audible_schedule", sizeof(schedule)},
    {"anpr_mail_schedule", sizeof(schedule)},
    {"anpr_ptz_schedule", sizeof(schedule)},
    {"cameraio", sizeof(cameraio)},
    {"volumedetect", sizeof(volumedetect)},
    {"record_schedule", sizeof(record_schedule)},
    {event_store::white_schedule_kind, sizeof(schedule)},
    {event_store::http_schedule_kind, sizeof(schedule)},
    {VODAVED_DEVICE_KIND, sizeof(device)},
};

const size_t store_record_kind_count = sizeof store_record_kinds / sizeof store_record_kinds[0];

// Every record kind of the settings store with its row size, for the
// configuration tool: the family lists of the framework and of every module
// expanded once more, then the kinds that modules keep with their own calls.
#include "record_kinds.h"

#include "event_store.h"
#include "store_records.h"

#include "../alarm/alarm_records.h"
#include "../events/anpr_records.h"
#include "../events/camdet_records.h"
#include "../camera/camera_store_records.h"
#include "../disk/disk_store_records.h"
#include "../events/event_settings_records.h"
#include "../network/network_records.h"
#include "../ptz/ptz_store_records.h"
#include "../storage/record_module.h"
#include "../admin/system_misc_records.h"
#include "../admin/system_store_records.h"
#include "../admin/user_record.h"
#include "../events/video_loss_records.h"

// Each shape is redefined to yield one {kind, row size} entry, so including a family list here
// lists its kinds instead of declaring calls. store_records.h undefines its own versions of these
// names at its end, so they can be defined again here.
#define STORE_ROW(r, T, kind, ...) {kind, sizeof(T)},
// Named families use the family name itself as the kind, as NVR_STORE_DEFINE_NAMED passes #r to
// the store.
#define STORE_NAMED(r, T, idf) {#r, sizeof(T)},
// An area is stored as one row per channel holding all EVENT_ENTRIES entries, so its row size is
// the entry size times that count.
#define STORE_AREA_NAMED(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_AREA_TYPED(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_AREA(T, kind, ...) {kind, sizeof(T) * EVENT_ENTRIES},
#define STORE_KEYLESS(r, T, kind, rows) {kind, sizeof(T)},
#define STORE_INDEXED(r, T, kind, ...) {kind, sizeof(T)},
#define STORE_ROW_FROM(r, T, kind, ...) {kind, sizeof(T)},
#define STORE_ONE(r, T, kind) {kind, sizeof(T)},
// Schedule lines carry no record type, because each of their rows is a schedule.
#define EVENT_SCHEDULE(r, kind) {kind, sizeof(schedule)},
#define EVENT_SCHEDULE_TYPED(r, kind) {kind, sizeof(schedule)},
#define EVENT_SCHEDULE_KEYED(r, kind, indexes) {kind, sizeof(schedule)},
#define EVENT_ROW_TYPED(r, T, kind, ...) {kind, sizeof(T)},
#define EVENT_ROW_KEYED(r, T, kind, ...) {kind, sizeof(T)},

// Entries follow the order of the included lists, then the hand-written kinds below.
const record_kind store_record_kinds[] = {
#include "store_families.def"
#include "event_store_families.def"
#include "../alarm/alarm_store_families.def"
#include "../camera/camera_store_families.def"
#include "../disk/disk_store_families.def"
#include "../network/network_store_families.def"
#include "../ptz/ptz_store_families.def"
#include "../storage/record_store_families.def"
#include "../admin/system_store_families.def"
#include "../events/video_store_families.def"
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

// Derived from the array's size, so adding a family line or a hand-written kind updates it with no
// other change.
const size_t store_record_kind_count = sizeof store_record_kinds / sizeof store_record_kinds[0];

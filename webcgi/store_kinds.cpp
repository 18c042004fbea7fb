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

namespace {
// The text fields of a record type that an import checks (record_texts.def).
template <class T> struct record_texts {
    // Types with no RECORD_TEXTS entry fall back to this, so an import checks no text fields for
    // them.
    static constexpr const text_field *list = nullptr;
    static constexpr size_t count = 0;
};

// Pairs a member's offset with its full byte size; for a char[32] member the size is 32.
#define TEXT_FIELD(T, f) text_field{offsetof(T, f), sizeof(T::f)}
// Specializes record_texts for T; count follows the list's length, so three TEXT_FIELD entries
// give count 3.
#define RECORD_TEXTS(T, ...)                                                                                          \
    template <> struct record_texts<T> {                                                                              \
        static constexpr text_field list[] = {__VA_ARGS__};                                                           \
        static constexpr size_t count = sizeof list / sizeof list[0];                                                 \
    };

#include "record_texts.def"
} // namespace

// Expands to one braced record_kind initializer; the trailing comma lets each .def line become the
// next array element.
#define KIND(kind, T, size) {kind, size, record_texts<T>::list, record_texts<T>::count},
// Each family macro reduces to KIND with the kind name, the record type and the row size; the
// remaining arguments are dropped.
#define STORE_ROW(r, T, kind, ...) KIND(kind, T, sizeof(T))
// The kind name here is the stringized row name, so an entry named foo yields "foo".
#define STORE_NAMED(r, T, idf) KIND(#r, T, sizeof(T))
// an area is 64 entries of T; its texts are not checked
#define STORE_AREA_NAMED(T, kind, ...) KIND(kind, void, sizeof(T) * EVENT_ENTRIES)
// Passing void selects the fallback record_texts, which gives an area a null text list.
#define STORE_AREA_TYPED(T, kind, ...) KIND(kind, void, sizeof(T) * EVENT_ENTRIES)
#define STORE_AREA(T, kind, ...) KIND(kind, void, sizeof(T) * EVENT_ENTRIES)
// The row count is ignored; the size recorded is that of one row.
#define STORE_KEYLESS(r, T, kind, rows) KIND(kind, T, sizeof(T))
#define STORE_INDEXED(r, T, kind, ...) KIND(kind, T, sizeof(T))
#define STORE_ROW_FROM(r, T, kind, ...) KIND(kind, T, sizeof(T))
#define STORE_ONE(r, T, kind) KIND(kind, T, sizeof(T))
// All three schedule forms share the schedule type and size.
#define EVENT_SCHEDULE(r, kind) KIND(kind, schedule, sizeof(schedule))
#define EVENT_SCHEDULE_TYPED(r, kind) KIND(kind, schedule, sizeof(schedule))
#define EVENT_SCHEDULE_KEYED(r, kind, indexes) KIND(kind, schedule, sizeof(schedule))
#define EVENT_ROW_TYPED(r, T, kind, ...) KIND(kind, T, sizeof(T))
#define EVENT_ROW_KEYED(r, T, kind, ...) KIND(kind, T, sizeof(T))

// Entries appear in the order of these includes and hand-written lines; kinds kept through a
// module's own calls, such as record_schedule in the store's generic rows, are listed by hand
// below.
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
    KIND("trigger_alarms", trigger_alarms, sizeof(trigger_alarms))
    KIND("snapshot", snapshot, sizeof(snapshot))
    KIND("snapshot_schedule", snapshot_schedule, sizeof(snapshot_schedule))
    KIND("anpr_event", anpr_event, sizeof(anpr_event))
    KIND("anpr_effective_schedule", schedule, sizeof(schedule))
    KIND("anpr_audible_schedule", schedule, sizeof(schedule))
    KIND("anpr_mail_schedule", schedule, sizeof(schedule))
    KIND("anpr_ptz_schedule", schedule, sizeof(schedule))
    KIND("cameraio", cameraio, sizeof(cameraio))
    KIND("volumedetect", volumedetect, sizeof(volumedetect))
    KIND("record_schedule", record_schedule, sizeof(record_schedule))
    KIND(event_store::white_schedule_kind, schedule, sizeof(schedule))
    KIND(event_store::http_schedule_kind, schedule, sizeof(schedule))
    KIND(VODAVED_DEVICE_KIND, device, sizeof(device))
};

// Derived from the array, so a new .def entry or KIND line changes the count with no other edit.
const size_t store_record_kind_count = sizeof store_record_kinds / sizeof store_record_kinds[0];

// Plate recognition's records: the plate-list entry of the settings store.
#pragma once
#include "vodaved.h"

#include <cstddef>

// anpr_list (80 bytes: type[16], plate[64]) is the settings store's own
// record (vodaved.h); the plate routes fill it field by field.
static_assert(sizeof(anpr_list) == 80);
static_assert(offsetof(anpr_list, type) == 0);
static_assert(offsetof(anpr_list, plate) == 16);

#define ANPR_MAX_PLATES 10000 // plates one request may carry

#include "shared_records.h"

// The event record of one list mode of a channel: the smart-event layout.
using anpr_event = smart_event;
static_assert(sizeof(anpr_event) == 328);

// List modes: -1 the channel's plate recognition as a whole, 0 black list,
// 1 white list, 2 visitor. The store keys them by mode + 1.
#define ANPR_MODE_MIN (-1)
#define ANPR_MODE_MAX 2
#define ANPR_MODES 4
#define REQUEST_SET_ANPR_EVENT 1416 // {chnid, mode}, no reply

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

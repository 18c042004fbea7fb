// Store calls of the storage module's own records. A handler that changes
// part of a stored record uses the family's edit call (store_records.h).
#pragma once
#include "disk_store_records.h"
#include "store_records.h"

#define STORE_ONE NVR_STORE_DEFINE_ONE
#include "disk_store_families.def"
#undef STORE_ONE

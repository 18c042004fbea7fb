// Store calls of the record module's own records. A handler that changes part
// of a stored record uses the family's edit call (store_records.h).
#pragma once
#include "record_module.h"
#include "store_records.h"

#define STORE_ROW NVR_STORE_DEFINE_ROW
#include "record_store_families.def"
#undef STORE_ROW

// Store calls of the PTZ module's own records. A handler that changes part
// of a stored record uses the family's edit call (store_records.h).
#pragma once
#include "ptz_store_records.h"
#include "store_records.h"

#define STORE_ROW NVR_STORE_DEFINE_ROW
#define STORE_KEYLESS NVR_STORE_DEFINE_KEYLESS
#include "ptz_store_families.def"
#undef STORE_ROW
#undef STORE_KEYLESS

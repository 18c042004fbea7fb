// Store calls of the system module's own records (accounts among them). A
// handler that changes part of a stored record uses the family's edit call
// (store_records.h).
#pragma once
#include "system_misc_records.h"
#include "system_store_records.h"
#include "user_record.h"
#include "store_records.h"

#define STORE_ROW NVR_STORE_DEFINE_ROW
#define STORE_ONE NVR_STORE_DEFINE_ONE
#include "system_store_families.def"
#undef STORE_ROW
#undef STORE_ONE

// Field maps of the record module's store families. Included by
// store_records.h only, where store::column is declared.
#pragma once
#include "record_module.h"

inline constexpr store::column record_columns[] = {{"id", offsetof(record, id)}, {"mode", offsetof(record, mode)}};

// The account calls of the system module over the store's user family.
#pragma once
#include "rights.h"
#include "store_records.h"
#include "system_store.h"

// JSON keys of the right flags, in record order.
extern const char *const user_local_right_keys[USER_RIGHT_COUNT];
extern const char *const user_remote_right_keys[USER_RIGHT_COUNT];

struct json_object;
// Adds the account's permission keys, right flags and channel texts, from
// "permission" to "remoteplayback", in reply order. The remote permission's
// key differs between replies ("remotePermission", "remotePermisson").
void add_user_rights_json(json_object *o, const user &u, const char *remote_permission_key);

// The session right bits of an account: bit n = remote right flag n set.
uint32_t user_remote_right_bits(const user &u);

// Bit i set when character i (< 32) of the text is '1'.
uint32_t user_chn_mask(const char *text);

// read_user, read_users (all 100 slots, unused ones zero-filled with their
// id) and write_user are the store's family calls.
// Number of enabled accounts. 0 or -1.
int read_user_count(const char *database, int *count);
// The enabled account named `name` into *record; *record is left as it
// was (its id too) when there is none. 0 found, -1 not.
int read_user_by_name(const char *database, user *record, const char *name);
// Stores a new account in the lowest free slot and leaves the slot in
// record->id, all in one store transaction. 0; USER_ADD_FULL when no slot
// is free; USER_ADD_SAME_NAME when an enabled account has the name; -1 when
// the store failed.
#define USER_ADD_FULL (-2)
#define USER_ADD_SAME_NAME (-3)
[[nodiscard]] int add_user(const char *database, user *record);

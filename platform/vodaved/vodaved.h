// The settings store: key/value settings and a generic record engine on
// SQLite. Database arguments are recorder paths ("/mnt/nand/app/kxdb.db"),
// placed under NVR_ROOT by nvr_path(). The typed record families are thin
// wrappers over the engine (webcgi/framework/store_records.h).
#pragma once
#include <cstddef>
#include <cstdint>

#define VODAVED_DB "/mnt/nand/app/kxdb.db"
#define VODAVED_ANPR_DB "/mnt/nand/app/anpr.db"
#define VODAVED_OEM_DB "/mnt/nand2/oem.db"

// Key/value settings.
int get_param_int(const char *database, const char *key, int def);
// The stored text cut to size - 1 characters, or def; 0 when the key is
// stored, 1 when the default was given, -1 for bad arguments or a failed read
// (the buffer then holds the default too when it could be written).
int get_param_value(const char *database, const char *key, char *buffer, int size, const char *def);
// Change an existing key only: 0 when it was written, 1 when the key is
// missing (nothing written), -1 for bad arguments or a failed write.
[[nodiscard]] int set_param_int(const char *database, const char *key, int value);
[[nodiscard]] int set_param_value(const char *database, const char *key, const char *value);
// Non-zero when the key is missing (also on a failed read), 0 when present.
int check_param_key(const char *database, const char *key);
// Creates a missing key: 0, or -1 when it exists already or the write failed.
[[nodiscard]] int add_param_value(const char *database, const char *key, const char *value);

// The name of exception kind 0..13 (setting "exception_name_<kind>") cut to
// size - 1 characters; "" for another kind. 0, or -1 for bad arguments.
#define EXCEPTION_NAME_KINDS 14
int get_exception_name(int kind, char *buffer, int size);

// Bit i set when character i of the '0'/'1' text (at most 64) is '1'.
uint64_t get_channel_mask(const char *text);

// Generic records: (kind, key, id) -> blob of exactly `size` bytes.
// 1 found, 0 missing (record untouched), -1 error.
int vdb_read(const char *database, const char *kind, const char *key, int64_t id, void *record, size_t size);
// Rows first_id .. first_id + n - 1 into records[0..n-1]; missing rows are
// left untouched and found[i] (when given) tells which were read. The number
// found, or -1.
int vdb_read_range(const char *database, const char *kind, const char *key, int64_t first_id, int n,
                   void *records, size_t size, bool *found);

// An edit of rows first_id .. first_id + n - 1 of (kind, key): they are read
// into records[0..n-1] (a missing row keeps what the caller put there, its
// zero-filled default with the key set), handed to change(records, ctx), and
// every row the change altered is written back, all inside one BEGIN
// IMMEDIATE transaction: no other writer can store the same rows between the
// read and the write, in this process or another. The change returns 0 to
// write; any other value abandons the edit (nothing written) and is the
// result. Store calls the change makes on the same database join the edit's
// transaction. 0, the change's value, or -1 for a bad argument or a store
// failure (nothing written then either).
using vdb_change_fn = int (*)(void *records, void *ctx);
[[nodiscard]] int vdb_edit(const char *database, const char *kind, const char *key, int64_t first_id, int n,
                           void *records, size_t size, vdb_change_fn change, void *ctx);

struct vdb_row {
    int64_t id;
    const void *data;
};
// All rows in one transaction. 0 (also for no rows at all), or -1.
[[nodiscard]] int vdb_write(const char *database, const char *kind, const char *key, const vdb_row *rows, size_t n,
                            size_t size);
// A row of any size (for dumps): the blob's size (at most `cap` bytes
// copied), or -1 when it is missing or unreadable.
int vdb_read_blob(const char *database, const char *kind, const char *key, int64_t id, void *buffer, size_t cap);
[[nodiscard]] int vdb_delete(const char *database, const char *kind, const char *key, int64_t id);

// Sets the 32-bit field at `offset` to `value` in every record of (kind, key)
// whose 32-bit key field at `key_offset` has its bit set in `mask`. When the
// key field is the row id (`key_is_id`), rows 0..min(rows, 64)-1 of the mask
// that are not stored are created zero-filled with their key field set.
[[nodiscard]] int vdb_set_column_int(const char *database, const char *kind, const char *key, size_t size,
                                     size_t offset, int32_t value, uint64_t mask, size_t key_offset, bool key_is_id,
                                     int rows);

// Creates the schema of a database file (its folder too). 0 or -1.
[[nodiscard]] int vdb_create(const char *database);
// Closes this process's connections (tests switch roots between cases).
void vdb_close_all();

// The device record: the recorder's own description, one row (id 0).
#define VODAVED_DEVICE_KIND "device"
#define VODAVED_DEVICE_DEFAULT_CHANNELS 32 // the max_cameras default
struct device {
    int32_t id;
    int32_t max_cameras; // the device's channel count
    char reserved[584];
};
static_assert(sizeof(device) == 592);
static_assert(offsetof(device, max_cameras) == 4);
// Zero-fills the record and reads the stored device row. 0, or -1 when it
// is missing or cannot be read (the record then stays zero-filled).
int db_get_device(const char *database, device *record);

// Plate lists ("/mnt/nand/app/anpr.db"): one row per plate, found by its
// plate text (unique); the type is the list the plate belongs to.
struct anpr_list {
    char type[16];  // NUL-terminated, at most 15 characters
    char plate[64]; // NUL-terminated, at most 63 characters, stored decoded
};
static_assert(sizeof(anpr_list) == 80);
static_assert(offsetof(anpr_list, plate) == 16);
// Each call is one transaction of its own, or joins the one that
// vdb_transaction() holds open on the same database. 0, or -1 for a bad
// argument or a store failure (nothing changed then).
// Removes the entries whose plates the array names (unlisted plates are no error).
[[nodiscard]] int delete_anpr_lists(const char *database, const anpr_list *entries, int count);
// Writes the entries; an entry whose plate is listed already replaces it.
[[nodiscard]] int write_anpr_list_replace_batch(const char *database, const anpr_list *entries, int count);
// Removes the entry of that plate (an unlisted plate is no error).
[[nodiscard]] int delete_anpr_list(const char *database, const anpr_list *entry);
// Zero-fills `entry` and fills it from the row of that plate: 1 found, 0 not
// listed (the entry stays zero), -1.
int read_anpr_list_plate(const char *database, anpr_list *entry, const char *plate);
// Adds a new entry; -1 when its plate is listed already.
[[nodiscard]] int write_anpr_list(const char *database, const anpr_list *entry);
// Changes the type of the listed entry with that plate; -1 when it is not listed.
[[nodiscard]] int update_anpr_list(const char *database, const anpr_list *entry);
// Up to `cap` entries in plate order (for dumps): the number read, or -1.
int read_anpr_lists(const char *database, anpr_list *entries, int cap);

// Runs body(ctx) inside one BEGIN IMMEDIATE transaction of the database;
// store calls it makes on that database join it. It commits when the body
// returns 0 and rolls back otherwise. 0, the body's value, or -1 when the
// transaction cannot be opened or committed.
using vdb_body_fn = int (*)(void *ctx);
[[nodiscard]] int vdb_transaction(const char *database, vdb_body_fn body, void *ctx);

// The same as a transaction the caller holds open: vdb_begin opens it
// (BEGIN IMMEDIATE; inside one already open on the database, a savepoint of
// it) and every store call of this thread on that database joins it until
// vdb_commit or vdb_rollback ends it and frees the handle. Null when it
// cannot be opened. vdb_commit: 0, or -1 when it could not commit (rolled
// back then).
struct vdb_txn;
vdb_txn *vdb_begin(const char *database);
[[nodiscard]] int vdb_commit(vdb_txn *txn);
void vdb_rollback(vdb_txn *txn);

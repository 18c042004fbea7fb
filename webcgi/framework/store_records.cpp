/*
 * Keeps the by-name list of tables that copy_table_column_int addresses, and the per-process queue
 * of notices held back until a store transaction commits. Shared STORE_ROW families become
 * table_desc entries at compile time, and module tables come from a linker section. Each
 * transaction raises the queue's depth when it opens and end() lowers it again, sending the queued
 * notices only when the outermost one commits.
 */
#include "store_records.h"

#include <cstring>

namespace store {
namespace {

#define NVR_COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))
#define STORE_ROW(r, T, table, idf, rows, columns)                                                                 \
    {table, table, sizeof(T), offsetof(T, idf), rows, columns, NVR_COUNT_OF(columns)},
// Every other shape expands to nothing, so only STORE_ROW families can be addressed by name.
#define STORE_NAMED(...)
#define STORE_AREA_NAMED(...)
#define STORE_AREA_TYPED(...)
#define STORE_AREA(...)
#define STORE_KEYLESS(...)
#define STORE_INDEXED(...)
#define STORE_ROW_FROM(...)
#define STORE_ONE(...)
const table_desc g_tables[] = {
#include "store_families.def"
};
#undef STORE_ROW
#undef STORE_NAMED
#undef STORE_AREA_NAMED
#undef STORE_AREA_TYPED
#undef STORE_AREA
#undef STORE_KEYLESS
#undef STORE_INDEXED
#undef STORE_ROW_FROM
#undef STORE_ONE

} // namespace
} // namespace store

// The section of NVR_STORE_DEFINE_TABLE's entries; absent from a program
// that defines none.
extern "C" const store::table_desc *const __start_nvr_store_tables[] __attribute__((weak));
// Both are weak, so they are null when no table was defined, and the loop in find_table stops at
// once.
extern "C" const store::table_desc *const __stop_nvr_store_tables[] __attribute__((weak));

namespace store {
namespace {

const column *find_column(const table_desc &t, const char *name) {
    for (size_t i = 0; i < t.ncolumns; i++)
        if (t.columns[i].name[0] && std::strcmp(t.columns[i].name, name) == 0)
            return &t.columns[i];
    return nullptr;
}

} // namespace

// Built-in tables are searched first, so a module table that shares a name with one of them is
// never returned.
const table_desc *find_table(const char *table) {
    if (!table)
        return nullptr;
    for (const auto &t : g_tables)
        if (std::strcmp(t.table, table) == 0)
            return &t;
    for (const table_desc *const *e = __start_nvr_store_tables; e && e < __stop_nvr_store_tables; ++e)
        if (std::strcmp((*e)->table, table) == 0)
            return *e;
    return nullptr;
}

pending_notices &notices() {
    static pending_notices p;
    return p;
}

void after_commit(std::function<void()> send) {
    if (notices().depth > 0)
        notices().queue.push_back(std::move(send));
    else
        send();
}

int transaction::end(bool commit) {
    vdb_txn *t = txn_;
    txn_ = nullptr;
    // Stays -1 unless a commit succeeds, so a rollback reports failure and drops its notices.
    int rc = -1;
    if (commit)
        rc = vdb_commit(t);
    else
        vdb_rollback(t);
    pending_notices &p = notices();
    p.depth--;
    if (rc != 0) {
        // Drops only the notices queued since this transaction opened. With two queued by an outer
        // transaction (mark 2) and one queued by this one, two remain.
        p.queue.resize(mark_);
    } else if (p.depth == 0) {
        std::vector<std::function<void()>> due;
        due.swap(p.queue);
        for (auto &send : due)
            send();
    }
    return rc;
}

} // namespace store

int copy_table_column_int(const char *db, const char *table, const char *column, int value, uint64_t chn_mask,
                          const char *key_column) {
    const store::table_desc *t = store::find_table(table);
    if (!t || !column || !key_column)
        return -1;
    const store::column *col = store::find_column(*t, column);
    const store::column *key = store::find_column(*t, key_column);
    if (!col || !key)
        return -1;
    return vdb_set_column_int(db, t->kind, "", t->size, col->offset, value, chn_mask, key->offset,
                              key->offset == t->id_offset, t->rows);
}

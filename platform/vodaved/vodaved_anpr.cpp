// Plate lists: a table of its own in the plate-list database, keyed by the
// plate text. Every value is a bound parameter.
#include "vodaved.h"
#include "vodaved_db.h"

#include <cstring>

using vdb::Conn;
using vdb::Stmt;

namespace {

// The connection with the plate table in place.
bool acquire_lists(const char *database, Conn &c) {
    // The CREATE runs on each acquire, so the table exists in any database a plate call reaches; a
    // failed CREATE fails the call.
    if (!vdb::acquire(database, c))
        return false;
    return c.exec("CREATE TABLE IF NOT EXISTS anpr_lists(plate TEXT PRIMARY KEY NOT NULL,"
                  " type TEXT NOT NULL)") == SQLITE_OK;
}

// A field's text, no further than the field even without a NUL.
template <size_t N> std::string field(const char (&f)[N]) { return std::string(f, strnlen(f, N)); }

// Zeroes the field and copies at most N - 1 bytes, so it always ends in a NUL; a null column text
// leaves it empty.
template <size_t N> void put(char (&f)[N], const unsigned char *text) {
    std::memset(f, 0, N);
    if (text)
        std::strncpy(f, reinterpret_cast<const char *>(text), N - 1);
}

// Runs one statement per entry inside one transaction; `bind` binds an entry.
template <class Bind>
int each_entry(const char *database, const char *sql, const anpr_list *entries, int count, Bind bind,
               bool need_change = false) {
    // A null list or a negative count fails without connecting. A count of zero commits an empty
    // transaction and returns 0.
    if (!entries || count < 0)
        return -1;
    Conn c;
    if (!acquire_lists(database, c))
        return -1;
    vdb::Txn t(c);
    if (!t.ok())
        return -1;
    Stmt st(c, sql);
    if (!st)
        return -1;
    for (int i = 0; i < count; i++) {
        // SQLITE_TRANSIENT in the binders makes SQLite copy these loop-local strings.
        std::string plate = field(entries[i].plate), type = field(entries[i].type);
        bind(st, plate, type);
        int rc = st.step();
        sqlite3_reset(st.get());
        // Returning here leaves the Txn uncommitted, so its destructor rolls back the entries
        // already written: a batch is stored whole or not at all.
        if (rc != SQLITE_DONE)
            return -1;
        // Used by update: a plate that matched no row fails and undoes the whole call.
        if (need_change && sqlite3_changes(c.db) == 0)
            return -1;
    }
    return t.commit() ? 0 : -1;
}

void bind_plate(Stmt &st, const std::string &plate, const std::string &) {
    sqlite3_bind_text(st.get(), 1, plate.c_str(), int(plate.size()), SQLITE_TRANSIENT);
}
void bind_both(Stmt &st, const std::string &plate, const std::string &type) {
    sqlite3_bind_text(st.get(), 1, plate.c_str(), int(plate.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.get(), 2, type.c_str(), int(type.size()), SQLITE_TRANSIENT);
}

} // namespace

int delete_anpr_lists(const char *database, const anpr_list *entries, int count) {
    return each_entry(database, "DELETE FROM anpr_lists WHERE plate = ?1", entries, count, bind_plate);
}

int write_anpr_list_replace_batch(const char *database, const anpr_list *entries, int count) {
    return each_entry(database, "INSERT OR REPLACE INTO anpr_lists(plate, type) VALUES(?1, ?2)", entries, count,
                      bind_both);
}

int delete_anpr_list(const char *database, const anpr_list *entry) {
    return delete_anpr_lists(database, entry, 1);
}

int write_anpr_list(const char *database, const anpr_list *entry) {
    return each_entry(database, "INSERT INTO anpr_lists(plate, type) VALUES(?1, ?2)", entry, 1, bind_both);
}

int update_anpr_list(const char *database, const anpr_list *entry) {
    return each_entry(database, "UPDATE anpr_lists SET type = ?2 WHERE plate = ?1", entry, 1, bind_both, true);
}

// Returns 1 with the entry filled, 0 when no row has this plate, and -1 on error. The entry is
// zeroed first, so it is empty unless the result is 1.
int read_anpr_list_plate(const char *database, anpr_list *entry, const char *plate) {
    if (!entry || !plate)
        return -1;
    std::memset(entry, 0, sizeof *entry);
    Conn c;
    if (!acquire_lists(database, c))
        return -1;
    Stmt st(c, "SELECT plate, type FROM anpr_lists WHERE plate = ?1");
    if (!st)
        return -1;
    st.text(1, plate);
    int rc = st.step();
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW)
        return -1;
    put(entry->plate, sqlite3_column_text(st.get(), 0));
    put(entry->type, sqlite3_column_text(st.get(), 1));
    return 1;
}

int read_anpr_lists(const char *database, anpr_list *entries, int cap) {
    if (!entries || cap < 0)
        return -1;
    Conn c;
    if (!acquire_lists(database, c))
        return -1;
    Stmt st(c, "SELECT plate, type FROM anpr_lists ORDER BY plate");
    if (!st)
        return -1;
    int n = 0, rc = SQLITE_DONE;
    // Stops at cap even if rows remain, so a full buffer returns cap with no sign of more rows. rc
    // starts at SQLITE_DONE, so a cap of 0 returns 0.
    while (n < cap && (rc = st.step()) == SQLITE_ROW) {
        put(entries[n].plate, sqlite3_column_text(st.get(), 0));
        put(entries[n].type, sqlite3_column_text(st.get(), 1));
        n++;
    }
    return n == cap || rc == SQLITE_DONE ? n : -1;
}

// Runs body in one transaction without creating the plate table. The lock is held throughout, so
// store calls body makes on this thread and database join it as savepoints. A nonzero body result
// is returned as it is and rolled back.
int vdb_transaction(const char *database, vdb_body_fn body, void *ctx) {
    if (!body)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    vdb::Txn t(c);
    if (!t.ok())
        return -1;
    int rc = body(ctx);
    if (rc != 0)
        return rc;
    return t.commit() ? 0 : -1;
}

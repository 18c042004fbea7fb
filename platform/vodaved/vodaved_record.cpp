/*
 * Stores fixed-size records as blobs in the records table, one row per (kind, key, id), and reads
 * a row back only when its stored size matches the caller's. Calls that reach the store hold the
 * connection's lock until they return. Multi-row writes, edits and column updates run in one Txn,
 * so a failure or a nonzero callback result leaves the rows as they were. vdb_edit and
 * vdb_set_column_int read, change and write back inside that transaction.
 */
#include "vodaved.h"
#include "vodaved_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using vdb::Conn;
using vdb::Stmt;

namespace {

bool args_ok(const char *kind, const char *key, const void *p, size_t size) {
    return kind && key && p && size > 0;
}

// Copies a found row; a stored blob of another size is refused rather than
// read past or half-filled.
int take_blob(Conn &c, sqlite3_stmt *st, int col, void *record, size_t size, const char *kind) {
    const void *p = sqlite3_column_blob(st, col);
    size_t n = size_t(sqlite3_column_bytes(st, col));
    if (n != size || !p) {
        std::fprintf(stderr, "vodaved: %s row of %zu bytes, expected %zu, in %s\n", kind, n, size, c.path);
        return -1;
    }
    std::memcpy(record, p, size);
    return 1;
}

// Opens no transaction of its own. Each INSERT OR REPLACE rewrites the whole row, and the data is
// bound without a copy, so each rows[i].data must stay valid until its step.
int write_rows(Conn &c, const char *kind, const char *key, const vdb_row *rows, size_t n, size_t size) {
    Stmt st(c, "INSERT OR REPLACE INTO records(kind, key, id, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st)
        return -1;
    for (size_t i = 0; i < n; i++) {
        st.text(1, kind);
        st.text(2, key);
        st.i64(3, rows[i].id);
        st.blob(4, rows[i].data, size);
        int rc = st.step();
        sqlite3_reset(st.get());
        if (rc != SQLITE_DONE)
            return -1;
    }
    return 0;
}

// Runs on_row(connection, statement) on the row (kind, key, id). -1 on a
// store error, 0 when there is no such row, else what on_row returns.
template <class OnRow> int with_row(const char *database, const char *kind, const char *key, int64_t id, OnRow on_row) {
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    Stmt st(c, "SELECT data FROM records WHERE kind = ?1 AND key = ?2 AND id = ?3");
    if (!st)
        return -1;
    st.text(1, kind);
    st.text(2, key);
    st.i64(3, id);
    int rc = st.step();
    // on_row runs while the lock is held and the statement sits on the row, so column pointers it
    // reads are valid only inside it.
    if (rc == SQLITE_ROW)
        return on_row(c, st.get());
    return rc == SQLITE_DONE ? 0 : -1;
}

} // namespace

// Returns 1 with record filled, 0 when the row is absent, and -1 on error or when the stored blob
// has another size.
int vdb_read(const char *database, const char *kind, const char *key, int64_t id, void *record, size_t size) {
    if (!args_ok(kind, key, record, size))
        return -1;
    return with_row(database, kind, key, id,
                    [&](Conn &c, sqlite3_stmt *st) { return take_blob(c, st, 0, record, size, kind); });
}

namespace {
// Rows first_id .. first_id + n - 1 on an acquired connection (vdb_read_range).
int read_range(Conn &c, const char *kind, const char *key, int64_t first_id, int n, void *records, size_t size,
               bool *found) {
    Stmt st(c, "SELECT id, data FROM records WHERE kind = ?1 AND key = ?2 AND id >= ?3 AND id < ?4 ORDER BY id");
    if (!st)
        return -1;
    st.text(1, kind);
    st.text(2, key);
    st.i64(3, first_id);
    // The upper bound is exclusive: first_id 10 and n 3 select ids 10, 11 and 12, and id 11 lands
    // in slot 1, at records + size bytes.
    st.i64(4, first_id + n);
    int count = 0, rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        int64_t i = sqlite3_column_int64(st.get(), 0) - first_id;
        if (i < 0 || i >= n)
            continue;
        // Slots of absent rows are left as they were. A row of the wrong size aborts the whole
        // read with -1, after earlier slots were already filled.
        if (take_blob(c, st.get(), 1, static_cast<char *>(records) + size_t(i) * size, size, kind) < 0)
            return -1;
        if (found)
            found[i] = true;
        count++;
    }
    return rc == SQLITE_DONE ? count : -1;
}
} // namespace

int vdb_read_range(const char *database, const char *kind, const char *key, int64_t first_id, int n,
                   void *records, size_t size, bool *found) {
    if (!args_ok(kind, key, records, size) || n < 0)
        return -1;
    // found is cleared before connecting, so it is all false if the store cannot be opened.
    if (found)
        std::fill(found, found + n, false);
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    return read_range(c, kind, key, first_id, n, records, size, found);
}

int vdb_edit(const char *database, const char *kind, const char *key, int64_t first_id, int n, void *records,
             size_t size, vdb_change_fn change, void *ctx) {
    if (!args_ok(kind, key, records, size) || n <= 0 || !change)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    // BEGIN IMMEDIATE takes the write lock before the read: every other
    // writer of the store waits until this edit has committed.
    vdb::Txn t(c);
    // found is not passed, so slots whose rows are absent keep the bytes the caller put there, and
    // change sees those bytes.
    if (!t.ok() || read_range(c, kind, key, first_id, n, records, size, nullptr) < 0)
        return -1;
    const auto *rec = static_cast<const unsigned char *>(records);
    // A copy of the slots as read, used to find what change altered.
    std::vector<unsigned char> before(rec, rec + size_t(n) * size);
    // change may call the store on this thread and database: the recursive lock lets it in, and
    // its transactions become savepoints. A nonzero result is returned, and the Txn rolls
    // everything back.
    if (int r = change(records, ctx); r != 0)
        return r;
    std::vector<vdb_row> out;
    for (int i = 0; i < n; i++) {
        const size_t at = size_t(i) * size;
        // Only altered slots are written: with n 4 and only slot 2 changed, one row, id first_id +
        // 2, is stored.
        if (std::memcmp(rec + at, before.data() + at, size) != 0)
            out.push_back({first_id + i, rec + at});
    }
    if (write_rows(c, kind, key, out.data(), out.size(), size) != 0)
        return -1;
    return t.commit() ? 0 : -1;
}

int vdb_write(const char *database, const char *kind, const char *key, const vdb_row *rows, size_t n,
              size_t size) {
    // Writing no rows succeeds, whatever the empty list's pointer: a copy to
    // no channel is not a store failure.
    if (n == 0)
        return kind && key && size > 0 ? 0 : -1;
    if (!args_ok(kind, key, rows, size))
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    // A single statement commits alone, or joins a transaction already open on this thread's
    // connection. More rows go in one Txn, all or none.
    if (n == 1) // a single statement is its own transaction
        return write_rows(c, kind, key, rows, n, size);
    vdb::Txn t(c);
    if (!t.ok() || write_rows(c, kind, key, rows, n, size) != 0)
        return -1;
    return t.commit() ? 0 : -1;
}

int vdb_read_blob(const char *database, const char *kind, const char *key, int64_t id, void *buffer, size_t cap) {
    if (!args_ok(kind, key, buffer, cap))
        return -1;
    int rc = with_row(database, kind, key, id, [&](Conn &, sqlite3_stmt *st) {
        // A stored blob longer than cap is cut to cap bytes with no sign of it, and the count
        // copied is returned.
        size_t n = std::min(size_t(sqlite3_column_bytes(st, 0)), cap);
        if (n)
            std::memcpy(buffer, sqlite3_column_blob(st, 0), n);
        return int(n) + 1; // keeps "no row" (0) apart from an empty blob
    });
    // An empty blob makes the lambda return 1 and the call return 0. An absent row and an error
    // both give -1.
    return rc > 0 ? rc - 1 : -1;
}

int vdb_delete(const char *database, const char *kind, const char *key, int64_t id) {
    if (!kind || !key)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    Stmt st(c, "DELETE FROM records WHERE kind = ?1 AND key = ?2 AND id = ?3");
    if (!st)
        return -1;
    st.text(1, kind);
    st.text(2, key);
    st.i64(3, id);
    return st.step() == SQLITE_DONE ? 0 : -1;
}

int vdb_set_column_int(const char *database, const char *kind, const char *key, size_t size, size_t offset,
                       int32_t value, uint64_t mask, size_t key_offset, bool key_is_id, int rows) {
    // The value and the key field are both 4-byte int32 values that must fit: with size 16, offset
    // 12 is accepted and 13 refused.
    if (!kind || !key || size == 0 || offset + 4 > size || key_offset + 4 > size)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    // Read and rewrite inside one write transaction, so a concurrent writer
    // of another column of the same row is never overwritten with old data.
    vdb::Txn t(c);
    if (!t.ok())
        return -1;
    std::vector<unsigned char> blobs;
    std::vector<int64_t> ids;
    {
        Stmt st(c, "SELECT id, data FROM records WHERE kind = ?1 AND key = ?2");
        if (!st)
            return -1;
        st.text(1, kind);
        st.text(2, key);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            // Blobs are packed end to end. Pointers into this vector are taken only after the
            // loop, because growing it may move it.
            blobs.resize(blobs.size() + size);
            if (take_blob(c, st.get(), 1, blobs.data() + blobs.size() - size, size, kind) < 0)
                return -1;
            ids.push_back(sqlite3_column_int64(st.get(), 0));
        }
        if (rc != SQLITE_DONE)
            return -1;
    }
    // Bit i is set when a row with id i already exists, for ids 0 to 63.
    uint64_t present = 0;
    std::vector<vdb_row> out;
    for (size_t i = 0; i < ids.size(); i++) {
        unsigned char *rec = blobs.data() + i * size;
        int32_t k;
        std::memcpy(&k, rec + key_offset, 4);
        if (key_is_id && ids[i] >= 0 && ids[i] < 64)
            present |= uint64_t(1) << ids[i];
        // Rows are chosen by their int32 key field, not by id. A key outside 0 to 63, or one not
        // in mask, leaves the row unchanged and unwritten.
        if (k < 0 || k > 63 || !(mask >> k & 1))
            continue;
        std::memcpy(rec + offset, &value, 4);
        out.push_back({ids[i], rec});
    }
    std::vector<unsigned char> fresh;
    // Ids below rows (at most 64) that are in mask but have no row get a new record, all zero
    // except the key and the value. With mask 5, rows 3 and only id 0 stored, id 2 is created.
    if (key_is_id) {
        int limit = rows < 64 ? rows : 64;
        std::vector<int32_t> missing;
        for (int id = 0; id < limit; id++)
            if ((mask >> id & 1) && !(present >> id & 1))
                missing.push_back(id);
        fresh.assign(missing.size() * size, 0);
        for (size_t j = 0; j < missing.size(); j++) {
            unsigned char *rec = fresh.data() + j * size;
            std::memcpy(rec + key_offset, &missing[j], 4);
            std::memcpy(rec + offset, &value, 4);
            out.push_back({missing[j], rec});
        }
    }
    if (write_rows(c, kind, key, out.data(), out.size(), size) != 0)
        return -1;
    return t.commit() ? 0 : -1;
}

int db_get_device(const char *database, device *record) {
    if (!record)
        return -1;
    std::memset(record, 0, sizeof *record);
    int r = vdb_read(database, VODAVED_DEVICE_KIND, "", 0, record, sizeof *record);
    // Any result but 1, including an absent row, leaves the record zeroed and returns -1.
    if (r != 1)
        std::memset(record, 0, sizeof *record);
    return r == 1 ? 0 : -1;
}

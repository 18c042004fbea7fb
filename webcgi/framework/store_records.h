// The typed record families of the settings store that several modules
// share, generated from store_families.def over the generic engine of
// vodaved.h; a module's own families expand the same shapes in its
// <module>_store.h. Every call takes the database path first. Reads zero-fill
// the caller's record and set its key fields before reading, so a row that is
// not stored reads as a zero-filled record carrying its own key. Results: 0, or -1 for a bad
// argument, a row id outside the table or a store failure.
//
// Every family also has an edit call (edit_<r>, edit_<r>s, ...): the record
// (or the whole table) is read, handed to the caller's change and written
// back inside one BEGIN IMMEDIATE transaction, so two requests changing
// different fields of one record at once never undo each other. A handler
// that changes part of a stored record uses it instead of read + write. The
// change gets the record as a read would give it (zero-filled, key set, when
// missing) and returns nothing or an int: 0 writes the rows it altered, any
// other value abandons the edit (nothing written) and is the edit's result.
// Rows are written back under their own row ids. The change may call the
// store (those calls join the edit's transaction) but must not send, reply
// or sleep: it holds the store's write lock.
#pragma once
#include "shared_records.h"
#include "vodaved.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace store {

struct column {
    const char *name;
    size_t offset; // of a 32-bit field
};

// A table that copy_table_column_int can address by name.
struct table_desc {
    const char *table;
    const char *kind;
    size_t size;
    size_t id_offset;
    int rows;
    const column *columns;
    size_t ncolumns;
};

inline constexpr column store_no_columns[] = {{"", 0}};

// Count rules of the entry areas: every entry, or the entries up to the last
// one that names a light (an all-zero entry does nothing).
inline int count_all(const void *, int n) { return n; }
inline int count_whiteled(const void *area, int n) {
    const auto *e = static_cast<const whiteled_params *>(area);
    int used = 0;
    for (int i = 0; i < n; i++)
        if (e[i].chnid || e[i].mode || e[i].time)
            used = i + 1;
    return used;
}

inline std::string table_key(const char *table) { return std::string(table, strnlen(table, 63)); }

inline uint64_t rows_mask(int rows) { return rows >= 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1; }

template <class T> int read_row(const char *db, const char *kind, const std::string &key, T *rec, int id,
                                int32_t T::*idf, int rows, int first = 0) {
    if (!rec)
        return -1;
    std::memset(static_cast<void *>(rec), 0, sizeof(T));
    rec->*idf = id;
    if (id < first || id >= first + rows)
        return -1;
    int r = vdb_read(db, kind, key.c_str(), id, rec, sizeof(T));
    if (r < 0) {
        std::memset(static_cast<void *>(rec), 0, sizeof(T));
        rec->*idf = id;
    }
    return r < 0 ? -1 : 0;
}

template <class T> int read_all_rows(const char *db, const char *kind, T *recs, int *count, int32_t T::*idf,
                                     int rows) {
    if (count)
        *count = 0;
    if (!recs || !count)
        return -1;
    std::memset(static_cast<void *>(recs), 0, sizeof(T) * size_t(rows));
    for (int i = 0; i < rows; i++)
        recs[i].*idf = i;
    if (vdb_read_range(db, kind, "", 0, rows, recs, sizeof(T), nullptr) < 0) {
        std::memset(static_cast<void *>(recs), 0, sizeof(T) * size_t(rows));
        for (int i = 0; i < rows; i++)
            recs[i].*idf = i;
        return -1;
    }
    *count = rows;
    return 0;
}

template <class T>
[[nodiscard]] int write_row(const char *db, const char *kind, const std::string &key, const T *rec, int32_t T::*idf,
                            int rows, int first = 0) {
    if (!rec || rec->*idf < first || rec->*idf >= first + rows)
        return -1;
    vdb_row row{rec->*idf, rec};
    return vdb_write(db, kind, key.c_str(), &row, 1, sizeof(T));
}

// Slots of the rows first..first+rows-1 in key order; a row that is not
// stored leaves its slot zero-filled, key field 0 included (a slot that
// holds nothing).
template <class T> int read_slots(const char *db, const char *kind, T *recs, int *count, int first, int rows) {
    if (count)
        *count = 0;
    if (!recs || !count)
        return -1;
    std::memset(static_cast<void *>(recs), 0, sizeof(T) * size_t(rows));
    if (vdb_read_range(db, kind, "", first, rows, recs, sizeof(T), nullptr) < 0) {
        std::memset(static_cast<void *>(recs), 0, sizeof(T) * size_t(rows));
        return -1;
    }
    *count = rows;
    return 0;
}

// The one record of a single-row family; a record that is not stored reads
// zero-filled.
template <class T> int read_one(const char *db, const char *kind, T *rec) {
    if (!rec)
        return -1;
    std::memset(static_cast<void *>(rec), 0, sizeof(T));
    int r = vdb_read(db, kind, "", 0, rec, sizeof(T));
    if (r < 0)
        std::memset(static_cast<void *>(rec), 0, sizeof(T));
    return r < 0 ? -1 : 0;
}

template <class T> [[nodiscard]] int write_one(const char *db, const char *kind, const T *rec) {
    if (!rec)
        return -1;
    vdb_row row{0, rec};
    return vdb_write(db, kind, "", &row, 1, sizeof(T));
}

// Row i of the mask gets src(i) with its key field set to i; one transaction.
template <class T, class Src>
[[nodiscard]] int write_masked(const char *db, const char *kind, const std::string &key, uint64_t mask, int rows,
                               Src src, int32_t T::*idf) {
    mask &= rows_mask(rows);
    std::vector<T> copies;
    copies.reserve(64);
    for (int i = 0; i < 64; i++)
        if (mask >> i & 1) {
            copies.push_back(*src(i));
            copies.back().*idf = i;
        }
    std::vector<vdb_row> out;
    for (const T &c : copies)
        out.push_back({c.*idf, &c});
    return vdb_write(db, kind, key.c_str(), out.data(), out.size(), sizeof(T));
}

template <class T> struct area {
    T e[EVENT_ENTRIES];
};

template <class T> void area_set_owner(T *entries, int owner) {
    for (int i = 0; i < EVENT_ENTRIES; i++)
        entries[i].id = owner;
}

template <class T> int read_area(const char *db, const char *kind, const std::string &key, T *entries, int channel,
                                 int *count, int (*rule)(const void *, int)) {
    if (count)
        *count = 0;
    if (!entries)
        return -1;
    std::memset(static_cast<void *>(entries), 0, sizeof(T) * EVENT_ENTRIES);
    area_set_owner(entries, channel);
    if (channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    int r = vdb_read(db, kind, key.c_str(), channel, entries, sizeof(T) * EVENT_ENTRIES);
    if (r < 0) {
        std::memset(static_cast<void *>(entries), 0, sizeof(T) * EVENT_ENTRIES);
        area_set_owner(entries, channel);
        return -1;
    }
    if (r == 1 && count)
        *count = rule(entries, EVENT_ENTRIES);
    return 0;
}

template <class T>
[[nodiscard]] int write_area(const char *db, const char *kind, const std::string &key, const T *entries, int channel) {
    if (!entries || channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    vdb_row row{channel, entries};
    return vdb_write(db, kind, key.c_str(), &row, 1, sizeof(T) * EVENT_ENTRIES);
}

// Every channel of the mask gets the entries, owned by that channel.
template <class T>
[[nodiscard]] int copy_area(const char *db, const char *kind, const std::string &key, const T *entries, uint64_t mask) {
    if (!entries)
        return -1;
    std::vector<area<T>> copies;
    copies.reserve(64);
    for (int c = 0; c < MAX_CHANNELS; c++)
        if (mask >> c & 1) {
            copies.emplace_back();
            std::memcpy(static_cast<void *>(copies.back().e), entries, sizeof(T) * EVENT_ENTRIES);
            area_set_owner(copies.back().e, c);
        }
    std::vector<vdb_row> out;
    for (const auto &a : copies)
        out.push_back({a.e[0].id, a.e});
    return vdb_write(db, kind, key.c_str(), out.data(), out.size(), sizeof(T) * EVENT_ENTRIES);
}

// A record without a key field, one row per channel (the row id).
template <class T> int read_keyless(const char *db, const char *kind, T *rec, int channel, int rows) {
    if (!rec)
        return -1;
    std::memset(static_cast<void *>(rec), 0, sizeof(T));
    if (channel < 0 || channel >= rows)
        return -1;
    int r = vdb_read(db, kind, "", channel, rec, sizeof(T));
    if (r < 0)
        std::memset(static_cast<void *>(rec), 0, sizeof(T));
    return r < 0 ? -1 : 0;
}

template <class T>
[[nodiscard]] int write_keyless(const char *db, const char *kind, const T *rec, int channel, int rows) {
    if (!rec || channel < 0 || channel >= rows)
        return -1;
    vdb_row row{channel, rec};
    return vdb_write(db, kind, "", &row, 1, sizeof(T));
}

// The caller's change, a void result read as 0.
template <class F, class... A> int run_change(F &change, A &&...args) {
    if constexpr (std::is_void_v<std::invoke_result_t<F &, A...>>) {
        change(std::forward<A>(args)...);
        return 0;
    } else {
        return int(change(std::forward<A>(args)...));
    }
}

// vdb_edit over n records of type R at recs (set to their defaults by the
// caller); body(R *recs) is the change.
template <class R, class Body>
[[nodiscard]] int edit_range(const char *db, const char *kind, const std::string &key, int first, int n, R *recs,
                             Body &body) {
    return vdb_edit(
        db, kind, key.c_str(), first, n, recs, sizeof(R),
        [](void *p, void *ctx) { return (*static_cast<Body *>(ctx))(static_cast<R *>(p)); }, &body);
}

// n zero-filled records on the heap (a table of large records does not fit
// a handler's stack), each set up by init(record, index).
template <class R, class Init> std::unique_ptr<R[]> defaults(int n, Init init) {
    std::unique_ptr<R[]> recs(new (std::nothrow) R[size_t(n)]);
    if (recs) {
        std::memset(static_cast<void *>(recs.get()), 0, sizeof(R) * size_t(n));
        for (int i = 0; i < n; i++)
            init(recs[i], i);
    }
    return recs;
}

// The record of row `id`, set up by init(record) as a missing row reads:
// change(T &record).
template <class T, class Init, class F>
[[nodiscard]] int edit_record(const char *db, const char *kind, const std::string &key, int id, Init init, F &change) {
    auto rec = defaults<T>(1, [&](T &r, int) { init(r); });
    if (!rec)
        return -1;
    auto body = [&](T *r) { return run_change(change, *r); };
    return edit_range(db, kind, key, id, 1, rec.get(), body);
}

// Rows first..first+n-1 at once, record i set up by init(record, i):
// change(T *records, int n).
template <class T, class Init, class F>
[[nodiscard]] int edit_records(const char *db, const char *kind, const std::string &key, int first, int n, Init init,
                               F &change) {
    auto recs = defaults<T>(n, init);
    if (!recs)
        return -1;
    auto body = [&](T *r) { return run_change(change, r, n); };
    return edit_range(db, kind, key, first, n, recs.get(), body);
}

// Row `id` of first..first+rows-1: change(T &record).
template <class T, class F>
[[nodiscard]] int edit_row(const char *db, const char *kind, const std::string &key, int id, int32_t T::*idf, int rows,
                           F &change, int first = 0) {
    if (id < first || id >= first + rows)
        return -1;
    return edit_record<T>(db, kind, key, id, [&](T &r) { r.*idf = id; }, change);
}

// Every row first..first+rows-1 at once, record i keyed first + i:
// change(T *records, int rows).
template <class T, class F>
[[nodiscard]] int edit_all_rows(const char *db, const char *kind, const std::string &key, int32_t T::*idf, int rows,
                                F &change, int first = 0) {
    return edit_records<T>(db, kind, key, first, rows, [&](T &r, int i) { r.*idf = first + i; }, change);
}

// A record without a key field: row `channel` of 0..rows-1, or every row;
// a missing row is all zeros.
template <class T, class F>
[[nodiscard]] int edit_keyless(const char *db, const char *kind, int channel, int rows, F &change) {
    if (channel < 0 || channel >= rows)
        return -1;
    return edit_record<T>(db, kind, "", channel, [](T &) {}, change);
}
template <class T, class F> [[nodiscard]] int edit_all_keyless(const char *db, const char *kind, int rows, F &change) {
    return edit_records<T>(db, kind, "", 0, rows, [](T &, int) {}, change);
}

// The one record of a single-row family.
template <class T, class F> [[nodiscard]] int edit_one(const char *db, const char *kind, F &change) {
    return edit_record<T>(db, kind, "", 0, [](T &) {}, change);
}

// The entry area of `channel`: change(T *entries), EVENT_ENTRIES of them.
template <class T, class F>
[[nodiscard]] int edit_area(const char *db, const char *kind, const std::string &key, int channel, F &change) {
    if (channel < 0 || channel >= MAX_CHANNELS)
        return -1;
    auto a = defaults<area<T>>(1, [&](area<T> &r, int) { area_set_owner(r.e, channel); });
    if (!a)
        return -1;
    auto body = [&](area<T> *r) { return run_change(change, r->e); };
    return edit_range(db, kind, key, channel, 1, a.get(), body);
}

// The notices of changes a store transaction of this process holds open:
// sent once the outermost one committed, dropped with the writes of the
// one that rolled them back.
struct pending_notices {
    int depth = 0;
    std::vector<std::function<void()>> queue;
};
pending_notices &notices();

// Runs send() now, or after the commit of the store transaction open in
// this process (dropped when it rolls back instead).
void after_commit(std::function<void()> send);

// The store calls of one request on `db` as one transaction, from here to
// commit(): every write, edit or setting of this thread on that database
// joins it (one opened inside another too), and unless commit() stores
// them all, the transaction's end rolls every one of them back; a request
// that writes several records or settings writes all or none. Between the
// two it holds the store's write lock, like an edit's change: skip the
// writes after the first failed one, and neither reply nor wait for the
// core service before commit() answered 0. Notices sent through
// after_commit in between wait for the commit.
class transaction {
public:
    explicit transaction(const char *db) : txn_(vdb_begin(db)) {
        if (txn_) {
            mark_ = notices().queue.size();
            notices().depth++;
        }
    }
    ~transaction() {
        if (txn_)
            end(false);
    }
    transaction(const transaction &) = delete;
    transaction &operator=(const transaction &) = delete;
    // False when it could not be opened: every write would fail.
    bool ok() const { return txn_ != nullptr; }
    // 0 when every write since the start is stored, -1 when none is.
    [[nodiscard]] int commit() { return txn_ ? end(true) : -1; }

private:
    int end(bool commit);
    vdb_txn *txn_;
    size_t mark_ = 0;
};

// The tables addressable by copy_table_column_int: the STORE_ROW lines here
// and the tables that modules add with NVR_STORE_DEFINE_TABLE.
const table_desc *find_table(const char *table);

} // namespace store

// Shapes. Usable directly (tests, benchmarks) for a family of their own.
#define NVR_STORE_DEFINE_ROW(r, T, table, idf, rows, columns)                                                      \
    inline int read_##r(const char *db, T *rec, int id) { return store::read_row(db, table, "", rec, id, &T::idf, rows); } \
    inline int read_##r##s(const char *db, T *recs, int *count) {                                                  \
        return store::read_all_rows(db, table, recs, count, &T::idf, rows);                                        \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec) { return store::write_row(db, table, "", rec, &T::idf, rows); } \
    [[nodiscard]] inline int write_##r##s(const char *db, const T *recs, int count, uint64_t mask) {               \
        if (!recs || count < 0)                                                                                    \
            return -1;                                                                                             \
        return store::write_masked<T>(db, table, "", mask, count < rows ? count : rows,                            \
                                      [recs](int i) { return recs + i; }, &T::idf);                                \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r##s(const char *db, const T *recs, uint64_t mask) { return write_##r##s(db, recs, rows, mask); } \
    [[nodiscard]] inline int copy_##r##s(const char *db, const T *rec, uint64_t mask) {                            \
        if (!rec)                                                                                                  \
            return -1;                                                                                             \
        return store::write_masked<T>(db, table, "", mask, rows, [rec](int) { return rec; }, &T::idf);             \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int id, F &&change) {                            \
        return store::edit_row(db, table, "", id, &T::idf, rows, change);                                          \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, F &&change) {                                 \
        return store::edit_all_rows(db, table, "", &T::idf, rows, change);                                         \
    }

#define NVR_STORE_DEFINE_KEYLESS(r, T, kind, rows)                                                                 \
    inline int read_##r(const char *db, T *rec, int channel) { return store::read_keyless(db, kind, rec, channel, rows); } \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec, int channel) {                                \
        return store::write_keyless(db, kind, rec, channel, rows);                                                 \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int channel, F &&change) {                       \
        return store::edit_keyless<T>(db, kind, channel, rows, change);                                            \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, F &&change) {                                 \
        return store::edit_all_keyless<T>(db, kind, rows, change);                                                 \
    }

// Rows keyed by a number first..first+rows-1 held in the key field (disk
// ports 1..36): read_<r>(db, rec, key), read_<r>s(db, recs[rows], &count)
// with slot i = key first+i, write_<r>(db, rec) under the record's key,
// edit_<r>(db, key, change(T &)), edit_<r>s(db, change(T *, int rows)) with
// slot i = key first+i (a missing row handed over with its key set).
#define NVR_STORE_DEFINE_ROW_FROM(r, T, table, idf, first, rows)                                                  \
    inline int read_##r(const char *db, T *rec, int id) {                                                         \
        return store::read_row(db, table, "", rec, id, &T::idf, rows, first);                                      \
    }                                                                                                              \
    inline int read_##r##s(const char *db, T *recs, int *count) {                                                  \
        return store::read_slots(db, table, recs, count, first, rows);                                             \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec) {                                             \
        return store::write_row(db, table, "", rec, &T::idf, rows, first);                                         \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, int id, F &&change) {                            \
        return store::edit_row(db, table, "", id, &T::idf, rows, change, first);                                   \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, F &&change) {                                 \
        return store::edit_all_rows(db, table, "", &T::idf, rows, change, first);                                  \
    }

// A family of one record: read_<r>(db, rec), write_<r>(db, rec),
// edit_<r>(db, change(T &)).
#define NVR_STORE_DEFINE_ONE(r, T, table)                                                                              \
    inline int read_##r(const char *db, T *rec) { return store::read_one(db, table, rec); }                            \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec) { return store::write_one(db, table, rec); }      \
    template <class F> [[nodiscard]] int edit_##r(const char *db, F &&change) {                                        \
        return store::edit_one<T>(db, table, change);                                                                  \
    }

#define NVR_STORE_DEFINE_NAMED(r, T, idf)                                                                              \
    inline int read_##r(const char *db, T *rec, const char *table, int id) {                                           \
        if (!table)                                                                                                    \
            return -1;                                                                                                 \
        return store::read_row(db, #r, store::table_key(table), rec, id, &T::idf, MAX_CHANNELS);                       \
    }                                                                                                                  \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec, const char *table) {                              \
        if (!table)                                                                                                    \
            return -1;                                                                                                 \
        return store::write_row(db, #r, store::table_key(table), rec, &T::idf, MAX_CHANNELS);                          \
    }                                                                                                                  \
    [[nodiscard]] inline int copy_##r(const char *db, const T *rec, const char *table, uint64_t mask) {                \
        if (!rec || !table)                                                                                            \
            return -1;                                                                                                 \
        return store::write_masked<T>(                                                                                 \
            db, #r, store::table_key(table), mask, MAX_CHANNELS, [rec](int) { return rec; }, &T::idf);                 \
    }                                                                                                                  \
    template <class F> [[nodiscard]] int edit_##r(const char *db, const char *table, int id, F &&change) {             \
        return table ? store::edit_row(db, #r, store::table_key(table), id, &T::idf, MAX_CHANNELS, change) : -1;       \
    }                                                                                                                  \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, const char *table, F &&change) {                  \
        return table ? store::edit_all_rows(db, #r, store::table_key(table), &T::idf, MAX_CHANNELS, change) : -1;      \
    }

// The edit call of an area family: the line's seventh name, else edit_<read>.
#define NVR_STORE_FIRST(name, ...) name
#define NVR_STORE_EDIT_NAME(readfn, ...) NVR_STORE_FIRST(__VA_ARGS__ __VA_OPT__(, ) edit_##readfn)

#define NVR_STORE_DEFINE_AREA_NAMED(T, kind, rule, readfn, writefn, copyfn, ...)                                   \
    inline int readfn(const char *db, T *entries, const event_table_ref *key, int *count) {                       \
        if (count)                                                                                                 \
            *count = 0;                                                                                            \
        if (!key)                                                                                                  \
            return -1;                                                                                             \
        return store::read_area(db, kind, store::table_key(key->name), entries, key->id, count, rule);             \
    }                                                                                                              \
    [[nodiscard]] inline int writefn(const char *db, const T *entries, const char *table, int channel) {           \
        return table ? store::write_area(db, kind, store::table_key(table), entries, channel) : -1;                \
    }                                                                                                              \
    [[nodiscard]] inline int copyfn(const char *db, const char *table, const T *entries, uint64_t mask) {          \
        return table ? store::copy_area(db, kind, store::table_key(table), entries, mask) : -1;                    \
    }                                                                                                              \
    template <class F> [[nodiscard]] int NVR_STORE_EDIT_NAME(readfn, __VA_ARGS__)(const char *db, const char *table, int channel, \
                                                                    F &&change) {                                  \
        return table ? store::edit_area<T>(db, kind, store::table_key(table), channel, change) : -1;              \
    }

#define NVR_STORE_DEFINE_AREA_TYPED(T, kind, rule, readfn, writefn, copyfn, ...)                                   \
    inline int readfn(const char *db, T *entries, int type, int channel, int *count) {                             \
        return store::read_area(db, kind, std::to_string(type), entries, channel, count, rule);                    \
    }                                                                                                              \
    [[nodiscard]] inline int writefn(const char *db, const T *entries, int type, int channel) {                    \
        return store::write_area(db, kind, std::to_string(type), entries, channel);                                \
    }                                                                                                              \
    [[nodiscard]] inline int copyfn(const char *db, const T *entries, int type, uint64_t mask) {                   \
        return store::copy_area(db, kind, std::to_string(type), entries, mask);                                    \
    }                                                                                                              \
    template <class F> [[nodiscard]] int NVR_STORE_EDIT_NAME(readfn, __VA_ARGS__)(const char *db, int type, int channel, \
                                                                    F &&change) {                                  \
        return store::edit_area<T>(db, kind, std::to_string(type), channel, change);                               \
    }

#define NVR_STORE_DEFINE_AREA(T, kind, rule, readfn, writefn, copyfn, ...)                                         \
    inline int readfn(const char *db, T *entries, int channel, int *count) {                                       \
        return store::read_area(db, kind, "", entries, channel, count, rule);                                      \
    }                                                                                                              \
    [[nodiscard]] inline int writefn(const char *db, const T *entries, int channel) {                              \
        return store::write_area(db, kind, "", entries, channel);                                                  \
    }                                                                                                              \
    [[nodiscard]] inline int copyfn(const char *db, const T *entries, uint64_t mask) {                             \
        return store::copy_area(db, kind, "", entries, mask);                                                      \
    }                                                                                                              \
    template <class F> [[nodiscard]] int NVR_STORE_EDIT_NAME(readfn, __VA_ARGS__)(const char *db, int channel, F &&change) { \
        return store::edit_area<T>(db, kind, "", channel, change);                                                 \
    }

// A module's STORE_ROW table with a field map, addressable by
// copy_table_column_int once a file of the program includes the line. The
// linker gathers the descriptions' addresses in one section: nothing runs
// at start-up to list them.
#define NVR_STORE_DEFINE_TABLE(r, T, table, idf, rows, columns)                                                    \
    inline constexpr store::table_desc r##_table_desc{table, table, sizeof(T), offsetof(T, idf),                   \
                                                      rows, columns, std::size(columns)};                          \
    [[gnu::used, gnu::section("nvr_store_tables")]] inline const store::table_desc *const r##_table_entry =         \
        &r##_table_desc;

// Rows keyed by (channel, index), the record carrying both: stored under the
// index as key and the channel as row id.
//   read_<r>(db, rec, key), write_<r>(db, rec),
//   read_<r>s(db, rows, n, index): channels 0..n-1 of one index,
//   write_<r>s(db, rows, n, mask): rows i < n of the mask, each under its own index,
//   edit_<r>(db, key, change(T &)),
//   edit_<r>s(db, index, change(T *, int channels)): the 64 channels of one index.
#define NVR_STORE_DEFINE_INDEXED(r, T, kind, chnf, indexf, indexes)                                               \
    inline int read_##r(const char *db, T *rec, const event_chn_key *key) {                                        \
        if (!rec)                                                                                                  \
            return -1;                                                                                             \
        std::memset(static_cast<void *>(rec), 0, sizeof(T));                                                       \
        if (!key)                                                                                                  \
            return -1;                                                                                             \
        rec->chnf = key->chnid;                                                                                    \
        rec->indexf = key->index;                                                                                  \
        if (key->index < 0 || key->index >= (indexes))                                                             \
            return -1;                                                                                             \
        int got = store::read_row(db, kind, std::to_string(key->index), rec, key->chnid, &T::chnf, MAX_CHANNELS);  \
        rec->indexf = key->index;                                                                                  \
        return got;                                                                                                \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r(const char *db, const T *rec) {                                             \
        if (!rec || rec->indexf < 0 || rec->indexf >= (indexes))                                                   \
            return -1;                                                                                             \
        return store::write_row(db, kind, std::to_string(rec->indexf), rec, &T::chnf, MAX_CHANNELS);               \
    }                                                                                                              \
    inline int read_##r##s(const char *db, T *recs, int n, int index) {                                            \
        if (!recs || n < 0 || n > MAX_CHANNELS)                                                                    \
            return -1;                                                                                             \
        std::memset(static_cast<void *>(recs), 0, sizeof(T) * size_t(n));                                          \
        for (int i = 0; i < n; i++) {                                                                              \
            recs[i].chnf = i;                                                                                      \
            recs[i].indexf = index;                                                                                \
        }                                                                                                          \
        if (index < 0 || index >= (indexes))                                                                       \
            return -1;                                                                                             \
        return vdb_read_range(db, kind, std::to_string(index).c_str(), 0, n, recs, sizeof(T), nullptr) < 0 ? -1 : 0; \
    }                                                                                                              \
    [[nodiscard]] inline int write_##r##s(const char *db, const T *recs, int n, uint64_t mask) {                   \
        if (!recs || n < 0)                                                                                        \
            return -1;                                                                                             \
        int failed = 0;                                                                                            \
        for (int index = 0; index < (indexes); index++) {                                                          \
            uint64_t m = 0;                                                                                        \
            for (int i = 0; i < n && i < MAX_CHANNELS; i++)                                                        \
                if ((mask >> i & 1) && recs[i].indexf == index)                                                    \
                    m |= uint64_t(1) << i;                                                                         \
            if (m)                                                                                                 \
                failed |= store::write_masked<T>(db, kind, std::to_string(index), m, MAX_CHANNELS,                 \
                                                 [recs](int i) { return recs + i; }, &T::chnf) != 0;               \
        }                                                                                                          \
        return failed ? -1 : 0;                                                                                    \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r(const char *db, const event_chn_key *key, F &&change) {          \
        if (!key || key->index < 0 || key->index >= (indexes) || key->chnid < 0 || key->chnid >= MAX_CHANNELS)     \
            return -1;                                                                                             \
        const event_chn_key k = *key;                                                                              \
        return store::edit_record<T>(                                                                              \
            db, kind, std::to_string(k.index), k.chnid,                                                            \
            [k](T &rec) {                                                                                          \
                rec.chnf = k.chnid;                                                                                \
                rec.indexf = k.index;                                                                              \
            },                                                                                                     \
            change);                                                                                               \
    }                                                                                                              \
    template <class F> [[nodiscard]] int edit_##r##s(const char *db, int index, F &&change) {                      \
        if (index < 0 || index >= (indexes))                                                                       \
            return -1;                                                                                             \
        return store::edit_records<T>(                                                                             \
            db, kind, std::to_string(index), 0, MAX_CHANNELS,                                                      \
            [index](T &rec, int i) {                                                                               \
                rec.chnf = i;                                                                                      \
                rec.indexf = index;                                                                                \
            },                                                                                                     \
            change);                                                                                               \
    }

// Field maps of the STORE_ROW records.
inline constexpr store::column audio_file_columns[] = {{"id", offsetof(audio_file, id)},
                                                       {"enable", offsetof(audio_file, enable)}};
inline constexpr store::column camera_columns[] = {{"id", offsetof(camera, id)},
                                                   {"anr", offsetof(camera, anr)},
                                                   {"record_stream", offsetof(camera, record_stream)}};
inline constexpr store::column record_columns[] = {{"id", offsetof(record, id)}, {"mode", offsetof(record, mode)}};

#define STORE_ROW NVR_STORE_DEFINE_ROW
#define STORE_NAMED NVR_STORE_DEFINE_NAMED
#define STORE_AREA_NAMED NVR_STORE_DEFINE_AREA_NAMED
#define STORE_AREA_TYPED NVR_STORE_DEFINE_AREA_TYPED
#define STORE_AREA NVR_STORE_DEFINE_AREA
#define STORE_KEYLESS NVR_STORE_DEFINE_KEYLESS
#define STORE_INDEXED NVR_STORE_DEFINE_INDEXED
#define STORE_ROW_FROM NVR_STORE_DEFINE_ROW_FROM
#define STORE_ONE NVR_STORE_DEFINE_ONE
#include "store_families.def"
#undef STORE_ROW
#undef STORE_NAMED
#undef STORE_AREA_NAMED
#undef STORE_AREA_TYPED
#undef STORE_AREA
#undef STORE_KEYLESS
#undef STORE_INDEXED
#undef STORE_ROW_FROM
#undef STORE_ONE

// The ten alarm sound slots at once, as the event-action converters read them.
inline int read_alarm_audio_file(const char *db, audio_file *records) {
    int count = 0;
    return read_alarm_audio_files(db, records, &count);
}

// Sets `column` (a 32-bit field of a STORE_ROW record) to `value` in every row
// whose `key_column` value has its bit set in `chn_mask`. -1 for an unknown
// table or column.
[[nodiscard]] int copy_table_column_int(const char *db, const char *table, const char *column, int value,
                                        uint64_t chn_mask, const char *key_column);

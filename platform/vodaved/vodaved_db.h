// One SQLite connection per database file and process, opened on first use,
// with a cache of prepared statements. Internal to the store.
#pragma once
#include <sqlite3.h>

#include <mutex>
#include <string>

namespace vdb {

class Conn;
struct Entry;

// A cached prepared statement, reset and unbound when the holder goes.
class Stmt {
public:
    Stmt(Conn &c, const char *sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    explicit operator bool() const { return st_ != nullptr; }
    sqlite3_stmt *get() const { return st_; }
    void text(int i, const char *s);
    void blob(int i, const void *p, size_t n);
    void i64(int i, int64_t v);
    int step();

private:
    Conn &c_;
    sqlite3_stmt *st_ = nullptr;
    bool owned_ = false; // prepared for this use: the cached one is in use further up
};

// Holds the connection's lock for the lifetime of one call. The lock is
// recursive: a store call made inside an edit's change (same thread, same
// connection) joins the edit's transaction instead of waiting on itself.
class Conn {
public:
    sqlite3 *db = nullptr;
    Entry *entry = nullptr;
    const char *path = ""; // host path of the database, for messages
    std::unique_lock<std::recursive_mutex> lock;
    int exec(const char *sql);
    void report(const char *what) const;
};

// Opens (or finds) the connection of the recorder path `database`, locked
// for the caller. False when it cannot be opened.
bool acquire(const char *database, Conn &out);

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() succeeded. Inside
// a transaction already open on the connection it is a savepoint of it.
class Txn {
public:
    explicit Txn(Conn &c);
    ~Txn();
    bool ok() const { return ok_; }
    bool commit();

private:
    Conn &c_;
    bool ok_ = false;
    bool done_ = false;
    bool nested_ = false;
};

} // namespace vdb

#include "vodaved_db.h"
#include "vodaved.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <cstdio>
#include <map>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace vdb {

// The process id without a system call per store call, right in a forked
// child too.
static pid_t current_pid() {
    static pid_t pid = [] {
        ::pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
        return ::getpid();
    }();
    return pid;
}

struct Entry {
    sqlite3 *db = nullptr;
    pid_t pid = 0;
    std::string host;
    std::recursive_mutex mu;
    std::map<const char *, sqlite3_stmt *> stmts; // keyed by the SQL literal
    int open_txns = 0; // Txn objects alive on this connection
    ~Entry() {
        // A connection inherited through fork() belongs to the parent.
        if (db && pid == current_pid()) {
            for (auto &[sql, st] : stmts)
                sqlite3_finalize(st);
            sqlite3_close(db);
        }
    }
};

namespace {

constexpr int kBusyTimeoutMs = 10000;

const char *const kSchema = "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, key TEXT NOT NULL,"
                            " id INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(kind, key, id)) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS params(name TEXT PRIMARY KEY NOT NULL,"
                            " value TEXT NOT NULL);";


std::mutex g_mu;
std::map<std::string, std::unique_ptr<Entry>> &entries() {
    static std::map<std::string, std::unique_ptr<Entry>> m;
    return m;
}

// The connection found last, by the database name and test root asked for:
// most calls of a process go to one database, and find it without building
// its path.
struct Last {
    std::string database, root;
    Entry *entry = nullptr;
};
Last &last() {
    static Last l;
    return l;
}

bool open_entry(Entry &e, const std::string &host) {
    size_t slash = host.rfind('/');
    if (slash != std::string::npos && slash > 0 && nvr_mkdirs(host.substr(0, slash)) != 0) {
        std::fprintf(stderr, "vodaved: cannot create the folder of %s\n", host.c_str());
        return false;
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(host.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "vodaved: open %s: %s\n", host.c_str(), db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    char *err = nullptr;
    // A saved setting must survive a power cut: the log is synced at each commit.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "vodaved: schema of %s: %s\n", host.c_str(), err ? err : "?");
        sqlite3_free(err);
        sqlite3_close(db);
        return false;
    }
    e.db = db;
    e.pid = current_pid();
    e.host = host;
    return true;
}

} // namespace

bool acquire(const char *database, Conn &out) {
    if (!database || !*database)
        return false;
    Entry *e = nullptr;
    {
        std::lock_guard<std::mutex> g(g_mu);
        Last &l = last();
        const std::string &root = nvr_root();
        if (l.entry && l.entry->pid == current_pid() && l.database == database && l.root == root) {
            e = l.entry;
        } else {
            std::string host = nvr_path(database);
            auto &m = entries();
            auto it = m.find(host);
            if (it != m.end() && it->second->pid != current_pid()) {
                // Forked child: leave the parent's handle alone, open our own.
                it->second->db = nullptr;
                it->second->stmts.clear();
                it->second.release();
                m.erase(it);
                it = m.end();
            }
            if (it == m.end()) {
                auto fresh = std::make_unique<Entry>();
                if (!open_entry(*fresh, host))
                    return false;
                it = m.emplace(host, std::move(fresh)).first;
            }
            e = it->second.get();
            l = {database, root, e};
        }
    }
    out.lock = std::unique_lock<std::recursive_mutex>(e->mu);
    out.db = e->db;
    out.entry = e;
    out.path = e->host.c_str();
    return true;
}

int Conn::exec(const char *sql) {
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "vodaved: %s on %s: %s\n", sql, path, err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
    }
    return rc;
}

void Conn::report(const char *what) const {
    std::fprintf(stderr, "vodaved: %s on %s: %s\n", what, path, sqlite3_errmsg(db));
}

Stmt::Stmt(Conn &c, const char *sql) : c_(c) {
    Entry *e = c.entry;
    auto it = e->stmts.find(sql);
    if (it != e->stmts.end() && !sqlite3_stmt_busy(it->second)) {
        st_ = it->second;
        return;
    }
    owned_ = it != e->stmts.end();
    if (sqlite3_prepare_v3(c.db, sql, -1, owned_ ? 0 : SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) {
        c.report("prepare");
        st_ = nullptr;
        return;
    }
    if (!owned_)
        e->stmts.emplace(sql, st_);
}

Stmt::~Stmt() {
    if (owned_) {
        sqlite3_finalize(st_);
    } else if (st_) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
}

void Stmt::text(int i, const char *s) { sqlite3_bind_text(st_, i, s, -1, SQLITE_STATIC); }
void Stmt::blob(int i, const void *p, size_t n) { sqlite3_bind_blob64(st_, i, p, n, SQLITE_STATIC); }
void Stmt::i64(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
int Stmt::step() {
    // A write inside a transaction that SQLite rolled back on its own (a
    // full disk, an I/O error) would be stored by itself, the rest of the
    // transaction lost.
    if (c_.entry->open_txns > 0 && sqlite3_get_autocommit(c_.db) != 0 && !sqlite3_stmt_readonly(st_)) {
        std::fprintf(stderr, "vodaved: the transaction on %s was rolled back\n", c_.path);
        return SQLITE_ABORT;
    }
    int rc = sqlite3_step(st_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        c_.report("step");
    return rc;
}

Txn::Txn(Conn &c) : c_(c) {
    nested_ = sqlite3_get_autocommit(c_.db) == 0;
    // An outer transaction that SQLite rolled back on its own (a full disk,
    // an I/O error) takes no more writes: they would be stored one by one.
    if (c_.entry->open_txns > 0 && !nested_) {
        std::fprintf(stderr, "vodaved: the transaction on %s was rolled back\n", c_.path);
        return;
    }
    ok_ = c_.exec(nested_ ? "SAVEPOINT vdb_nested" : "BEGIN IMMEDIATE") == SQLITE_OK;
    if (ok_)
        c_.entry->open_txns++;
}
Txn::~Txn() {
    if (!ok_)
        return;
    c_.entry->open_txns--;
    // Nothing to undo when SQLite already rolled the transaction back.
    if (done_ || sqlite3_get_autocommit(c_.db) != 0)
        return;
    if (nested_) {
        c_.exec("ROLLBACK TO vdb_nested");
        c_.exec("RELEASE vdb_nested");
    } else {
        c_.exec("ROLLBACK");
    }
}
bool Txn::commit() {
    if (!ok_ || done_)
        return false;
    if (sqlite3_get_autocommit(c_.db) != 0) {
        std::fprintf(stderr, "vodaved: the transaction on %s was rolled back\n", c_.path);
        return false;
    }
    done_ = c_.exec(nested_ ? "RELEASE vdb_nested" : "COMMIT") == SQLITE_OK;
    return done_;
}

} // namespace vdb

int vdb_create(const char *database) {
    vdb::Conn c;
    return vdb::acquire(database, c) ? 0 : -1;
}

void vdb_close_all() {
    std::lock_guard<std::mutex> g(vdb::g_mu);
    vdb::last() = {};
    vdb::entries().clear();
}

struct vdb_txn {
    vdb::Conn c;
    std::unique_ptr<vdb::Txn> t;
};

vdb_txn *vdb_begin(const char *database) {
    auto h = std::make_unique<vdb_txn>();
    if (!vdb::acquire(database, h->c))
        return nullptr;
    h->t = std::make_unique<vdb::Txn>(h->c);
    return h->t->ok() ? h.release() : nullptr;
}

int vdb_commit(vdb_txn *txn) {
    std::unique_ptr<vdb_txn> h(txn);
    return h && h->t->commit() ? 0 : -1;
}

void vdb_rollback(vdb_txn *txn) { delete txn; }

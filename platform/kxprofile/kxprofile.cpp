// kxprofile: the configuration tool, as a stand-in.
//   kxprofile -e DIR    exports the settings store to DIR/config_<YYYYmmddHHMMSS>.db
//                       and writes that file's recorder path to /tmp/.export_down_file
//   kxprofile -i FILE   imports an export made by -e
// DIR and FILE are host paths. An export is a consistent copy of the store's
// SQLite database (online backup), written to a temporary file, synced and
// renamed into place. The import accepts only an SQLite database whose
// integrity check passes, that holds exactly the store's tables and indexes
// (no other table, view or trigger), whose every record row has its kind's
// size and whose checked text fields each hold their NUL inside the field;
// it then copies the file into the store with one online backup, a single
// transaction that other connections see whole or not at all. Anything else
// exits 1 and changes nothing. Exit status 0 on success.
#include "fsutil.h"
#include "nvr_path.h"
#include "record_kinds.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define KXPROFILE_STORE "/mnt/nand/app/kxdb.db"
#define KXPROFILE_EXPORT_NOTE "/tmp/.export_down_file"

namespace {
const char *const kTables[] = {"records", "params"};

struct Db {
    sqlite3 *db = nullptr;
    Db(const std::string &path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        } else {
            sqlite3_busy_timeout(db, 10000);
        }
    }
    ~Db() { sqlite3_close(db); }
};

int fail(const char *what) {
    std::fprintf(stderr, "kxprofile: %s\n", what);
    return 1;
}

// The recorder path of a host path under the root.
std::string recorder_path(const std::string &host) {
    const std::string &root = nvr_root();
    return !root.empty() && host.compare(0, root.size(), root) == 0 ? host.substr(root.size()) : host;
}

int export_to(const std::string &dir) {
    Db store(nvr_path(KXPROFILE_STORE), SQLITE_OPEN_READONLY);
    if (!store.db)
        return fail("cannot open the settings store");
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    std::string target = dir + "/config_" + stamp + ".db";
    // The copy is made in a file of its own, created new (mode 0600, no
    // link followed: DIR is "/tmp", where anyone can plant a name), and
    // written through that descriptor only: the store is copied into memory
    // first, so that no journal or other file of SQLite's is made beside it
    // under a name others can see coming. The folder's sticky bit keeps the
    // name ours until the rename.
    std::string temp = dir + "/.config_" + stamp + ".db.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail("export failed");
    bool ok = false;
    {
        Db out(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (out.db) {
            if (sqlite3_backup *b = sqlite3_backup_init(out.db, "main", store.db, "main")) {
                int step = sqlite3_backup_step(b, -1);
                ok = sqlite3_backup_finish(b) == SQLITE_OK && step == SQLITE_DONE;
            }
        }
        sqlite3_int64 size = 0;
        unsigned char *bytes = ok ? sqlite3_serialize(out.db, "main", &size, 0) : nullptr;
        ok = bytes != nullptr;
        for (sqlite3_int64 done = 0; ok && done < size;) {
            const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
        sqlite3_free(bytes);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return fail("export failed");
    }
    return nvr_write_file_atomic(nvr_path(KXPROFILE_EXPORT_NOTE), recorder_path(target), 0644) == 0 ? 0 : 1;
}

std::string text_of(sqlite3 *db, const char *sql, const char *arg = nullptr) {
    sqlite3_stmt *st = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        (!arg || sqlite3_bind_text(st, 1, arg, -1, SQLITE_TRANSIENT) == SQLITE_OK) && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
        result = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return result;
}

// The schema objects of a database, one line each, in a fixed order.
std::string schema_of(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_master ORDER BY type, name",
                           -1, &st, nullptr) != SQLITE_OK)
        return {};
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 4; ++c) {
            const unsigned char *v = sqlite3_column_text(st, c);
            out += v ? reinterpret_cast<const char *>(v) : "";
            out += c < 3 ? '\t' : '\n';
        }
    sqlite3_finalize(st);
    return out;
}

// Every record row is a blob of its kind's size, and every kind is known.
bool records_fit(sqlite3 *in) {
    std::map<std::string, size_t> sizes;
    for (size_t i = 0; i < store_record_kind_count; ++i)
        sizes.emplace(store_record_kinds[i].kind, store_record_kinds[i].size);
    // One pass in key order; the sizes come from the rows' headers, so the
    // blobs themselves are not read.
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(in,
                           "SELECT kind, min(typeof(data) = 'blob'), min(length(data)), max(length(data))"
                           " FROM records GROUP BY kind",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    int rc;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char *kind = sqlite3_column_text(st, 0);
        auto it = kind ? sizes.find(reinterpret_cast<const char *>(kind)) : sizes.end();
        const auto size = it != sizes.end() ? static_cast<sqlite3_int64>(it->second) : -1;
        ok = size > 0 && sqlite3_column_int(st, 1) == 1 && sqlite3_column_int64(st, 2) == size &&
             sqlite3_column_int64(st, 3) == size;
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

// Every checked text field of every row holds its NUL inside the field, so
// no reader of an imported row runs on into the next field.
bool texts_end_in_fields(sqlite3 *in) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(in, "SELECT data FROM records WHERE kind = ?1", -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (size_t k = 0; ok && k < store_record_kind_count; ++k) {
        const record_kind &rk = store_record_kinds[k];
        if (!rk.text_count)
            continue;
        sqlite3_reset(st);
        ok = sqlite3_bind_text(st, 1, rk.kind, -1, SQLITE_STATIC) == SQLITE_OK;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto *row = static_cast<const unsigned char *>(sqlite3_column_blob(st, 0));
            const size_t n = size_t(sqlite3_column_bytes(st, 0));
            for (size_t t = 0; ok && t < rk.text_count; ++t) {
                const text_field &f = rk.texts[t];
                ok = row && f.offset + f.size <= n && std::memchr(row + f.offset, 0, f.size) != nullptr;
            }
        }
        ok = ok && rc == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return ok;
}

// The store's own tables, object for object, and records that fit their
// kinds. The integrity check comes beside the copy (import_from).
bool is_store_copy(sqlite3 *in, sqlite3 *store) {
    const std::string mine = schema_of(store);
    for (const char *t : kTables)
        if (mine.find(std::string("table\t") + t + '\t') == std::string::npos)
            return false;
    return schema_of(in) == mine && records_fit(in) && texts_end_in_fields(in);
}

// The file as a read-only, immutable SQLite URI. The upload is this
// process's own; opened plainly, an export whose header marks it as WAL
// would get "-wal" and "-shm" files beside it that no one removes.
std::string immutable_uri(const std::string &path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/._-~", c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

int import_from(const std::string &file) {
    struct stat st {};
    char head[16] = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool sqlite = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == 16 &&
                  !std::memcmp(head, "SQLite format 3", 16);
    if (fd >= 0)
        ::close(fd);
    if (!sqlite)
        return fail("not a configuration export");
    const std::string uri = immutable_uri(file);
    Db in(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI), check(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    Db store(nvr_path(KXPROFILE_STORE), SQLITE_OPEN_READWRITE);
    if (!store.db)
        return fail("cannot open the settings store");
    if (!in.db || !check.db || !is_store_copy(in.db, store.db))
        return fail("not a configuration export");
    // The integrity check reads the whole file, as the copy does: it runs on
    // a connection of its own beside the copy, and the copy's last page, with
    // which it commits, waits for its verdict. Until then the store's readers
    // see the old content; a failure rolls everything back.
    std::future<bool> intact = std::async(std::launch::async, [&check] {
        return text_of(check.db, "PRAGMA integrity_check") == "ok";
    });
    sqlite3_exec(store.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_backup *b = sqlite3_backup_init(store.db, "main", in.db, "main");
    int step = b ? sqlite3_backup_step(b, 0) : SQLITE_ERROR;
    if (step == SQLITE_OK && sqlite3_backup_remaining(b) > 1)
        step = sqlite3_backup_step(b, sqlite3_backup_remaining(b) - 1);
    const bool ok = intact.get();
    if (!ok) {
        if (b)
            sqlite3_backup_finish(b);
        return fail("not a configuration export");
    }
    if (step == SQLITE_OK)
        step = sqlite3_backup_step(b, -1);
    const int done = b ? sqlite3_backup_finish(b) : SQLITE_ERROR;
    return step == SQLITE_DONE && done == SQLITE_OK ? 0 : fail("import failed");
}
} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !std::strcmp(argv[1], "-e"))
        return export_to(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "-i"))
        return import_from(argv[2]);
    std::fputs("usage: kxprofile -e DIR | -i FILE\n", stderr);
    return 2;
}

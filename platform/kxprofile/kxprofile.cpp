// kxprofile: the configuration tool, as a stand-in.
//   kxprofile -e DIR    exports the settings store to DIR/config_<YYYYmmddHHMMSS>.db
//                       and writes that file's recorder path to /tmp/.export_down_file
//   kxprofile -i FILE   imports an export made by -e
// DIR and FILE are host paths. An export is a consistent copy of the store's
// SQLite database (online backup), written to a temporary file, synced and
// renamed into place. The import accepts only an SQLite database with the
// store's schema whose integrity check passes, and replaces the store's
// content in one transaction; anything else exits 1 and changes nothing.
// Exit status 0 on success.
#include "fsutil.h"
#include "nvr_path.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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

bool sync_file(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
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
    std::string temp = dir + "/.config_" + stamp + ".db." + std::to_string(getpid());
    ::unlink(temp.c_str());
    bool ok = false;
    {
        Db out(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (out.db) {
            if (sqlite3_backup *b = sqlite3_backup_init(out.db, "main", store.db, "main")) {
                int step = sqlite3_backup_step(b, -1);
                ok = sqlite3_backup_finish(b) == SQLITE_OK && step == SQLITE_DONE;
            }
        }
    }
    ok = ok && ::chmod(temp.c_str(), 0600) == 0 && sync_file(temp) && ::rename(temp.c_str(), target.c_str()) == 0;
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

// An export: its integrity check passes and its two tables are the store's
// own, column for column.
bool is_store_copy(sqlite3 *in, sqlite3 *store) {
    if (text_of(in, "PRAGMA integrity_check") != "ok")
        return false;
    for (const char *t : kTables) {
        const char *sql = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1";
        std::string mine = text_of(store, sql, t);
        if (mine.empty() || text_of(in, sql, t) != mine)
            return false;
    }
    return true;
}

bool exec(sqlite3 *db, const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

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
    Db in(file, SQLITE_OPEN_READONLY);
    Db store(nvr_path(KXPROFILE_STORE), SQLITE_OPEN_READWRITE);
    if (!store.db)
        return fail("cannot open the settings store");
    if (!in.db || !is_store_copy(in.db, store.db))
        return fail("not a configuration export");
    sqlite3_stmt *st_attach = nullptr;
    bool ok = sqlite3_prepare_v2(store.db, "ATTACH DATABASE ?1 AS src", -1, &st_attach, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(st_attach, 1, file.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(st_attach) == SQLITE_DONE;
    sqlite3_finalize(st_attach);
    if (!ok)
        return fail("cannot read the file");
    ok = exec(store.db, "BEGIN IMMEDIATE");
    for (const char *t : kTables)
        ok = ok && exec(store.db, std::string("DELETE FROM main.") + t) &&
             exec(store.db, std::string("INSERT INTO main.") + t + " SELECT * FROM src." + t);
    ok = ok && exec(store.db, "COMMIT");
    if (!ok)
        exec(store.db, "ROLLBACK");
    exec(store.db, "DETACH DATABASE src");
    return ok ? 0 : fail("import failed");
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

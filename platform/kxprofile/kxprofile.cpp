// kxprofile: the configuration tool, as a stand-in.
//   kxprofile -e DIR    exports the settings store to DIR/nvr_config.bin and
//                       writes that file's recorder path to /tmp/.export_down_file
//   kxprofile -i FILE   imports an export made by -e
// DIR and FILE are host paths. An export is the line KXPROFILE_MAGIC
// followed by a copy of the store's SQLite database. The import refuses
// anything else (exit status 1) and then changes nothing; an accepted file
// replaces the store's content in one step (SQLite's backup), so the store
// never holds half a configuration. Exit status 0 on success.
#include "fsutil.h"
#include "nvr_path.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#define KXPROFILE_MAGIC "KXPROFILE 1\n"
#define KXPROFILE_STORE "/mnt/nand/app/kxdb.db"
#define KXPROFILE_EXPORT_NAME "nvr_config.bin"
#define KXPROFILE_EXPORT_NOTE "/tmp/.export_down_file"

namespace {
struct Db {
    sqlite3 *db = nullptr;
    Db(const std::string &path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        } else {
            sqlite3_busy_timeout(db, 5000);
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
    std::string copy = dir + "/." KXPROFILE_EXPORT_NAME ".db";
    ::unlink(copy.c_str());
    sqlite3_stmt *st = nullptr;
    bool ok = sqlite3_prepare_v2(store.db, "VACUUM INTO ?", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(st, 1, copy.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    std::string data;
    ok = ok && nvr_read_file(copy, data);
    ::unlink(copy.c_str());
    std::string target = dir + "/" KXPROFILE_EXPORT_NAME;
    if (!ok || nvr_write_file_atomic(target, KXPROFILE_MAGIC + data, 0600) != 0)
        return fail("export failed");
    return nvr_write_file_atomic(nvr_path(KXPROFILE_EXPORT_NOTE), recorder_path(target), 0644) == 0 ? 0 : 1;
}

bool is_store_copy(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (result != "ok")
        return false;
    int tables = 0;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('records', 'params')",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        tables = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return tables == 2;
}

int import_from(const std::string &file) {
    std::string data;
    if (!nvr_read_file(file, data))
        return fail("cannot read the file");
    const size_t magic = std::strlen(KXPROFILE_MAGIC);
    if (data.compare(0, magic, KXPROFILE_MAGIC) != 0 || data.compare(magic, 16, std::string("SQLite format 3\0", 16)) != 0)
        return fail("not a configuration export");
    std::string copy = nvr_path(KXPROFILE_STORE) + ".import";
    if (nvr_write_file_atomic(copy, std::string_view(data).substr(magic), 0600) != 0)
        return fail("cannot stage the import");
    int rc = 1;
    {
        Db in(copy, SQLITE_OPEN_READONLY);
        Db store(nvr_path(KXPROFILE_STORE), SQLITE_OPEN_READWRITE);
        if (!in.db || !is_store_copy(in.db)) {
            rc = fail("not a configuration export");
        } else if (!store.db) {
            rc = fail("cannot open the settings store");
        } else if (sqlite3_backup *b = sqlite3_backup_init(store.db, "main", in.db, "main")) {
            int step = sqlite3_backup_step(b, -1);
            rc = sqlite3_backup_finish(b) == SQLITE_OK && step == SQLITE_DONE ? 0 : fail("import failed");
        } else {
            rc = fail("import failed");
        }
    }
    ::unlink(copy.c_str());
    return rc;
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

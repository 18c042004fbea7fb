// The configuration tool's import: an export goes back into the live store
// whole, in one transaction; a file that is no faithful copy of the store's
// own tables and records is refused. Either way the store is left whole and
// the folder of the file holds what it held before.
#include "network_test.h"

#include "fsutil.h"
#include "system_store.h"
#include "shared_records.h"
#include "user_record.h"

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <set>

namespace {
namespace fs = std::filesystem;

struct Sql {
    sqlite3 *db = nullptr;
    explicit Sql(const std::string &uri, int flags = SQLITE_OPEN_READWRITE) {
        EXPECT_EQ(sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr), SQLITE_OK) << uri;
        sqlite3_busy_timeout(db, 10000);
    }
    ~Sql() { sqlite3_close(db); }
    void exec(const std::string &sql) {
        char *err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    // The rows of a one-column query, one line each.
    std::string lines(const std::string &sql) {
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::string out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + "\n";
        sqlite3_finalize(st);
        return out;
    }
};

const char kContent[] = "SELECT 'r ' || kind || '/' || key || '/' || id || ' ' || hex(data) FROM records "
                        "UNION ALL SELECT 'p ' || name || '=' || value FROM params ORDER BY 1";

std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class KxprofileImport : public NetworkTest {
protected:
    std::string exported; // host path of an export of the store

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(NetworkTest::SetUp());
        set_param("max_cameras", "16");
        set_param("zz_marker", "QQQQQQQQ");
        user u{};
        u.id = 0;
        u.enable = 1;
        set_text(u.name, "admin");
        in_store([&] { EXPECT_EQ(write_user(VODAVED_DB, &u), 0); });
        ASSERT_EQ(tool({"-e", root.path("/tmp")}).exit_code, 0);
        exported = root.path(root.read("/tmp/.export_down_file"));
        set_param("max_cameras", "8");
    }
    ProcessResult tool(const std::vector<std::string> &args) {
        return run_process(built_program("platform/kxprofile/kxprofile"), args, {{"NVR_ROOT", root.dir()}}, "");
    }
    std::string store_content() { return Sql(root.path(VODAVED_DB), SQLITE_OPEN_READONLY).lines(kContent); }
    // A copy of the export in a folder of its own, changed by `sql`.
    std::string variant(const std::string &name, const std::string &sql) {
        const std::string dir = root.path("/upload/" + name);
        fs::create_directories(dir);
        const std::string file = dir + "/config.db";
        fs::copy_file(exported, file);
        if (!sql.empty()) {
            Sql db(file);
            db.exec(sql);
        }
        return file;
    }
};

TEST_F(KxprofileImport, AnExportComesBackWholeAndLeavesNothingBesideIt) {
    const std::string expected = Sql("file:" + exported + "?immutable=1", SQLITE_OPEN_READONLY).lines(kContent);
    ASSERT_NE(store_content(), expected);
    const std::string file = variant("good", "");
    const auto before = listing(fs::path(file).parent_path());
    auto r = tool({"-i", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(store_content(), expected);
    EXPECT_EQ(param_int("max_cameras"), 16);
    EXPECT_EQ(listing(fs::path(file).parent_path()), before);
    EXPECT_EQ(Sql(root.path(VODAVED_DB)).lines("PRAGMA journal_mode"), "wal\n");
}

TEST_F(KxprofileImport, FilesThatAreNoFaithfulExportChangeNothing) {
    struct Case {
        const char *name, *sql;
    } cases[] = {
        {"short-user-rows", "UPDATE records SET data = x'0000' WHERE kind = 'user'"},
        // two accounts, one of them a byte short: every row is held to its size
        {"first-of-two-user-rows-short", "INSERT INTO records SELECT kind, key, 1, data FROM records WHERE kind = 'user';"
                                         "UPDATE records SET data = substr(data, 1, 527) WHERE kind = 'user' AND id = 0"},
        {"second-of-two-user-rows-short", "INSERT INTO records SELECT kind, key, 1, data FROM records WHERE kind = 'user';"
                                          "UPDATE records SET data = substr(data, 1, 527) WHERE kind = 'user' AND id = 1"},
        {"second-of-two-user-rows-long", "INSERT INTO records SELECT kind, key, 1, zeroblob(529) FROM records"
                                         " WHERE kind = 'user'"},
        // a byte short and a byte long: right in total, wrong row by row
        {"user-rows-short-and-long", "INSERT INTO records SELECT kind, key, 1, zeroblob(529) FROM records"
                                     " WHERE kind = 'user';"
                                     "UPDATE records SET data = substr(data, 1, 527) WHERE kind = 'user' AND id = 0"},
        {"unknown-kind", "INSERT INTO records VALUES('nosuch', '', 0, x'00')"},
        {"text-record", "UPDATE records SET data = hex(zeroblob(264)) WHERE kind = 'user'"},
        {"trigger", "CREATE TRIGGER t AFTER INSERT ON params BEGIN DELETE FROM records; END"},
        {"view", "CREATE VIEW v AS SELECT name FROM params"},
        {"extra-table", "CREATE TABLE extra(x)"},
        {"extra-index", "CREATE INDEX params_value ON params(value)"},
        {"no-records", "DROP TABLE records"},
    };
    const std::string before = store_content();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = variant(c.name, c.sql);
        const auto files = listing(fs::path(file).parent_path());
        EXPECT_EQ(tool({"-i", file}).exit_code, 1);
        EXPECT_EQ(store_content(), before);
        EXPECT_EQ(listing(fs::path(file).parent_path()), files);
    }
}

// A row of `kind` in `file` (row id 1, key "") with `size` bytes of `fill`
// at `offset` of an otherwise zero-filled record of `row_size` bytes.
void put_row(const std::string &file, const char *kind, size_t row_size, size_t offset, size_t size, char fill) {
    std::string data(row_size, '\0');
    data.replace(offset, size, size, fill);
    Sql db(file);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db, "INSERT OR REPLACE INTO records VALUES(?1, '', 1, ?2)", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, kind, -1, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, data.data(), int(data.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
}

// A stored text that fills its field to the last byte runs on into the next
// field for any reader that looks for its NUL: such a row is refused. The
// same text one byte shorter, ending on the field's last byte, is taken.
// The fields the import must check are written out here, each from its
// record's layout, not taken from the import's own list (record_texts.def):
// a field dropped there shows here, and one added there needs its case.
TEST_F(KxprofileImport, ATextFieldWithoutItsNulIsRefused) {
    struct Case {
        const char *kind, *field;
        size_t row_size, offset, size;
    };
#define TEXT_FIELD(T, f) Case{#T, #f, sizeof(T), offsetof(T, f), sizeof(T::f)}
    const Case cases[] = {
        TEXT_FIELD(user, name),
        TEXT_FIELD(user, password),
        TEXT_FIELD(user, localliveview),
        TEXT_FIELD(user, localplayback),
        TEXT_FIELD(user, remoteliveview),
        TEXT_FIELD(user, remoteplayback),
        TEXT_FIELD(osd, name),
        TEXT_FIELD(camera, userName),
        TEXT_FIELD(camera, password),
        TEXT_FIELD(camera, ipAddr),
        TEXT_FIELD(camera, mainSourcePath),
        TEXT_FIELD(camera, subSourcePath),
        TEXT_FIELD(camera, mainrtspurl),
        TEXT_FIELD(camera, subrtspurl),
        TEXT_FIELD(camera, mac_addr),
        TEXT_FIELD(camera, ddns),
        TEXT_FIELD(network, hostName),
        TEXT_FIELD(alarm_in, name),
        TEXT_FIELD(alarm_out, name),
        TEXT_FIELD(http_notification_params, url),
        TEXT_FIELD(http_notification_params, username),
        TEXT_FIELD(http_notification_params, password),
    };
#undef TEXT_FIELD
    const std::set<std::string> checked = {
#define TEXT_FIELD(T, f) #T "." #f
#define RECORD_TEXTS(T, ...) __VA_ARGS__,
#include "record_texts.def"
#undef RECORD_TEXTS
#undef TEXT_FIELD
    };
    std::set<std::string> written;
    for (const Case &c : cases)
        written.insert(std::string(c.kind) + "." + c.field);
    EXPECT_EQ(checked, written) << "the import checks other fields than this test";

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "." + c.field);
        const std::string before = store_content();
        const std::string full = variant(std::string("full-") + c.kind + "-" + c.field, "");
        put_row(full, c.kind, c.row_size, c.offset, c.size, 'A');
        EXPECT_EQ(tool({"-i", full}).exit_code, 1);
        EXPECT_EQ(store_content(), before);

        const std::string fits = variant(std::string("fits-") + c.kind + "-" + c.field, "");
        put_row(fits, c.kind, c.row_size, c.offset, c.size - 1, 'A');
        auto r = tool({"-i", fits});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(store_content(), before);
    }
}

TEST_F(KxprofileImport, AnExportThatReadsButFailsItsIntegrityCheckIsRefused) {
    // One parameter's name changed in its table row but not in the index of
    // names: every row still reads, only a full integrity check tells.
    const std::string file = variant("index-mismatch", "");
    std::string bytes;
    ASSERT_TRUE(nvr_read_file(file, bytes));
    size_t at = bytes.find("zz_markerQQQQQQQQ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find("zz_markerQQQQQQQQ", at + 1), std::string::npos);
    bytes[at + 4] = 'b';
    ASSERT_EQ(nvr_write_file_atomic(file, bytes), 0);
    {
        Sql check("file:" + file + "?immutable=1", SQLITE_OPEN_READONLY);
        ASSERT_EQ(check.lines("SELECT value FROM params WHERE name = 'max_cameras'"), "16\n");
        ASSERT_EQ(check.lines("PRAGMA quick_check"), "ok\n");
        ASSERT_NE(check.lines("PRAGMA integrity_check"), "ok\n");
    }
    const std::string before = store_content();
    EXPECT_EQ(tool({"-i", file}).exit_code, 1);
    EXPECT_EQ(store_content(), before);
}

TEST_F(KxprofileImport, AReaderSeesTheOldStoreOrTheNewOneNeverAMix) {
    Sql reader(root.path(VODAVED_DB), SQLITE_OPEN_READONLY);
    const std::string old_content = reader.lines(kContent);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.lines(kContent), old_content);
    auto r = tool({"-i", variant("good", "")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(reader.lines(kContent), old_content) << "an open read keeps the store it began with";
    reader.exec("COMMIT");
    EXPECT_EQ(reader.lines("SELECT value FROM params WHERE name = 'max_cameras'"), "16\n");
}

} // namespace

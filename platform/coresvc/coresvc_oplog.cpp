// Table oplog: one row per entry received, in arrival order.
//   id INTEGER PRIMARY KEY, code (3485 or 3509), main_type, sub_type, pts,
//   parameter, remote, chan_no, ip TEXT, user TEXT, detail BLOB (the `size`
//   bytes in use), chn_mask (0 for 3485), record BLOB (the entry as
//   received, with pts set).
#include "coresvc.h"
#include "log_record.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
sqlite3 *g_db = nullptr;

const char *const schema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS oplog (id INTEGER PRIMARY KEY, code INTEGER, main_type INTEGER, "
    "sub_type INTEGER, pts INTEGER, parameter INTEGER, remote INTEGER, chan_no INTEGER, ip TEXT, "
    "user TEXT, detail BLOB, chn_mask INTEGER, record BLOB);";

std::string bounded_text(const char *field, size_t room) { return std::string(field, strnlen(field, room)); }
} // namespace

bool coresvc_oplog_open(const std::string &path, std::string &error) {
    if (sqlite3_open(path.c_str(), &g_db) != SQLITE_OK) {
        error = g_db ? sqlite3_errmsg(g_db) : "out of memory";
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(g_db, 2000);
    char *msg = nullptr;
    if (sqlite3_exec(g_db, schema, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "schema";
        sqlite3_free(msg);
        coresvc_oplog_close();
        return false;
    }
    return true;
}

void coresvc_oplog_close() {
    sqlite3_close(g_db);
    g_db = nullptr;
}

void coresvc_oplog_store(int32_t code, const unsigned char *data, size_t size) {
    size_t want = code == REQUEST_WRITE_LOG ? sizeof(log_info) : sizeof(log_info_with_chn_mask);
    if (!g_db || size != want)
        return;
    log_info_with_chn_mask e{};
    memcpy(&e, data, size);
    e.log.pts = int32_t(time(nullptr));
    int32_t detail = e.log.size < 0 ? 0 : e.log.size > LOG_DETAIL_SIZE ? LOG_DETAIL_SIZE : e.log.size;

    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(g_db,
                           "INSERT INTO oplog (code, main_type, sub_type, pts, parameter, remote, chan_no, ip, user, "
                           "detail, chn_mask, record) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)",
                           -1, &st, nullptr) != SQLITE_OK) {
        fprintf(stderr, "coresvc: oplog: %s\n", sqlite3_errmsg(g_db));
        return;
    }
    std::string ip = bounded_text(e.log.ip, sizeof e.log.ip), user = bounded_text(e.log.user, sizeof e.log.user);
    sqlite3_bind_int(st, 1, code);
    sqlite3_bind_int(st, 2, e.log.mainType);
    sqlite3_bind_int64(st, 3, e.log.subType);
    sqlite3_bind_int(st, 4, e.log.pts);
    sqlite3_bind_int(st, 5, e.log.parameter);
    sqlite3_bind_int(st, 6, e.log.remote);
    sqlite3_bind_int(st, 7, e.log.chanNo);
    sqlite3_bind_text(st, 8, ip.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 9, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 10, e.log.detail, detail, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 11, int64_t(e.chn_mask));
    sqlite3_bind_blob(st, 12, &e, int(size), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE)
        fprintf(stderr, "coresvc: oplog: %s\n", sqlite3_errmsg(g_db));
    sqlite3_finalize(st);
}

// Table oplog: one row per entry received, in arrival order.
//   id INTEGER PRIMARY KEY, code (3485 or 3509), main_type, sub_type, pts,
//   parameter, remote, chan_no, ip TEXT, user TEXT, detail BLOB (the `size`
//   bytes in use), chn_mask (0 for 3485), record BLOB (the entry as
//   received, with pts set).
#include "coresvc.h"
#include "kxfs.h"
#include "log_record.h"
#include "nvr_path.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
// The one open database that every function here shares; it is null while closed, and store and
// every read do nothing when it is null.
sqlite3 *g_db = nullptr;

// Runs on each open: it switches the database to write-ahead logging and creates the table only
// when it is missing, so reopening keeps the earlier rows.
const char *const schema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS oplog (id INTEGER PRIMARY KEY, code INTEGER, main_type INTEGER, "
    "sub_type INTEGER, pts INTEGER, parameter INTEGER, remote INTEGER, chan_no INTEGER, ip TEXT, "
    "user TEXT, detail BLOB, chn_mask INTEGER, record BLOB);";

// Copies a fixed-size text field up to its first NUL, or all `room` bytes when there is none, so a
// field with no terminator is never read past its array.
std::string bounded_text(const char *field, size_t room) { return std::string(field, strnlen(field, room)); }
} // namespace

bool coresvc_oplog_open(const std::string &path, std::string &error) {
    // sqlite3_open can leave a handle even when it fails, so the error text is taken from that
    // handle and the handle is closed before g_db is reset; with no handle, the failure is out of
    // memory.
    if (sqlite3_open(path.c_str(), &g_db) != SQLITE_OK) {
        error = g_db ? sqlite3_errmsg(g_db) : "out of memory";
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    // A locked database is waited on for up to 2000 ms instead of failing the statement at once.
    sqlite3_busy_timeout(g_db, 2000);
    char *msg = nullptr;
    if (sqlite3_exec(g_db, schema, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "schema";
        sqlite3_free(msg);
        // Closes and clears g_db, so a failed open leaves the module in its closed state.
        coresvc_oplog_close();
        return false;
    }
    return true;
}

void coresvc_oplog_close() {
    sqlite3_close(g_db);
    g_db = nullptr;
}

// Appends one received entry as a row. With no open database, or a size other than the one its
// code expects, the entry is dropped silently; a failed prepare or step is only printed to stderr.
void coresvc_oplog_store(int32_t code, const unsigned char *data, size_t size) {
    // Code 3485 carries a bare log_info of 672 bytes; any other code is taken as the masked form
    // of 680 bytes.
    size_t want = code == REQUEST_WRITE_LOG ? sizeof(log_info) : sizeof(log_info_with_chn_mask);
    if (!g_db || size != want)
        return;
    // Zeroed first, so a 672-byte entry leaves chn_mask at 0.
    log_info_with_chn_mask e{};
    memcpy(&e, data, size);
    // The stored time is the arrival time here; it replaces any pts the sender set, and the record
    // blob below keeps the new value.
    e.log.pts = int32_t(time(nullptr));
    // Clamps the sender's size to 0..512 so the detail blob never reads outside the array; size
    // 600 binds 512 bytes and size -4 binds none.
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
    // The whole entry as received, 672 or 680 bytes, which the readers below copy back into a
    // log_info.
    sqlite3_bind_blob(st, 12, &e, int(size), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE)
        fprintf(stderr, "coresvc: oplog: %s\n", sqlite3_errmsg(g_db));
    sqlite3_finalize(st);
}

// ---- answering the log requests from the table ----
namespace {
// Printable characters of the entry's detail in use: the stand-in's detail
// text.
std::string detail_text(const log_info &e) {
    std::string text;
    int n = e.size < 0 ? 0 : e.size > LOG_DETAIL_SIZE ? LOG_DETAIL_SIZE : e.size;
    // Uses the same 0..512 clamp as the store, stops at the first NUL and drops bytes outside
    // printable ASCII: the detail bytes 'a', 'b', newline, 'c', NUL, 'x' give "abc".
    for (int i = 0; i < n && e.detail[i]; ++i)
        if (e.detail[i] >= 0x20 && e.detail[i] < 0x7f)
            text += char(e.detail[i]);
    return text;
}

// Applies every filter of a search to one entry, and all of them must pass.
bool matches(const log_search &s, const log_info &e) {
    // Both ends of the time range are inclusive.
    if (e.pts < s.start_time || e.pts > s.end_time)
        return false;
    // Main type 1 matches every main type.
    if (s.main_type != 1 && e.mainType != s.main_type)
        return false;
    // The sub-type list is clamped to 0..100 entries. An empty list, or one that holds 10, matches
    // any sub type; otherwise the entry's sub type must be in the list.
    int n = s.sub_type_count < 0 ? 0 : s.sub_type_count > LOG_SEARCH_SUB_TYPES ? LOG_SEARCH_SUB_TYPES : s.sub_type_count;
    bool any = n == 0, found = false;
    for (int i = 0; i < n; ++i) {
        any = any || s.sub_types[i] == 10;
        found = found || s.sub_types[i] == e.subType;
    }
    if (!any && !found)
        return false;
    // A mask with no bits set means there is no channel filter.
    if (s.chn_mask == 0)
        return true;
    // Entries whose channel is not 1..64, and disk entries whose chanNo holds a disk number, match
    // only when no_chn is set.
    if (e.chanNo <= 0 || e.chanNo > 64 || log_channo_is_disk(e.mainType, e.subType))
        return s.no_chn != 0;
    // Channel number N is bit N - 1, so chanNo 3 is tested against bit 2 of the mask.
    return (s.chn_mask >> (e.chanNo - 1) & 1u) != 0;
}

// Calls `each` with every matching entry, in arrival order, as the rows are
// read: nothing is held but the row at hand.
template <class Each> void for_each_match(const log_search &s, Each &&each) {
    sqlite3_stmt *st = nullptr;
    // With no open database or a failed prepare, `each` is never called.
    if (!g_db || sqlite3_prepare_v2(g_db, "SELECT record FROM oplog ORDER BY id", -1, &st, nullptr) != SQLITE_OK)
        return;
    while (sqlite3_step(st) == SQLITE_ROW) {
        log_info e{};
        const void *blob = sqlite3_column_blob(st, 0);
        int n = sqlite3_column_bytes(st, 0);
        // Rows whose record is shorter than a log_info are skipped. Of a 680-byte masked record
        // only the first 672 bytes are read, so chn_mask plays no part in matching.
        if (!blob || n < int(sizeof e))
            continue;
        memcpy(&e, blob, sizeof e);
        if (matches(s, e))
            each(e);
    }
    sqlite3_finalize(st);
}

// The export data file, each matching entry written as it is read; the
// count before them is filled in at the end.
bool write_export(const log_search &s, const std::string &path) {
    // This is the stream's buffer, and it must outlive f; that holds because every path that
    // opened f closes it before returning.
    std::vector<char> buffer(64 * 1024);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    int32_t count = 0;
    // A zero count goes first as a placeholder for the final count.
    bool written = fwrite(&count, sizeof count, 1, f) == 1;
    auto entry = std::make_unique<log_export_entry>();
    for_each_match(s, [&](const log_info &e) {
        // Cleared for each entry, so the text after its NUL never keeps bytes from an earlier
        // entry.
        memset(entry.get(), 0, sizeof *entry);
        entry->entry = e;
        // snprintf cuts the text to 4095 characters plus the NUL.
        snprintf(entry->text, sizeof entry->text, "%s", detail_text(e).c_str());
        // After the first failed write nothing more is written, but matches are still counted.
        written = written && fwrite(entry.get(), sizeof *entry, 1, f) == 1;
        ++count;
    });
    // Seeks back to the start and overwrites the placeholder with the number of matched entries.
    written = written && fseek(f, 0, SEEK_SET) == 0 && fwrite(&count, sizeof count, 1, f) == 1;
    // On any failed write, seek or close, the partial file is removed, so no half-written file is
    // ever handed out.
    if (fclose(f) != 0 || !written) {
        fprintf(stderr, "coresvc: %s: %s\n", path.c_str(), strerror(errno));
        unlink(path.c_str());
        return false;
    }
    return true;
}

// Replaces the reply's contents with the raw bytes of one record.
template <class T> void put(std::vector<unsigned char> &out, const T &rec) {
    const auto *p = reinterpret_cast<const unsigned char *>(&rec);
    out.assign(p, p + sizeof rec);
}
} // namespace

// Answers the search, export and detail requests from the table. It returns false for any other
// code or for a payload of the wrong size, and true with the reply filled otherwise.
bool coresvc_oplog_answer(int32_t code, const unsigned char *data, size_t size, std::vector<unsigned char> &reply) {
    // Counts exports for the life of the process; together with the process id it makes each
    // export file name distinct.
    static int exports = 0;
    if (code == REQUEST_SEARCH_LOG || code == REQUEST_EXPORT_LOG) {
        if (size != sizeof(log_search))
            return false;
        log_search s;
        memcpy(&s, data, sizeof s);
        if (code == REQUEST_SEARCH_LOG) {
            // Every match is counted; only the page asked for is kept.
            auto page = std::make_unique<log_search_reply>();
            // Kept on the heap because the record is 67208 bytes, and zeroed so that count and the
            // unused entries start at 0.
            memset(page.get(), 0, sizeof *page);
            // Index of the page's first entry: page 3 starts at entry 200 and keeps entries
            // 200..299, and a page of 0 or below is read as page 1.
            const size_t first = s.page > 0 ? size_t(s.page - 1) * LOG_PAGE_ENTRIES : 0;
            size_t total = 0;
            for_each_match(s, [&](const log_info &e) {
                // total counts every match whatever the page, so the reply carries both the page
                // and the full count.
                if (total++ >= first && page->count < LOG_PAGE_ENTRIES)
                    page->entries[page->count++] = e;
            });
            page->total = int32_t(total);
            put(reply, *page);
            return true;
        }
        log_export_reply r{};
        // The reply carries this name, while the file itself is written at the nvr_path result for
        // it.
        snprintf(r.path, sizeof r.path, "/tmp/coresvc-log-%d-%d.dat", int(getpid()), ++exports);
        // A failed export returns false and leaves the reply untouched.
        if (!write_export(s, nvr_path(r.path)))
            return false;
        put(reply, r);
        return true;
    }
    if (code == REQUEST_GET_LOG_DETAIL) {
        if (size != sizeof(log_info))
            return false;
        log_info want;
        memcpy(&want, data, sizeof want);
        std::string text;
        // A search limited only by the time range 0..INT32_MAX: main type 1 and an empty sub-type
        // list match everything, and chn_mask 0 skips the channel test.
        log_search all{};
        all.end_time = INT32_MAX;
        all.main_type = 1;
        for_each_match(all, [&](const log_info &e) {
            // An entry matches on time, main type, the low 32 bits of the sub type and the user.
            // When several entries match, the last in arrival order wins, since each match
            // overwrites text.
            if (e.pts == want.pts && e.mainType == want.mainType && int32_t(e.subType) == int32_t(want.subType) &&
                strncmp(e.user, want.user, sizeof e.user) == 0)
                text = "user " + std::string(e.user, strnlen(e.user, sizeof e.user)) + ", parameter " +
                       std::to_string(e.parameter) + ", channel " + std::to_string(e.chanNo) + ": " + detail_text(e);
        });
        // The reply is the text followed by a NUL; when nothing matches, it is a single NUL byte.
        reply.assign(text.begin(), text.end());
        reply.push_back(0);
        return true;
    }
    return false;
}

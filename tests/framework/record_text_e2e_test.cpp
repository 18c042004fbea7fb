// Every record kind of the store's kind table, its rows filled to the last
// byte with one pattern and no NUL anywhere (an imported store checks no text
// of most kinds): every text a route reads from a record ends within its
// field. Every route is asked as a page asks it, a GET of each path and each
// key route's body, so that the kinds a route reads need no list of their
// own. In the sanitizer build a read past a record fails the run by itself;
// in any build a text reply is valid UTF-8 and no text in it runs longer than
// the record it came from.
#include "key_routes.h"
#include "program_routes.h"
#include "record_kinds.h"
#include "store_effect.h"
#include "utf8_text.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace key_routes;

// Rows 0..99 reach the longest table (the accounts); big rows (schedules)
// stop at 1 MiB a kind, which still holds the channels the bodies name.
constexpr int kRows = 100;
constexpr size_t kKindBytes = 1 << 20;
// Kinds kept per event type or index are keyed by its number: rows 0 and 1
// (the channels the paths and the bodies name) under keys 0..63, or 0..4 for
// big rows (the typed schedules).
constexpr int kTypeKeys = 64, kBigTypeKeys = 5, kTypedRows = 2;
constexpr size_t kBigRow = 4096;

// The letters a row of each size is filled with: the length of a run of one
// letter in a reply is bounded by the rows of that letter. Digits are left
// out, as the record's numbers show as digits.
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

enum class Fill { letters, continuation, invalid };

// A bounded read answers a byte 0x80 or 0xff as U+FFFD.
const std::string kReplacement = "\xef\xbf\xbd";

class RecordTexts : public StoreEffect, public ::testing::WithParamInterface<Fill> {
protected:
    std::map<size_t, char> letter_of_size;
    std::map<char, size_t> longest; // each letter's longest row

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreEffect::SetUp());
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO records VALUES(?1, ?4, ?2, zeroblob(?3))", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        auto add = [&](const record_kind &rk, const std::string &key, int id) {
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, rk.kind, -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, id);
            sqlite3_bind_int(st, 3, int(rk.size));
            sqlite3_bind_text(st, 4, key.c_str(), -1, SQLITE_TRANSIENT);
            return sqlite3_step(st) == SQLITE_DONE;
        };
        for (size_t k = 0; k < store_record_kind_count; ++k) {
            const record_kind &rk = store_record_kinds[k];
            if (!letter_of_size.count(rk.size)) {
                const char c = kLetters[letter_of_size.size() % (sizeof kLetters - 1)];
                letter_of_size[rk.size] = c;
                longest[c] = std::max(longest[c], rk.size);
            }
            for (int id = 0; id < kRows && size_t(id) * rk.size < kKindBytes; ++id)
                ASSERT_TRUE(add(rk, "", id)) << sqlite3_errmsg(db_);
            for (int key = 0; key < (rk.size > kBigRow ? kBigTypeKeys : kTypeKeys); ++key)
                for (int id = 0; id < kTypedRows; ++id)
                    ASSERT_TRUE(add(rk, std::to_string(key), id)) << sqlite3_errmsg(db_);
        }
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        // The kinds kept per table name get their rows under the names the
        // routes give them: each key route acts once on the empty rows.
        for (const auto &table : kTables)
            for (const KeyRoute &r : table) {
                if (r.setup_path)
                    effect_of(r.setup_path, r.setup_body);
                effect_of(r.path, body_with(r, "", ""));
            }
        ASSERT_NO_FATAL_FAILURE(fill());
    }

    struct Table {
        const KeyRoute *rows;
        size_t n;
        const KeyRoute *begin() const { return rows; }
        const KeyRoute *end() const { return rows + n; }
    };
    static inline const Table kTables[] = {{kCamera, std::size(kCamera)},
                                           {kPlaybackPtz, std::size(kPlaybackPtz)},
                                           {kEventsA, std::size(kEventsA)},
                                           {kEventsB, std::size(kEventsB)},
                                           {kStorage, std::size(kStorage)}};

    // Every byte of every row of a listed kind set to the fill.
    void fill() {
        std::map<std::string, size_t> sizes;
        for (size_t k = 0; k < store_record_kind_count; ++k)
            sizes[store_record_kinds[k].kind] = store_record_kinds[k].size;
        std::vector<std::tuple<std::string, std::string, int>> rows;
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT kind, key, id, length(data) FROM records", -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::string kind = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            auto it = sizes.find(kind);
            if (it != sizes.end() && size_t(sqlite3_column_int(st, 3)) == it->second)
                rows.emplace_back(kind, reinterpret_cast<const char *>(sqlite3_column_text(st, 1)),
                                  sqlite3_column_int(st, 2));
        }
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_prepare_v2(db_, "UPDATE records SET data = ?4 WHERE kind = ?1 AND key = ?2 AND id = ?3", -1,
                                     &st, nullptr),
                  SQLITE_OK);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto &[kind, key, id] : rows) {
            const size_t size = sizes[kind];
            const char byte = GetParam() == Fill::letters        ? letter_of_size[size]
                              : GetParam() == Fill::continuation ? char(0x80)
                                                                 : char(0xff);
            const std::string data(size, byte);
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 3, id);
            sqlite3_bind_blob(st, 4, data.data(), int(data.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        }
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }

    // What in a text reply ran past a record, or "".
    std::string fault(const std::string &reply) const {
        const size_t head = reply.find("\r\n\r\n");
        const std::string heads = reply.substr(0, head), body = head == std::string::npos ? "" : reply.substr(head + 4);
        if (heads.find("json") == std::string::npos && heads.find("text/") == std::string::npos)
            return ""; // a file, not a text
        if (utf8_valid_len(body) != body.size())
            return "not UTF-8 from byte " + std::to_string(utf8_valid_len(body));
        const std::string unit = GetParam() == Fill::letters ? "" : kReplacement;
        for (size_t i = 0; i < body.size();) {
            size_t run = 1;
            if (unit.empty()) {
                while (i + run < body.size() && body[i + run] == body[i])
                    ++run;
                auto it = longest.find(body[i]);
                if (it != longest.end() && run > it->second)
                    return std::string(1, body[i]) + " x " + std::to_string(run);
                i += run;
            } else if (body.compare(i, unit.size(), unit) == 0) {
                for (run = 0; body.compare(i + run * unit.size(), unit.size(), unit) == 0; ++run) {
                }
                if (run > letter_of_size.rbegin()->first)
                    return "U+FFFD x " + std::to_string(run);
                i += run * unit.size();
            } else {
                ++i;
            }
        }
        return "";
    }

    void ask(CgiRequest req) {
        SCOPED_TRACE(req.method + " " + req.path + " " + req.body);
        req.content_type = "application/json";
        req.cookie = login_cookie();
        const std::string reply = run(req).out;
        EXPECT_EQ(fault(reply), "") << ::testing::PrintToString(reply.substr(0, 400));
    }
};

TEST_P(RecordTexts, EveryRouteReadsEachTextWithinItsField) {
    for (const char *path : kProgramRoutes)
        ask({.method = "GET", .path = path});
    for (const auto &table : kTables)
        for (const KeyRoute &r : table)
            ask({.method = "POST", .path = r.path, .body = body_with(r, "", "")});
}

INSTANTIATE_TEST_SUITE_P(Fills, RecordTexts, ::testing::Values(Fill::letters, Fill::continuation, Fill::invalid),
                         [](const auto &info) {
                             return info.param == Fill::letters        ? std::string("letters")
                                    : info.param == Fill::continuation ? std::string("continuation")
                                                                       : std::string("invalid");
                         });

} // namespace


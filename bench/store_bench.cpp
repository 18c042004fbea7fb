// Per-call cost of the store's typed calls against the floor: one prepared
// statement reading or writing the same blob on the same SQLite file, opened
// as the store opens it. Each round times every call and its floor one after
// the other, so that both see the same load of the shared machine; the
// figures printed are the medians over the rounds.
#include "store_records.h"
#include "temp_root.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A 4-byte id and a 1460-byte body. The printed case names say "1464-byte record", so a layout
// change needs those strings changed too.
struct bench_rec {
    int32_t id;
    char body[1460];
};
// Fails the build if padding or a field change alters the size the case names state.
static_assert(sizeof(bench_rec) == 1464);
constexpr store::column bench_rec_columns[] = {{"id", offsetof(bench_rec, id)}};
// Only ids 0 to 63 are ever used, through the i & 63 below.
NVR_STORE_DEFINE_ROW(bench_rec, bench_rec, "bench_rec", id, 64, bench_rec_columns)

volatile int g_sink;

// Opens its own connection to the store's file and prepares its three statements once. The timed
// lambdas then only bind, step and reset.
struct Floor {
    sqlite3 *db = nullptr;
    sqlite3_stmt *read = nullptr, *write = nullptr, *param = nullptr;
    explicit Floor(const std::string &path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The store's own connection to the same file may hold a lock. With this timeout the floor
        // waits up to 10 s instead of failing with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = ?1 AND key = ?2 AND id = ?3", -1, &read, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(kind, key, id, data) VALUES(?1, ?2, ?3, ?4)", -1,
                           &write, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM params WHERE name = ?1", -1, &param, nullptr);
    }
    // Each statement is finalized before sqlite3_close, which refuses to close a connection that
    // still has unfinalized statements.
    ~Floor() {
        for (sqlite3_stmt *st : {read, write, param})
            sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

// Nanoseconds per call of `f` over `n` calls.
double per_call(int n, const std::function<void(int)> &f) {
    // Both store and floor are called through std::function, so each pays the same call overhead.
    // n is never zero here: the smallest count is 40 / 4 = 10.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Returns the upper middle element. With kRounds = 15 that is index 7, the true median.
    return v[v.size() / 2];
}

} // namespace

int main() {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    bench_rec r{};
    int failed = 0; // store writes refused: the figures would time failures
    // Seeds ids 0 to 63, each body filled with one letter ('a' + i % 26), so every id the reads
    // use finds a row.
    for (int i = 0; i < 64; i++) {
        r.id = i;
        std::memset(r.body, 'a' + i % 26, sizeof r.body);
        failed += write_bench_rec(VODAVED_DB, &r) != 0;
    }
    // Gives get_param_int and the floor's param statement a row to find.
    failed += add_param_value(VODAVED_DB, "max_cameras", "32") != 0;
    if (failed) {
        std::fprintf(stderr, "store_bench: the store refused the records to read\n");
        return 1;
    }
    // Opened only after seeding, because the flags lack SQLITE_OPEN_CREATE and the file must
    // already exist.
    Floor fl(root.path(VODAVED_DB));

    auto read_store = [&](int i) {
        read_bench_rec(VODAVED_DB, &r, i & 63);
        // Storing into the volatile g_sink keeps the compiler from dropping the read.
        g_sink = r.body[0];
    };
    auto read_floor = [&](int i) {
        sqlite3_stmt *st = fl.read;
        sqlite3_bind_text(st, 1, "bench_rec", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, i & 63);
        if (sqlite3_step(st) == SQLITE_ROW)
            std::memcpy(&r, sqlite3_column_blob(st, 0), sizeof r);
        // The reset is needed before the statement can step again. The parameters are rebound on
        // every call anyway, to match the work a store call does.
        sqlite3_reset(st);
        g_sink = r.body[0];
    };
    auto write_store = [&](int i) {
        r.id = i & 63;
        // Changing the first byte on every call means each write stores different data.
        r.body[0] = char(i);
        // Refused timed writes are counted too; they are reported after the figures are printed.
        failed += write_bench_rec(VODAVED_DB, &r) != 0;
    };
    auto write_floor = [&](int i) {
        sqlite3_stmt *st = fl.write;
        r.id = i & 63;
        r.body[0] = char(i);
        sqlite3_bind_text(st, 1, "bench_rec", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, r.id);
        // SQLITE_STATIC is sound here because the record is not touched between the bind and the
        // step that follows.
        sqlite3_bind_blob(st, 4, &r, sizeof r, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    };
    auto param_store = [&](int) { g_sink = get_param_int(VODAVED_DB, "max_cameras", 0); };
    auto param_floor = [&](int) {
        sqlite3_stmt *st = fl.param;
        sqlite3_bind_text(st, 1, "max_cameras", -1, SQLITE_STATIC);
        int v = 0;
        if (sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int(st, 0);
        sqlite3_reset(st);
        g_sink = v;
    };

    // The ratio is kept per round, so the printed ratio is the median of the per-round ratios, not
    // the ratio of the two medians.
    struct Case {
        const char *what;
        std::function<void(int)> store, floor;
        // Calls per timing: 4000 for reads and params, but only 40 for writes.
        int calls;
        const char *target;
        std::vector<double> ns, floor_ns, ratio;
    } cases[] = {
        {"read_ of a 1464-byte record", read_store, read_floor, 4000, " (target <= 1.15)", {}, {}, {}},
        {"write_ of a 1464-byte record", write_store, write_floor, 40, "", {}, {}, {}},
        {"get_param_int", param_store, param_floor, 4000, " (target <= 1.15)", {}, {}, {}},
    };
    constexpr int kRounds = 15;
    // The warm-up is a quarter of each count: 1000, 10 and 1000 calls.
    for (Case &c : cases) { // warm caches and statements
        per_call(c.calls / 4, c.store);
        per_call(c.calls / 4, c.floor);
    }
    // Rounds are the outer loop and each store timing is followed at once by its floor, so both
    // see about the same machine load.
    for (int round = 0; round < kRounds; ++round)
        for (Case &c : cases) {
            c.ns.push_back(per_call(c.calls, c.store));
            c.floor_ns.push_back(per_call(c.calls, c.floor));
            c.ratio.push_back(c.ns.back() / c.floor_ns.back());
        }
    std::printf("medians of %d rounds\n", kRounds);
    for (const Case &c : cases)
        std::printf("store %s: %.0f ns; bare prepared statement: %.0f ns; ratio %.2f%s\n", c.what, median(c.ns),
                    median(c.floor_ns), median(c.ratio), c.target);
    // Checked after printing, so the figures still appear when the timed writes were refused.
    if (failed) {
        std::fprintf(stderr, "store_bench: %d timed writes were refused\n", failed);
        return 1;
    }
    return 0;
}

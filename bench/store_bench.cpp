// Per-call cost of the store's typed calls against the floor: one prepared
// statement reading or writing the same blob on the same SQLite file.
#include "store_records.h"
#include "temp_root.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

struct bench_rec {
    int32_t id;
    char body[1460];
};
static_assert(sizeof(bench_rec) == 1464);
constexpr store::column bench_rec_columns[] = {{"id", offsetof(bench_rec, id)}};
NVR_STORE_DEFINE_ROW(bench_rec, bench_rec, "bench_rec", id, 64, bench_rec_columns)

struct Env {
    TempRoot root;
    std::unique_ptr<ScopedRootEnv> env;
    sqlite3 *raw = nullptr;
    Env() {
        env = std::make_unique<ScopedRootEnv>(root.dir());
        bench_rec r{};
        for (int i = 0; i < 64; i++) {
            r.id = i;
            std::memset(r.body, 'a' + i % 26, sizeof r.body);
            write_bench_rec(VODAVED_DB, &r);
        }
        add_param_value(VODAVED_DB, "max_cameras", "32");
        // The floor: a connection of its own with the store's settings.
        sqlite3_open(root.path(VODAVED_DB).c_str(), &raw);
        sqlite3_busy_timeout(raw, 10000);
        sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    ~Env() { sqlite3_close(raw); }
};

Env &env() {
    static Env e;
    return e;
}

void BM_read_record(benchmark::State &s) {
    env();
    bench_rec r;
    int i = 0;
    for (auto _ : s) {
        read_bench_rec(VODAVED_DB, &r, i++ & 63);
        benchmark::DoNotOptimize(r.body[0]);
    }
}

void BM_write_record(benchmark::State &s) {
    env();
    bench_rec r{};
    int i = 0;
    for (auto _ : s) {
        r.id = i++ & 63;
        r.body[0] = char(i);
        write_bench_rec(VODAVED_DB, &r);
    }
}

void BM_get_param_int(benchmark::State &s) {
    env();
    for (auto _ : s)
        benchmark::DoNotOptimize(get_param_int(VODAVED_DB, "max_cameras", 0));
}

void BM_floor_read_blob(benchmark::State &s) {
    sqlite3 *db = env().raw;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = ?1 AND key = ?2 AND id = ?3", -1, &st, nullptr);
    bench_rec r;
    int i = 0;
    for (auto _ : s) {
        sqlite3_bind_text(st, 1, "bench_rec", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, i++ & 63);
        if (sqlite3_step(st) == SQLITE_ROW)
            std::memcpy(&r, sqlite3_column_blob(st, 0), sizeof r);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(r.body[0]);
    }
    sqlite3_finalize(st);
}

void BM_floor_write_blob(benchmark::State &s) {
    sqlite3 *db = env().raw;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(kind, key, id, data) VALUES(?1, ?2, ?3, ?4)", -1, &st,
                       nullptr);
    bench_rec r{};
    int i = 0;
    for (auto _ : s) {
        r.id = i++ & 63;
        r.body[0] = char(i);
        sqlite3_bind_text(st, 1, "bench_rec", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, r.id);
        sqlite3_bind_blob(st, 4, &r, sizeof r, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

void BM_floor_param(benchmark::State &s) {
    sqlite3 *db = env().raw;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM params WHERE name = ?1", -1, &st, nullptr);
    for (auto _ : s) {
        sqlite3_bind_text(st, 1, "max_cameras", -1, SQLITE_STATIC);
        int v = 0;
        if (sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int(st, 0);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(v);
    }
    sqlite3_finalize(st);
}

} // namespace

BENCHMARK(BM_read_record);
BENCHMARK(BM_floor_read_blob);
BENCHMARK(BM_write_record);
BENCHMARK(BM_floor_write_blob);
BENCHMARK(BM_get_param_int);
BENCHMARK(BM_floor_param);
BENCHMARK_MAIN();

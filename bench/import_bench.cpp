// The configuration import (`kxprofile -i`, with its checks) against the
// floor: `sqlite3 STORE ".restore FILE"` copying the same export into the
// same live WAL-mode store. Each round runs both, in alternating order, so
// that both see the same load of the shared machine; the figures printed are
// the best and the median of the rounds' ratios.
//   import_bench [MiB [rounds]]     (default 250 MiB, 5 rounds)
#include "process.h"
#include "record_kinds.h"
#include "temp_root.h"
#include "vodaved.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

#define SQLITE_CLI "/usr/bin/sqlite3"

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills the store with about `mib` MiB of rows of its largest record kind,
// keyed by table names as the named families are.
bool fill(const std::string &store, long mib) {
    const record_kind *big = &store_record_kinds[0];
    for (size_t i = 1; i < store_record_kind_count; ++i)
        if (store_record_kinds[i].size > big->size)
            big = &store_record_kinds[i];
    sqlite3 *db = nullptr;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(kind, key, id, data) VALUES(?1, ?2, ?3, randomblob(?4))", -1, &st,
                       nullptr);
    const long rows = mib * 1024 * 1024 / long(big->size);
    for (long r = 0; r < rows; ++r) {
        std::string key = std::to_string(r / 64);
        key.insert(0, 1, 't');
        sqlite3_bind_text(st, 1, big->kind, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, r % 64);
        sqlite3_bind_int64(st, 4, sqlite3_int64(big->size));
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    std::printf("store: %ld rows of kind %s (%zu bytes)\n", rows, big->kind, big->size);
    return sqlite3_close(db) == SQLITE_OK && ok;
}

double seconds(const std::string &program, const std::vector<std::string> &args, const EnvMap &env) {
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = run_process(program, args, env, "", 600000);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.exit_code != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", program.c_str(), r.exit_code, r.err.c_str());
        std::exit(1);
    }
    return s;
}

} // namespace

int main(int argc, char **argv) {
    const long mib = argc > 1 ? std::atol(argv[1]) : 250;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib <= 0 || rounds <= 0 || access(SQLITE_CLI, X_OK) != 0) {
        std::fprintf(stderr, "usage: import_bench [MiB [rounds]] (needs " SQLITE_CLI ")\n");
        return 2;
    }
    TempRoot root;
    {
        ScopedRootEnv env(root.dir());
        if (vdb_create(VODAVED_DB) != 0)
            return 1;
        vdb_close_all();
    }
    const std::string store = root.path(VODAVED_DB);
    if (!fill(store, mib))
        return 1;
    const EnvMap env{{"NVR_ROOT", root.dir()}};
    const std::string kxprofile = built_program("platform/kxprofile/kxprofile");
    seconds(kxprofile, {"-e", root.path("/tmp")}, env);
    const std::string file = root.path(root.read("/tmp/.export_down_file"));

    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double import = 0, restore = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0)
                import = seconds(kxprofile, {"-i", file}, env);
            else
                restore = seconds(SQLITE_CLI, {store, std::string(".restore '").append(file).append("'")}, env);
        }
        ratios.push_back(import / restore);
        std::printf("round %d: import %.3f s, .restore %.3f s, ratio %.2f\n", round + 1, import, restore,
                    ratios.back());
    }
    std::printf("import / .restore of %ld MiB: best %.2f, median %.2f\n", mib,
                *std::min_element(ratios.begin(), ratios.end()), median(ratios));
    return 0;
}

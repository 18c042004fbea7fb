// The kinds table the configuration import checks rows against: what the
// typed families really store, one family of each shape, is in it with its
// size; no kind is listed with two sizes.
#include "store_fixture.h"

#include "event_store.h"
#include "ptz_store.h"
#include "record_kinds.h"
#include "system_store.h"
#include "video_store.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

namespace {

TEST_F(StoreTest, EveryFamilyShapeStoresRowsOfItsListedSize) {
    std::map<std::string, size_t> listed;
    for (size_t i = 0; i < store_record_kind_count; ++i) {
        const record_kind &k = store_record_kinds[i];
        auto [at, fresh] = listed.emplace(k.kind, k.size);
        EXPECT_TRUE(fresh || at->second == k.size) << k.kind << " listed with " << at->second << " and " << k.size;
    }

    user u{};
    network n{};
    disk d{};
    d.port = 1;
    schedule s{};
    smart_event e{};
    ptz_tour tour{};
    alarm_chnIn_event_name name{};
    http_notification_params http{};
    event_table_ref ref{0, "motion"};
    auto white = std::make_unique<whiteled_params[]>(EVENT_ENTRIES);
    auto ptz = std::make_unique<ptz_params[]>(EVENT_ENTRIES);
    ASSERT_EQ(write_user(VODAVED_DB, &u), 0);                                // a row table
    ASSERT_EQ(write_network(VODAVED_DB, &n), 0);                             // a single record
    ASSERT_EQ(write_disk(VODAVED_DB, &d), 0);                                // rows from a first key
    ASSERT_EQ(write_ptz_tour(VODAVED_DB, &tour, 0), 0);                      // a keyless record
    ASSERT_EQ(write_alarm_chnIn_event_name(VODAVED_DB, &name), 0);           // indexed by channel and index
    ASSERT_EQ(write_http_notification_params(VODAVED_DB, &http, "motion"), 0); // named by table
    ASSERT_EQ(write_whiteled_params_all(VODAVED_DB, white.get(), "motion", 0), 0); // an area by table
    ASSERT_EQ(write_ptz_params_all(VODAVED_DB, ptz.get(), 1, 0), 0);         // an area by type
    ASSERT_EQ(write_peoplecnt_wled_params_all(VODAVED_DB, white.get(), 0), 0); // an area by channel
    ASSERT_EQ(write_motion_schedule(VODAVED_DB, &s, 0), 0);                  // an event schedule
    ASSERT_EQ(write_smart_event(VODAVED_DB, &e, 2), 0);                      // an event row by type
    ASSERT_EQ(write_whiteled_effective_schedule(VODAVED_DB, &s, &ref), 0);   // kept by the framework's own calls
    vdb_close_all();

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT DISTINCT kind, length(data) FROM records", -1, &st, nullptr), SQLITE_OK);
    int kinds = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string kind = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        ++kinds;
        ASSERT_TRUE(listed.count(kind)) << kind;
        EXPECT_EQ(listed[kind], size_t(sqlite3_column_int64(st, 1))) << kind;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(kinds, 12);
}

} // namespace

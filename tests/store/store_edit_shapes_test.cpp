// The edit calls of the shapes beside STORE_ROW: keyless, indexed, numbered
// and one-record families, the keyed event schedules and records. Each is
// checked the same way: a missing row reaches the change zero-filled with its
// key set, an abandoned change writes nothing, a change writes only its own
// row, and a key outside the family is refused before any change runs.
#include "store_fixture.h"

#include "alarm_store.h"
#include "disk_store.h"
#include "event_store.h"
#include "ptz_store.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A keyed event record of our own, declared the way the alarm module does.
NVR_EVENT_DEFINE_ROW_KEYED(test_keyed, test_row, "test_keyed", id, 4)

namespace {

using Key = std::pair<std::string, int64_t>; // (key, row id) of a kind

// Fixture whose helpers look at the records table directly, beside the store API, so each check
// sees what actually reached the file rather than what the store reports.
class StoreEditShapes : public StoreTest {
public:
    // The rows of `kind` the store holds, read beside the store's own connection.
    std::set<Key> stored(const char *kind) {
        // Opens a second, read-only sqlite connection on the same file, so it sees only rows that
        // were written. The query returns only key and id, so the set tells which rows exist, not
        // what they hold. If the open fails, the set is empty.
        std::set<Key> out;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(root.path(VODAVED_DB).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "SELECT key, id FROM records WHERE kind = ?1", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, kind, -1, SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW)
                out.insert({reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_int64(st, 1)});
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    // Any result from vdb_read_blob other than exactly `size` bytes (a missing row, say) gives an
    // empty vector. A comparison with expected bytes then fails instead of comparing a half-filled
    // buffer.
    std::vector<unsigned char> blob(const char *kind, const Key &k, size_t size) {
        std::vector<unsigned char> b(size);
        if (vdb_read_blob(VODAVED_DB, kind, k.first.c_str(), k.second, b.data(), size) != int(size))
            b.clear();
        return b;
    }
    // Every row of `kind` removed: each check starts from a kind with no rows.
    void clear(const char *kind) {
        // The store's own connections are closed first, so none of them holds the file while the
        // rows are deleted through this separate read-write connection.
        vdb_close_all();
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(root.path(VODAVED_DB).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "DELETE FROM records WHERE kind = ?1", -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, kind, -1, SQLITE_STATIC);
                sqlite3_step(st);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    // A row no edit of the case may touch: 0x5a bytes.
    void plant(const char *kind, const Key &k, size_t size) {
        // 0x5a differs from the zero fill of a missing row and from the 0x7e and 0x11 markers the
        // checks write, so any change to a planted row shows.
        std::vector<unsigned char> b(size, 0x5a);
        vdb_row row{k.second, b.data()};
        ASSERT_EQ(vdb_write(VODAVED_DB, kind, k.first.c_str(), &row, 1, size), 0);
    }
};

// Marks a record of any type without knowing its fields. blob and memcmp compare all sizeof(T)
// bytes, so the marker is seen whatever field this byte belongs to.
template <class T> unsigned char &last_byte(T &r) { return reinterpret_cast<unsigned char *>(&r)[sizeof(T) - 1]; }

// One shape's edit of a single row.
template <class T> struct OneRow {
    const char *kind;
    Key own, neighbour;
    using edit_fn = std::function<int(const std::function<int(T &)> &)>;
    std::function<void(T &)> key; // sets the key fields a read of a missing row sets
    edit_fn edit;                 // the edit of `own`
    std::vector<edit_fn> refused; // edits of keys outside the family
};

// One shape's edit of a table: rows first..first+n-1 under `key`.
template <class T> struct AllRows {
    const char *kind;
    std::string key;
    int first, n;
    Key outside; // a stored row of the kind the edit does not cover
    std::function<void(T &, int)> keys;
    std::function<int(const std::function<int(T *, int)> &)> edit;
};

// Runs the same sequence for every shape. The edit of a missing `own` must hand over a zeroed
// record with only its key set. The change marks it 0x7e and returns 0, so it is written. A second
// edit must see that 0x7e, set 0x11 and return 9; 9 comes back and nothing is written. `neighbour`
// keeps its 0x5a bytes throughout. Each refused key must return -1 without calling the change.
template <class T> void check(StoreEditShapes &t, const OneRow<T> &c) {
    SCOPED_TRACE(c.kind);
    t.clear(c.kind);
    t.plant(c.kind, c.neighbour, sizeof(T));
    auto want = std::make_unique<T>();
    // Zeroes every byte of the expected record, because the comparison in the change is bytewise,
    // not field by field.
    std::memset(static_cast<void *>(want.get()), 0, sizeof(T));
    c.key(*want);

    bool as_missing = false;
    ASSERT_EQ(c.edit([&](T &r) {
                  as_missing = std::memcmp(&r, want.get(), sizeof(T)) == 0;
                  last_byte(r) = 0x7e;
                  return 0;
              }),
              0);
    EXPECT_TRUE(as_missing) << "a missing row reaches the change zero-filled with its key set";
    // The stored row should be the expected record plus the marker the change set.
    last_byte(*want) = 0x7e;
    const auto *w = reinterpret_cast<const unsigned char *>(want.get());
    EXPECT_EQ(t.blob(c.kind, c.own, sizeof(T)), std::vector<unsigned char>(w, w + sizeof(T)));

    bool saw_stored = false;
    EXPECT_EQ(c.edit([&](T &r) {
                  saw_stored = last_byte(r) == 0x7e;
                  last_byte(r) = 0x11;
                  return 9;
              }),
              9);
    EXPECT_TRUE(saw_stored);
    EXPECT_EQ(t.blob(c.kind, c.own, sizeof(T)), std::vector<unsigned char>(w, w + sizeof(T)))
        << "the abandoned change was written";

    // After both edits only `own` and `neighbour` exist: the first edit added one row and the
    // abandoned one added none.
    EXPECT_EQ(t.stored(c.kind), (std::set<Key>{c.own, c.neighbour}));
    EXPECT_EQ(t.blob(c.kind, c.neighbour, sizeof(T)), std::vector<unsigned char>(sizeof(T), 0x5a));

    for (size_t i = 0; i < c.refused.size(); i++) {
        bool ran = false;
        EXPECT_EQ(c.refused[i]([&](T &) {
                      ran = true;
                      return 0;
                  }),
                  -1)
            << "refused key " << i;
        EXPECT_FALSE(ran) << "refused key " << i;
    }
    // The refused edits created no row either.
    EXPECT_EQ(t.stored(c.kind), (std::set<Key>{c.own, c.neighbour}));
}

// Plants row first+2 ("kept") and a row outside the table, then runs two edits. The first checks
// every other element arrives zero-filled with its key, marks the last element and returns 0. The
// second alters elements 0 and 2 but returns 4. For disk, with first 1 and n DISK_ROWS, kept is id
// 3 and changed is id DISK_ROWS.
template <class T> void check(StoreEditShapes &t, const AllRows<T> &c) {
    SCOPED_TRACE(std::string(c.kind) + " table");
    // kept is array element 2; changed is the last element, whose row is missing before the first
    // edit.
    const Key kept{c.key, c.first + 2}, changed{c.key, c.first + c.n - 1};
    t.clear(c.kind);
    t.plant(c.kind, kept, sizeof(T));
    t.plant(c.kind, c.outside, sizeof(T));

    int rows = 0, as_missing = 0;
    bool saw_kept = false;
    ASSERT_EQ(c.edit([&](T *all, int n) {
                  rows = n;
                  auto want = std::make_unique<T>();
                  for (int i = 0; i < n; i++) {
                      std::memset(static_cast<void *>(want.get()), 0, sizeof(T));
                      c.keys(*want, i);
                      as_missing += std::memcmp(&all[i], want.get(), sizeof(T)) == 0;
                  }
                  // Element 2 must arrive holding the planted row's bytes, not a default.
                  saw_kept = last_byte(all[2]) == 0x5a;
                  last_byte(all[n - 1]) = 0x7e;
                  return 0;
              }),
              0);
    EXPECT_EQ(rows, c.n);
    // n-1 because element 2 is the planted row, not a missing one.
    EXPECT_EQ(as_missing, c.n - 1) << "every missing row zero-filled with its key set";
    EXPECT_TRUE(saw_kept);
    auto back = t.blob(c.kind, changed, sizeof(T));
    ASSERT_EQ(back.size(), sizeof(T));
    // Only the marker is checked here; the rest of the row depends on this shape's key fields.
    EXPECT_EQ(back.back(), 0x7e);

    EXPECT_EQ(c.edit([&](T *all, int) {
                  last_byte(all[0]) = 0x11;
                  last_byte(all[2]) = 0x11;
                  return 4;
              }),
              4);
    // Row `first` is absent, so the abandoned second edit wrote nothing, not even a row it
    // altered. No untouched missing row was created either.
    EXPECT_EQ(t.stored(c.kind), (std::set<Key>{kept, changed, c.outside}))
        << "only the row the change altered is written, and nothing of an abandoned change";
    EXPECT_EQ(t.blob(c.kind, kept, sizeof(T)), std::vector<unsigned char>(sizeof(T), 0x5a));
    EXPECT_EQ(t.blob(c.kind, c.outside, sizeof(T)), std::vector<unsigned char>(sizeof(T), 0x5a));
}

} // namespace

// ptz_tour rows sit under an empty key, with the channel as row id. The record carries no key
// field, so the expected missing row is all zero. Channels MAX_CHANNELS and -1 fall outside
// 0..MAX_CHANNELS-1 and are refused. The planted row at id MAX_CHANNELS lies outside the table
// edit.
TEST_F(StoreEditShapes, KeylessRecordsOfAChannel) {
    const OneRow<ptz_tour> row{
        .kind = "ptz_tour",
        .own = {"", 7},
        .neighbour = {"", 8},
        .key = [](ptz_tour &) {},
        .edit = [](auto &ch) { return edit_ptz_tour(VODAVED_DB, 7, ch); },
        .refused = {[](auto &ch) { return edit_ptz_tour(VODAVED_DB, MAX_CHANNELS, ch); },
                    [](auto &ch) { return edit_ptz_tour(VODAVED_DB, -1, ch); }},
    };
    check(*this, row);
    const AllRows<ptz_tour> all{
        .kind = "ptz_tour",
        .key = "",
        .first = 0,
        .n = MAX_CHANNELS,
        .outside = {"", MAX_CHANNELS},
        .keys = [](ptz_tour &, int) {},
        .edit = [](auto &ch) { return edit_ptz_tours(VODAVED_DB, ch); },
    };
    check(*this, all);
}

TEST_F(StoreEditShapes, IndexedRecordsOfAChannelAndAnIndex) {
    // The index is stored as the key text and the channel as the row id, so {5, 1} is row ("1",
    // 5).
    const event_chn_key own{5, 1}, bad_index{5, CAMERA_ALARM_OUTS}, bad_channel{MAX_CHANNELS, 1};
    const OneRow<alarm_chnOut_event_name> row{
        .kind = "alarm_chnOut_event_name",
        .own = {"1", 5},
        .neighbour = {"0", 5}, // the same channel, the other output
        .key =
            [](alarm_chnOut_event_name &r) {
                r.chnid = 5;
                r.index = 1;
            },
        .edit = [&](auto &ch) { return edit_alarm_chnOut_event_name(VODAVED_DB, &own, ch); },
        .refused = {[&](auto &ch) { return edit_alarm_chnOut_event_name(VODAVED_DB, &bad_index, ch); },
                    [&](auto &ch) { return edit_alarm_chnOut_event_name(VODAVED_DB, &bad_channel, ch); },
                    [](auto &ch) { return edit_alarm_chnOut_event_name(VODAVED_DB, nullptr, ch); }},
    };
    check(*this, row);
    const AllRows<alarm_chnIn_event_name> all{
        .kind = "alarm_chnIn_event_name",
        .key = "3",
        .first = 0,
        .n = MAX_CHANNELS,
        .outside = {"2", 9},
        .keys =
            [](alarm_chnIn_event_name &r, int i) {
                r.chnid = i;
                r.index = 3;
            },
        .edit = [](auto &ch) { return edit_alarm_chnIn_event_names(VODAVED_DB, 3, ch); },
    };
    check(*this, all);
    // An index of CAMERA_ALARM_INS is refused before the change runs. This change returns nothing,
    // which the edit also accepts.
    bool ran = false;
    auto mark = [&](alarm_chnIn_event_name *, int) { ran = true; };
    EXPECT_EQ(edit_alarm_chnIn_event_names(VODAVED_DB, CAMERA_ALARM_INS, mark), -1);
    EXPECT_FALSE(ran);
}

// Disk rows are ports 1..36: row 0 is no port and is never edited.
TEST_F(StoreEditShapes, NumberedRowsFromTheirFirstKey) {
    // The last port, DISK_ROWS, is edited beside port 1. Ports 0 and DISK_ROWS+1 are refused. The
    // table edit starts at port 1, so id 0 is the row outside it.
    const OneRow<disk> row{
        .kind = "disk",
        .own = {"", DISK_ROWS},
        .neighbour = {"", 1},
        .key = [](disk &r) { r.port = DISK_ROWS; },
        .edit = [](auto &ch) { return edit_disk(VODAVED_DB, DISK_ROWS, ch); },
        .refused = {[](auto &ch) { return edit_disk(VODAVED_DB, 0, ch); },
                    [](auto &ch) { return edit_disk(VODAVED_DB, DISK_ROWS + 1, ch); }},
    };
    check(*this, row);
    const AllRows<disk> all{
        .kind = "disk",
        .key = "",
        .first = 1,
        .n = DISK_ROWS,
        .outside = {"", 0},
        .keys = [](disk &r, int i) { r.port = 1 + i; },
        .edit = [](auto &ch) { return edit_disks(VODAVED_DB, ch); },
    };
    check(*this, all);
}

TEST_F(StoreEditShapes, TheOneRecordOfItsKind) {
    // With no key to pass, the edit takes none and nothing can be refused, so `refused` stays
    // empty.
    const OneRow<esata_auto_backup> row{
        .kind = "esata_auto_backup",
        .own = {"", 0},
        .neighbour = {"x", 0}, // another key: the kind has no other row
        .key = [](esata_auto_backup &) {},
        .edit = [](auto &ch) { return edit_esata_auto_backup(VODAVED_DB, ch); },
    };
    check(*this, row);
}

TEST_F(StoreEditShapes, KeyedEventSchedules) {
    const event_chn_key own{9, 3}, bad{9, CAMERA_ALARM_INS};
    // Schedules carry no key field, so a missing one reaches the change all zero. The event index
    // is the key text and the channel the row id.
    const OneRow<schedule> row{
        .kind = "alarm_chnIn_mail_schedule",
        .own = {"3", 9},
        .neighbour = {"2", 9},
        .key = [](schedule &) {},
        .edit = [&](auto &ch) { return edit_alarm_chnIn_mail_schedule(VODAVED_DB, &own, ch); },
        .refused = {[&](auto &ch) { return edit_alarm_chnIn_mail_schedule(VODAVED_DB, &bad, ch); },
                    [](auto &ch) { return edit_alarm_chnIn_mail_schedule(VODAVED_DB, nullptr, ch); }},
    };
    check(*this, row);
    const AllRows<schedule> all{
        .kind = "alarm_chnOut_effective_schedule",
        .key = "1",
        .first = 0,
        .n = MAX_CHANNELS,
        .outside = {"0", 4},
        .keys = [](schedule &, int) {},
        .edit = [](auto &ch) { return edit_alarm_chnOut_effective_schedules(VODAVED_DB, 1, ch); },
    };
    check(*this, all);
    // An index of CAMERA_ALARM_OUTS refuses the whole-table edit.
    EXPECT_EQ(edit_alarm_chnOut_effective_schedules(VODAVED_DB, CAMERA_ALARM_OUTS, [](schedule *, int) {}), -1);
}

TEST_F(StoreEditShapes, KeyedEventRecords) {
    // Index 4 is one past the indices this test accepts: 0 and 1 here, 3 in the table edit below.
    const event_chn_key own{12, 0}, bad{12, 4};
    const OneRow<test_row> row{
        .kind = "test_keyed",
        .own = {"0", 12},
        .neighbour = {"1", 12},
        .key = [](test_row &r) { r.id = 12; },
        .edit = [&](auto &ch) { return edit_test_keyed(VODAVED_DB, &own, ch); },
        .refused = {[&](auto &ch) { return edit_test_keyed(VODAVED_DB, &bad, ch); },
                    [](auto &ch) { return edit_test_keyed(VODAVED_DB, nullptr, ch); }},
    };
    check(*this, row);
    const AllRows<test_row> all{
        .kind = "test_keyed",
        .key = "3",
        .first = 0,
        .n = MAX_CHANNELS,
        .outside = {"2", 3},
        .keys = [](test_row &r, int i) { r.id = i; },
        .edit = [](auto &ch) { return edit_test_keyeds(VODAVED_DB, 3, ch); },
    };
    check(*this, all);
}

// The store's edit calls: read, change and write back in one transaction.
#include "store_fixture.h"

#include "event_store.h"
#include "video_store.h"

#include <sys/wait.h>
#include <unistd.h>

// An area family whose line names no edit call: it is edit_<read>.
NVR_STORE_DEFINE_AREA(ptz_params, "test_area", store::count_all, read_test_area, write_test_area, copy_test_area)

TEST_F(StoreTest, EditRowChangesTheStoredRecordOrTheMissingRowsDefault) {
    // A missing row is handed over zero-filled with its key set.
    int seen_id = -1, seen_a = -1;
    // Row 5 is missing on a fresh store. The change returns nothing, and that counts as a change
    // to write, as the read of 7 below shows.
    ASSERT_EQ(edit_test_row(VODAVED_DB, 5, [&](test_row &r) {
                  seen_id = r.id;
                  seen_a = r.a;
                  r.a = 7;
              }),
              0);
    EXPECT_EQ(seen_id, 5);
    EXPECT_EQ(seen_a, 0);
    test_row r;
    ASSERT_EQ(read_test_row(VODAVED_DB, &r, 5), 0);
    EXPECT_EQ(r.a, 7);

    // The stored record is handed over; only what the change sets differs.
    std::snprintf(r.text, sizeof r.text, "kept");
    // The stored text lets the next edit show that fields the change leaves alone survive.
    ASSERT_EQ(write_test_row(VODAVED_DB, &r), 0);
    ASSERT_EQ(edit_test_row(VODAVED_DB, 5, [](test_row &x) { x.cols[3] = 9; }), 0);
    ASSERT_EQ(read_test_row(VODAVED_DB, &r, 5), 0);
    EXPECT_EQ(r.a, 7);
    EXPECT_EQ(r.cols[3], 9);
    EXPECT_STREQ(r.text, "kept");

    // A change that declines writes nothing; its value is the result.
    EXPECT_EQ(edit_test_row(VODAVED_DB, 5, [](test_row &x) {
                  x.a = 100;
                  return 3;
              }),
              3);
    ASSERT_EQ(read_test_row(VODAVED_DB, &r, 5), 0);
    EXPECT_EQ(r.a, 7);

    // A row outside the table is refused before any change runs.
    bool ran = false;
    // The test_row table has ids 0 to 63, so 64 and -1 are outside it.
    EXPECT_EQ(edit_test_row(VODAVED_DB, 64, [&](test_row &) { ran = true; }), -1);
    EXPECT_EQ(edit_test_row(VODAVED_DB, -1, [&](test_row &) { ran = true; }), -1);
    EXPECT_FALSE(ran);

    // An edit that changes nothing creates no row.
    ASSERT_EQ(edit_test_row(VODAVED_DB, 9, [](test_row &) {}), 0);
    test_row raw{};
    // vdb_read returns the number of rows it found: 0 here, so an edit whose change leaves the
    // record as it was writes nothing.
    EXPECT_EQ(vdb_read(VODAVED_DB, "test_row", "", 9, &raw, sizeof raw), 0);
}

TEST_F(StoreTest, EditOfTheTableWritesTheRowsTheChangeAltered) {
    test_row r = {};
    r.id = 2;
    r.a = 20;
    ASSERT_EQ(write_test_row(VODAVED_DB, &r), 0);
    int rows = 0;
    // Row 2 arrives as stored. Row 63 is missing but carries its id. Only rows 2 and 63 are
    // altered.
    ASSERT_EQ(edit_test_rows(VODAVED_DB, [&](test_row *all, int n) {
                  rows = n;
                  EXPECT_EQ(all[2].a, 20);
                  EXPECT_EQ(all[63].id, 63);
                  all[2].a += 1;
                  all[63].a = 630;
              }),
              0);
    EXPECT_EQ(rows, 64);
    test_row raw{};
    EXPECT_EQ(vdb_read(VODAVED_DB, "test_row", "", 2, &raw, sizeof raw), 1);
    EXPECT_EQ(raw.a, 21);
    EXPECT_EQ(vdb_read(VODAVED_DB, "test_row", "", 63, &raw, sizeof raw), 1);
    EXPECT_EQ(raw.a, 630);
    // Every other row came back unaltered, and a missing one stays missing.
    EXPECT_EQ(vdb_read(VODAVED_DB, "test_row", "", 10, &raw, sizeof raw), 0) << "an untouched missing row";
}

// Store calls inside a change join its transaction: they see it, and an
// abandoned edit takes them back too.
TEST_F(StoreTest, StoreCallsInsideAChangeJoinTheEdit) {
    // Everything inside this change, the write of row 2, the read that sees it and the nested edit
    // of row 3, commits together with row 1 when the outer edit returns.
    ASSERT_EQ(edit_test_row(VODAVED_DB, 1, [](test_row &r) {
                  test_row other{};
                  other.id = 2;
                  other.a = 22;
                  EXPECT_EQ(write_test_row(VODAVED_DB, &other), 0);
                  test_row back;
                  EXPECT_EQ(read_test_row(VODAVED_DB, &back, 2), 0);
                  EXPECT_EQ(back.a, 22);
                  // an edit inside the edit
                  EXPECT_EQ(edit_test_row(VODAVED_DB, 3, [](test_row &x) { x.a = 33; }), 0);
                  r.a = 11;
              }),
              0);
    test_row r;
    for (auto [id, a] : {std::pair{1, 11}, {2, 22}, {3, 33}}) {
        ASSERT_EQ(read_test_row(VODAVED_DB, &r, id), 0);
        EXPECT_EQ(r.a, a) << "row " << id;
    }

    // The outer change returns -1 after its inner calls succeed, so the whole edit is abandoned
    // with them.
    EXPECT_EQ(edit_test_row(VODAVED_DB, 1, [](test_row &r) {
                  test_row other{};
                  other.id = 4;
                  other.a = 44;
                  EXPECT_EQ(write_test_row(VODAVED_DB, &other), 0);
                  // two rows: a transaction of its own, nested
                  EXPECT_EQ(copy_test_rows(VODAVED_DB, &other, 3ULL << 5), 0);
                  r.a = 99;
                  return -1;
              }),
              -1);
    ASSERT_EQ(read_test_row(VODAVED_DB, &r, 1), 0);
    EXPECT_EQ(r.a, 11);
    test_row raw{};
    for (int id : {4, 5, 6})
        EXPECT_EQ(vdb_read(VODAVED_DB, "test_row", "", id, &raw, sizeof raw), 0) << "the abandoned edit's inner write";
    // The connection is usable afterwards: no transaction was left open.
    ASSERT_EQ(edit_test_row(VODAVED_DB, 4, [](test_row &x) { x.a = 4; }), 0);
    ASSERT_EQ(read_test_row(VODAVED_DB, &r, 4), 0);
    EXPECT_EQ(r.a, 4);
}

// Each family shape's edit reaches the row its read reads.
TEST_F(StoreTest, EveryFamilyShapeEditsItsOwnRow) {
    const char *table = "motion_http_notification_params";
    // Named families are keyed by table name and channel, and a null table name is refused.
    ASSERT_EQ(edit_http_notification_params(VODAVED_DB, table, 6, [](http_notification_params &p) {
                  EXPECT_EQ(p.chnId, 6);
                  std::snprintf(p.url, sizeof p.url, "http://x");
              }),
              0);
    http_notification_params h;
    read_http_notification_params(VODAVED_DB, &h, table, 6);
    EXPECT_STREQ(h.url, "http://x");
    EXPECT_EQ(edit_http_notification_params(VODAVED_DB, nullptr, 6, [](http_notification_params &) {}), -1);
    ASSERT_EQ(edit_http_notification_paramss(VODAVED_DB, table, [](http_notification_params *all, int n) {
                  EXPECT_EQ(n, MAX_CHANNELS);
                  EXPECT_STREQ(all[6].url, "http://x");
                  // The copy carries channel 6's key, so chnId is set back to 7 for the row to be
                  // stored as channel 7.
                  all[7] = all[6];
                  all[7].chnId = 7;
              }),
              0);
    read_http_notification_params(VODAVED_DB, &h, table, 7);
    EXPECT_STREQ(h.url, "http://x");

    // An area by type hands over EVENT_ENTRIES entries, each keyed with the owner id 3 even when
    // missing. An owner of 64 is refused.
    ASSERT_EQ(edit_ptz_params(VODAVED_DB, 2, 3, [](ptz_params *e) {
                  EXPECT_EQ(e[63].id, 3);
                  e[1].acto_ptz_preset = 5;
              }),
              0);
    ptz_params p[EVENT_ENTRIES];
    int count = 0;
    read_ptz_params(VODAVED_DB, p, 2, 3, &count);
    EXPECT_EQ(p[1].acto_ptz_preset, 5);
    EXPECT_EQ(edit_ptz_params(VODAVED_DB, 2, 64, [](ptz_params *) {}), -1);

    // The edit call for the area family declared at the top takes its name from the read call:
    // edit_read_test_area. The entry keeps its owner id 5.
    ASSERT_EQ(edit_read_test_area(VODAVED_DB, 5, [](ptz_params *e) { e[2].acto_ptz_patrol = 8; }), 0);
    read_test_area(VODAVED_DB, p, 5, &count);
    EXPECT_EQ(p[2].acto_ptz_patrol, 8);
    EXPECT_EQ(p[2].id, 5);

    ASSERT_EQ(edit_whiteled_params(VODAVED_DB, "motion_white_led_params", 4,
                                   [](whiteled_params *e) { e[0] = {4, 1, 1, 10}; }),
              0);
    event_table_ref key{4, "motion_white_led_params"};
    whiteled_params w[EVENT_ENTRIES];
    read_whiteled_params(VODAVED_DB, w, &key, &count);
    // A count of 1 after setting only entry 0. The people-counting edit below sets entry 1, giving
    // 2.
    EXPECT_EQ(count, 1);
    ASSERT_EQ(edit_peoplecnt_wled_params(VODAVED_DB, 4, [](whiteled_params *e) { e[1].time = 3; }), 0);
    read_peoplecnt_wled_params(VODAVED_DB, w, 4, &count);
    EXPECT_EQ(count, 2);

    ASSERT_EQ(edit_motion_schedule(VODAVED_DB, 8, [](schedule &s) { s.days[1].plans[0].actionType = 2; }),
              0);
    auto s = std::make_unique<schedule>();
    read_motion_schedule(VODAVED_DB, s.get(), 8);
    EXPECT_EQ(s->days[1].plans[0].actionType, 2);
    ASSERT_EQ(edit_smart_event_mail_schedule(VODAVED_DB, 8, 3, [](schedule &x) { x.days[0].plans[0].actionType = 1; }),
              0);
    read_smart_event_mail_schedule(VODAVED_DB, s.get(), 8, 3);
    EXPECT_EQ(s->days[0].plans[0].actionType, 1);
    read_smart_event_mail_schedule(VODAVED_DB, s.get(), 8, 4);
    // Type 4 is a different row from type 3, so the edit of type 3 left it zero.
    EXPECT_EQ(s->days[0].plans[0].actionType, 0) << "another event type";
    event_table_ref wref{8, "vca_human_whiteled_esche"};
    auto set_plan = [](schedule &x) { x.days[2].plans[1].actionType = 4; };
    ASSERT_EQ(edit_whiteled_effective_schedule(VODAVED_DB, &wref, set_plan), 0);
    read_whiteled_effective_schedule(VODAVED_DB, s.get(), &wref);
    EXPECT_EQ(s->days[2].plans[1].actionType, 4);

    ASSERT_EQ(edit_smart_event(VODAVED_DB, 9, 2, [](smart_event &e) {
                  EXPECT_EQ(e.chnid, 9);
                  e.interval = 30;
              }),
              0);
    smart_event e;
    read_smart_event(VODAVED_DB, &e, 9, 2);
    EXPECT_EQ(e.interval, 30);
    // An event type of SMART_EVENT_TYPES is out of range and refused.
    EXPECT_EQ(edit_smart_event(VODAVED_DB, 9, SMART_EVENT_TYPES, [](smart_event &) {}), -1);
}

// Processes editing their own field of one row at once: every increment
// stays, which a separate read and write would not promise.
TEST_F(StoreTest, ConcurrentEditsOfOneRowLoseNothing) {
    constexpr int kProcs = 6, kRounds = 40;
    // The store is created and every connection closed before forking, so no child inherits an
    // open sqlite connection and none races to create the file.
    ASSERT_EQ(vdb_create(VODAVED_DB), 0);
    vdb_close_all();
    int gate[2];
    // Each child blocks on the pipe until it reads end-of-file. That happens only once every write
    // end is closed, so each child closes its own copy and the parent closes its copy after the
    // last fork, releasing all children at once.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            int failures = 0;
            for (int round = 0; round < kRounds; round++) {
                // Each process increments only its own column p, in row 0 through the single-row
                // edit and in row 1 through the table edit. A lost update would show as a count
                // below kRounds.
                failures += edit_test_row(VODAVED_DB, 0, [p](test_row &r) { r.cols[p] += 1; }) != 0;
                failures += edit_test_rows(VODAVED_DB, [p](test_row *all, int) { all[1].cols[p] += 1; }) != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an edit failed under contention";
    }
    test_row r;
    for (int id : {0, 1}) {
        ASSERT_EQ(read_test_row(VODAVED_DB, &r, id), 0);
        for (int p = 0; p < kProcs; p++)
            EXPECT_EQ(r.cols[p], kRounds) << "row " << id << " lost edits of process " << p;
    }
}

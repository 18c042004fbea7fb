/*
 * Exercises the store's parameter calls, row tables, named tables, entry areas, column copy and
 * its nvr-store command-line program. Each test starts from the fixture's fresh root. store_cli
 * runs the built program with NVR_ROOT set to that root, so the program and the in-process calls
 * share one store. make_row builds test_row values with a truncated text field.
 */
#include "store_fixture.h"

#include "process.h"

#include <cstring>
#include <sqlite3.h>

namespace {

test_row make_row(int id, int a, const char *text) {
    test_row r{};
    r.id = id;
    r.a = a;
    // snprintf cuts the text to fit the 24-byte field and always ends it.
    std::snprintf(r.text, sizeof r.text, "%s", text);
    return r;
}

ProcessResult store_cli(const TempRoot &root, std::vector<std::string> args) {
    // Runs the program with empty standard input; the result carries its exit code and its output.
    return run_process(built_program("platform/vodaved/nvr-store"), args, {{"NVR_ROOT", root.dir()}}, "");
}

} // namespace

TEST_F(StoreTest, FreshStoreHoldsEveryDocumentedDefault) {
    ASSERT_EQ(store_cli(root, {"create"}).exit_code, 0);
    struct {
        const char *key;
        int def;
    } keys[] = {{"max_cameras", 32}, {"max_poe_num", 0}, {"ch_access", 0}, {"httpsenable", 0}};
    for (auto &k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(check_param_key(VODAVED_DB, k.key), 0);
        // The fallback -77 matches none of the defaults, so each match proves the value came from
        // the store.
        EXPECT_EQ(get_param_int(VODAVED_DB, k.key, -77), k.def);
    }
    EXPECT_TRUE(root.exists("/mnt/nand/app/anpr.db"));
    EXPECT_TRUE(root.exists("/mnt/nand2/oem.db"));
    // Seeding again keeps a changed value.
    ASSERT_EQ(set_param_int(VODAVED_DB, "max_cameras", 16), 0);
    // Running create again keeps the value set to 16 rather than reseeding it.
    ASSERT_EQ(store_cli(root, {"create"}).exit_code, 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "max_cameras", 0), 16);
}

TEST_F(StoreTest, SettersChangeOnlyExistingKeys) {
    EXPECT_EQ(get_param_int(VODAVED_DB, "absent", 41), 41);
    EXPECT_NE(check_param_key(VODAVED_DB, "absent"), 0);
    // A missing key is no failed write: 1, and nothing is created.
    EXPECT_EQ(set_param_int(VODAVED_DB, "absent", 5), 1);
    EXPECT_EQ(set_param_value(VODAVED_DB, "absent", "x"), 1);
    EXPECT_EQ(set_param_value(VODAVED_DB, nullptr, "x"), -1);
    EXPECT_NE(check_param_key(VODAVED_DB, "absent"), 0);

    ASSERT_EQ(add_param_value(VODAVED_DB, "absent", "7"), 0);
    // add_param_value refuses a key that already exists and keeps its old value, 7.
    EXPECT_EQ(add_param_value(VODAVED_DB, "absent", "8"), -1); // exists: unchanged
    EXPECT_EQ(get_param_int(VODAVED_DB, "absent", 0), 7);
    EXPECT_EQ(set_param_int(VODAVED_DB, "absent", -12), 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "absent", 0), -12);
    ASSERT_EQ(add_param_value(VODAVED_DB, "lead", "010"), 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "lead", 0), 10) << "decimal, not octal";
    ASSERT_EQ(add_param_value(VODAVED_DB, "word", "abc"), 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "word", 6), 6) << "a text that is no number gives the default";
    // Keys live per database file.
    EXPECT_NE(check_param_key(VODAVED_ANPR_DB, "absent"), 0);
    // A key's text is bound, never spliced into the statement.
    const char *odd = "x'); DROP TABLE params; --";
    ASSERT_EQ(add_param_value(VODAVED_DB, odd, "1"), 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, odd, 0), 1);
    EXPECT_EQ(get_param_int(VODAVED_DB, "absent", 0), -12);
}

TEST_F(StoreTest, GetParamValueCutsToSizeLessOne) {
    ASSERT_EQ(add_param_value(VODAVED_DB, "name", "abcdefgh"), 0);
    struct {
        int size;
        const char *key;
        const char *def;
        const char *want;
        int result;
    } cases[] = {
        {4, "name", "", "abc", 0}, {64, "name", "", "abcdefgh", 0}, {1, "name", "", "", 0},
        {4, "nokey", "defaults", "def", 1}, {64, "nokey", "dflt", "dflt", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "/" + std::to_string(c.size));
        char buf[80];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(get_param_value(VODAVED_DB, c.key, buf, c.size, c.def), c.result);
        EXPECT_STREQ(buf, c.want);
        // The 'Z' fill at buf[size] proves nothing was written at or past the given size.
        EXPECT_EQ(buf[c.size], 'Z') << "wrote past the buffer";
    }
    char buf[4];
    EXPECT_EQ(get_param_value(VODAVED_DB, "name", buf, 0, ""), -1);
    EXPECT_EQ(get_param_value(VODAVED_DB, "name", nullptr, 4, ""), -1);
}

TEST_F(StoreTest, MissingRowReadsZeroFilledWithItsKey) {
    test_row r;
    // The 0x5a fill proves the read sets every byte, not just the key.
    std::memset(&r, 0x5a, sizeof r);
    EXPECT_EQ(read_test_row(VODAVED_DB, &r, 7), 0);
    test_row want{};
    want.id = 7;
    EXPECT_EQ(std::memcmp(&r, &want, sizeof r), 0);
    // Read-modify-write of a missing row lands on that row, not row 0.
    r.a = 3;
    ASSERT_EQ(write_test_row(VODAVED_DB, &r), 0);
    test_row zero;
    read_test_row(VODAVED_DB, &zero, 0);
    EXPECT_EQ(zero.a, 0);
    read_test_row(VODAVED_DB, &r, 7);
    EXPECT_EQ(r.a, 3);
    // Row ids outside the table are refused both ways.
    EXPECT_EQ(read_test_row(VODAVED_DB, &r, 64), -1);
    // The refused read still leaves the record zero-filled with the requested id.
    EXPECT_EQ(r.id, 64);
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(write_test_row(VODAVED_DB, &r), -1);
    r.id = -1;
    EXPECT_EQ(write_test_row(VODAVED_DB, &r), -1);

    ptz_params entries[EVENT_ENTRIES];
    int count = -1;
    // A missing area reads as count 0, with every one of the EVENT_ENTRIES entries keyed with the
    // owner id and all other fields zero.
    EXPECT_EQ(read_ptz_params(VODAVED_DB, entries, 1, 9, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries[0].id, 9);
    EXPECT_EQ(entries[63].id, 9);
    EXPECT_EQ(entries[5].acto_ptz_channel, 0);
}

TEST_F(StoreTest, RowsWriteAndCopyByMask) {
    test_row recs[64];
    for (int i = 0; i < 64; i++)
        recs[i] = make_row(99, 100 + i, "x"); // key fields deliberately wrong
    // Only rows 0, 5 and 63 are written. Ids come from the array position, so the wrong id 99 in
    // every record is ignored.
    const uint64_t mask = (1ULL << 0) | (1ULL << 5) | (1ULL << 63);
    ASSERT_EQ(write_test_rows(VODAVED_DB, recs, mask), 0);

    test_row all[64];
    int count = 0;
    ASSERT_EQ(read_test_rows(VODAVED_DB, all, &count), 0);
    ASSERT_EQ(count, 64);
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].id, i);
        EXPECT_EQ(all[i].a, (mask >> i & 1) ? 100 + i : 0);
    }
    // The count bounds the caller's array: bit 5 lies past three rows.
    test_row few[3] = {make_row(0, 1, "a"), make_row(1, 2, "b"), make_row(2, 3, "c")};
    // With a count of 3, bit 5 lies past the array and is skipped, so row 5 keeps 105 from the
    // write above while row 1 gets 2.
    ASSERT_EQ(write_test_rows(VODAVED_DB, few, 3, (1ULL << 1) | (1ULL << 5)), 0);
    test_row r;
    read_test_row(VODAVED_DB, &r, 1);
    EXPECT_EQ(r.a, 2);
    read_test_row(VODAVED_DB, &r, 5);
    EXPECT_EQ(r.a, 105);

    test_row src = make_row(3, 42, "source");
    // The source record goes to rows 10 and 62, each with its id rewritten.
    ASSERT_EQ(copy_test_rows(VODAVED_DB, &src, (1ULL << 10) | (1ULL << 62)), 0);
    for (int id : {10, 62}) {
        read_test_row(VODAVED_DB, &r, id);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.a, 42);
        EXPECT_STREQ(r.text, "source");
    }
    read_test_row(VODAVED_DB, &r, 3);
    EXPECT_EQ(r.a, 0) << "the source row itself is not part of the mask";
}

TEST_F(StoreTest, NamedRecordsAreKeptPerTable) {
    http_notification_params p{};
    p.chnId = 4;
    std::snprintf(p.url, sizeof p.url, "http://a/b");
    ASSERT_EQ(write_http_notification_params(VODAVED_DB, &p, "motion_http_notification_params"), 0);
    http_notification_params q;
    // The same channel in another table is missing, so it reads zero-filled with chnId 4.
    read_http_notification_params(VODAVED_DB, &q, "alarmin_http_notification_params", 4);
    EXPECT_STREQ(q.url, "");
    EXPECT_EQ(q.chnId, 4);
    read_http_notification_params(VODAVED_DB, &q, "motion_http_notification_params", 4);
    EXPECT_STREQ(q.url, "http://a/b");

    // The copy to bit 63 rewrites chnId from 4 to 63 and keeps the url.
    ASSERT_EQ(copy_http_notification_params(VODAVED_DB, &p, "motion_http_notification_params", 1ULL << 63), 0);
    read_http_notification_params(VODAVED_DB, &q, "motion_http_notification_params", 63);
    EXPECT_EQ(q.chnId, 63);
    EXPECT_STREQ(q.url, "http://a/b");
}

TEST_F(StoreTest, EntryAreasByTypeAndCopiedToOwners) {
    ptz_params t[EVENT_ENTRIES]{};
    for (int i = 0; i < EVENT_ENTRIES; i++) {
        t[i].id = 3;
        t[i].acto_ptz_channel = i;
    }
    ASSERT_EQ(write_ptz_params_all(VODAVED_DB, t, 1, 3), 0);
    // Owner 64 is outside the area's owners and is refused.
    EXPECT_EQ(write_ptz_params_all(VODAVED_DB, t, 1, 64), -1);
    ptz_params r[EVENT_ENTRIES];
    int count = 0;
    read_ptz_params(VODAVED_DB, r, 2, 3, &count);
    EXPECT_EQ(count, 0) << "another event type's table";
    read_peoplecnt_ptz_params(VODAVED_DB, r, 3, &count);
    EXPECT_EQ(count, 0) << "the people-counting table is separate";
    read_ptz_params(VODAVED_DB, r, 1, 3, &count);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(std::memcmp(r, t, sizeof t), 0);

    // Copying to owners 0 and 40 rewrites the id of every entry and keeps the other fields, for
    // example acto_ptz_channel 17 in entry 17.
    ASSERT_EQ(copy_ptz_params_all(VODAVED_DB, t, 1, (1ULL << 0) | (1ULL << 40)), 0);
    for (int c : {0, 40}) {
        read_ptz_params(VODAVED_DB, r, 1, c, &count);
        EXPECT_EQ(count, 64);
        EXPECT_EQ(r[0].id, c);
        EXPECT_EQ(r[63].id, c);
        EXPECT_EQ(r[17].acto_ptz_channel, 17);
    }

    // White-light areas report the entries up to the last one in use.
    whiteled_params w[EVENT_ENTRIES]{};
    w[0] = {5, 1, 1, 10};
    w[2] = {5, 0, 0, 30};
    ASSERT_EQ(write_whiteled_params_all(VODAVED_DB, w, "motion_white_led_params", 5), 0);
    event_table_ref key{5, "motion_white_led_params"};
    whiteled_params wr[EVENT_ENTRIES];
    read_whiteled_params(VODAVED_DB, wr, &key, &count);
    // Entries 0 and 2 are in use, so the count is 3: the unused entry 1 below the last one is
    // counted.
    EXPECT_EQ(count, 3);
    ASSERT_EQ(copy_whiteled_params(VODAVED_DB, "motion_white_led_params", w, 1ULL << 6), 0);
    key.id = 6;
    read_whiteled_params(VODAVED_DB, wr, &key, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(wr[2].id, 6);
    EXPECT_EQ(wr[2].time, 30);
}

TEST_F(StoreTest, CopyTableColumnIntByMask) {
    audio_file f{};
    f.id = 0;
    f.enable = 0;
    std::snprintf(f.name, sizeof f.name, "bmFtZQ");
    ASSERT_EQ(write_alarm_audio_file(VODAVED_DB, &f), 0);
    f.id = 1;
    ASSERT_EQ(write_alarm_audio_file(VODAVED_DB, &f), 0);

    // Bit 12 lies past the ten slots; row 2 is not stored yet.
    ASSERT_EQ(copy_table_column_int(VODAVED_DB, "alarm_audio_file", "enable", 1, (1ULL << 0) | (1ULL << 2) | (1ULL << 12),
                                    "id"),
              0);
    audio_file all[ALARM_AUDIO_FILES];
    ASSERT_EQ(read_alarm_audio_file(VODAVED_DB, all), 0);
    EXPECT_EQ(all[0].enable, 1);
    EXPECT_STREQ(all[0].name, "bmFtZQ") << "other fields stay";
    EXPECT_EQ(all[1].enable, 0);
    EXPECT_EQ(all[2].enable, 1);
    EXPECT_EQ(all[2].id, 2);
    for (int i = 3; i < ALARM_AUDIO_FILES; i++)
        EXPECT_EQ(all[i].enable, 0) << i;

    // An unknown table, an unknown column or a key column of `name` makes the copy return -1.
    EXPECT_EQ(copy_table_column_int(VODAVED_DB, "no_table", "enable", 1, 1, "id"), -1);
    EXPECT_EQ(copy_table_column_int(VODAVED_DB, "alarm_audio_file", "no_column", 1, 1, "id"), -1);
    EXPECT_EQ(copy_table_column_int(VODAVED_DB, "alarm_audio_file", "enable", 1, 1, "name"), -1);
}

TEST_F(StoreTest, CommandLineGetsSetsAndDumps) {
    ASSERT_EQ(store_cli(root, {"create"}).exit_code, 0);
    auto got = store_cli(root, {"get", "max_cameras"});
    EXPECT_EQ(got.exit_code, 0);
    // get prints the value and a newline; an unknown key fails both get and set.
    EXPECT_EQ(got.out, "32\n");
    EXPECT_EQ(store_cli(root, {"set", "max_cameras", "8"}).exit_code, 0);
    EXPECT_EQ(get_param_int(VODAVED_DB, "max_cameras", 0), 8);
    EXPECT_NE(store_cli(root, {"set", "unknown_key", "8"}).exit_code, 0);
    EXPECT_NE(store_cli(root, {"get", "unknown_key"}).exit_code, 0);

    audio_file f{};
    f.id = 3;
    f.enable = 0x01020304;
    ASSERT_EQ(write_alarm_audio_file(VODAVED_DB, &f), 0);
    auto dump = store_cli(root, {"dump", "alarm_audio_file", "3"});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    // The dump prints the stored bytes in hex: id 3, then 0x01020304 stored low byte first, as "04
    // 03 02 01".
    EXPECT_EQ(dump.out.substr(0, 24), "03 00 00 00 04 03 02 01 ");
    // Eight full lines of 16 bytes plus one of 8 give 9 newlines.
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 9); // 136 bytes, 16 a line
    // Row 4 was never written, so dumping it fails.
    EXPECT_NE(store_cli(root, {"dump", "alarm_audio_file", "4"}).exit_code, 0);
}

// The plate-list calls of the settings store and their dump.
#include "store_fixture.h"

#include "process.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kDb = VODAVED_ANPR_DB;

// Zeroing e first leaves every byte after each string's NUL at zero, which the memcmp checks below
// rely on; snprintf cuts a text to its field size minus one.
anpr_list entry(const char *type, const char *plate) {
    anpr_list e{};
    std::snprintf(e.type, sizeof e.type, "%s", type);
    std::snprintf(e.plate, sizeof e.plate, "%s", plate);
    return e;
}

std::string listed() {
    // Room for 32 rows, more than any test here stores.
    std::vector<anpr_list> all(32);
    int n = read_anpr_lists(kDb, all.data(), int(all.size()));
    std::string out;
    for (int i = 0; i < n; i++)
        out += std::string(all[size_t(i)].type) + ":" + all[size_t(i)].plate + ";";
    return out;
}

using AnprStore = StoreTest;

TEST_F(AnprStore, PlatesAreUniqueAndFoundByTheirText) {
    anpr_list batch[] = {entry("black", "A1"), entry("white", "B 2"), entry("visitor", "A1")};
    // The batch lists A1 twice; the later visitor entry replaces the earlier black one.
    ASSERT_EQ(write_anpr_list_replace_batch(kDb, batch, 3), 0);
    EXPECT_EQ(listed(), "visitor:A1;white:B 2;") << "a listed plate is replaced";

    anpr_list e;
    // Filling e with 0x55 shows that the read overwrites the whole record: found, it equals the
    // zero-padded entry; not found, it is all zero.
    std::memset(&e, 0x55, sizeof e);
    EXPECT_EQ(read_anpr_list_plate(kDb, &e, "B 2"), 1);
    EXPECT_EQ(std::memcmp(&e, &batch[1], sizeof e), 0) << "the rest of each field stays zero";
    std::memset(&e, 0x55, sizeof e);
    // The match is case-sensitive, so "b 2" finds nothing and the call returns 0.
    EXPECT_EQ(read_anpr_list_plate(kDb, &e, "b 2"), 0);
    anpr_list zero{};
    EXPECT_EQ(std::memcmp(&e, &zero, sizeof e), 0);

    anpr_list again = entry("black", "A1");
    // write returns -1 for a plate that is already listed; update succeeds only for a listed plate
    // and returns -1 for Z9.
    EXPECT_EQ(write_anpr_list(kDb, &again), -1) << "a plate is listed once";
    anpr_list other = entry("black", "C3");
    EXPECT_EQ(write_anpr_list(kDb, &other), 0);
    EXPECT_EQ(update_anpr_list(kDb, &again), 0);
    anpr_list missing = entry("black", "Z9");
    EXPECT_EQ(update_anpr_list(kDb, &missing), -1);
    EXPECT_EQ(listed(), "black:A1;white:B 2;black:C3;");

    // Deletes match on the plate text alone: the empty types still remove A1, and the unlisted
    // "nope" does not make the call fail.
    anpr_list gone[] = {entry("", "A1"), entry("", "nope")};
    EXPECT_EQ(delete_anpr_lists(kDb, gone, 2), 0);
    EXPECT_EQ(delete_anpr_list(kDb, &batch[1]), 0);
    EXPECT_EQ(listed(), "black:C3;");
}

TEST_F(AnprStore, PlateTextIsBoundNotSpliced) {
    anpr_list e = entry("x'); DROP TABLE anpr_lists; --", "'\" OR 1=1 --");
    ASSERT_EQ(write_anpr_list(kDb, &e), 0);
    anpr_list plain = entry("white", "P1");
    ASSERT_EQ(write_anpr_list(kDb, &plain), 0);
    anpr_list probe = entry("", "' OR '1'='1");
    EXPECT_EQ(delete_anpr_list(kDb, &probe), 0);
    // The type reads back as its first 15 characters, "x'); DROP TABLE", and the probe matched no
    // plate, so both rows remain.
    EXPECT_EQ(listed(), "x'); DROP TABLE:'\" OR 1=1 --;white:P1;");
}

// Carries the callback's return code and two entries through vdb_transaction's void pointer.
struct Body {
    int rc;
    anpr_list a, b;
};

TEST_F(AnprStore, ATransactionCommitsAllOrNothing) {
    anpr_list seed = entry("white", "S1");
    ASSERT_EQ(write_anpr_list(kDb, &seed), 0);
    for (int rc : {0, 1}) {
        SCOPED_TRACE(rc);
        Body body{rc, entry("black", "T1"), entry("black", "S1")};
        // The callback deletes S1 and adds T1; returning 0 keeps both changes, and returning 1
        // undoes both.
        int got = vdb_transaction(kDb, [](void *ctx) {
            auto *b = static_cast<Body *>(ctx);
            EXPECT_EQ(delete_anpr_list(kDb, &b->b), 0);
            EXPECT_EQ(write_anpr_list(kDb, &b->a), 0);
            return b->rc;
        }, &body);
        EXPECT_EQ(got, rc);
        EXPECT_EQ(listed(), rc == 0 ? "black:T1;" : "white:S1;");
        // After the commit, S1 is restored and T1 removed, so the next pass starts from the same
        // single row; after the rollback, deleting the absent T1 still returns 0.
        if (rc == 0) {
            ASSERT_EQ(write_anpr_list(kDb, &seed), 0);
        }
        ASSERT_EQ(delete_anpr_list(kDb, &body.a), 0);
    }
}

TEST_F(AnprStore, TheToolDumpsThePlates) {
    anpr_list batch[] = {entry("white", "B2"), entry("black", "A 1")};
    ASSERT_EQ(write_anpr_list_replace_batch(kDb, batch, 2), 0);
    // Closes the store's open handles before the separate nvr-store process reads the file.
    vdb_close_all();
    auto r = run_process(built_program("platform/vodaved/nvr-store"), {"plates"}, {{"NVR_ROOT", root.dir()}}, "");
    EXPECT_EQ(r.exit_code, 0);
    // The tool prints the type, a tab and the plate, one row per line in plate order.
    EXPECT_EQ(r.out, "black\tA 1\nwhite\tB2\n");
}

} // namespace

// store::transaction: the writes, edits and settings of one request in one
// transaction, all or none.
#include "store_fixture.h"
#include "vodaved_db.h"

#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

// A connection of the test's own that makes the store refuse every write of
// one record kind or one setting, as a full disk or a broken row would.
class Refusal {
public:
    Refusal(const std::string &file, const std::string &kind, const std::string &param) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        const std::string sql =
            "CREATE TRIGGER refuse_row BEFORE INSERT ON records WHEN NEW.kind = '" + kind +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "CREATE TRIGGER refuse_param BEFORE UPDATE ON params WHEN NEW.name = '" + param +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~Refusal() {
        sqlite3_exec(db_, "DROP TRIGGER refuse_row; DROP TRIGGER refuse_param;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3 *db_ = nullptr;
};

struct Stored {
    int row3, row4, param;
    bool operator==(const Stored &) const = default;
};

Stored stored() {
    test_row r;
    Stored s{};
    read_test_row(VODAVED_DB, &r, 3);
    s.row3 = r.a;
    read_test_row(VODAVED_DB, &r, 4);
    s.row4 = r.a;
    s.param = get_param_int(VODAVED_DB, "level", -1);
    return s;
}

// A request's writes: a whole row, an edit of another and a setting.
int three_writes(int value) {
    store::transaction txn(VODAVED_DB);
    test_row r{};
    r.id = 3;
    r.a = value;
    if (!txn.ok() || write_test_row(VODAVED_DB, &r) != 0 ||
        edit_test_row(VODAVED_DB, 4, [&](test_row &x) { x.a = value; }) != 0 ||
        set_param_int(VODAVED_DB, "level", value) != 0)
        return -1;
    return txn.commit();
}

} // namespace

TEST_F(StoreTest, ATransactionWritesEveryRecordOrNone) {
    ASSERT_EQ(add_param_value(VODAVED_DB, "level", "1"), 0);
    ASSERT_EQ(three_writes(1), 0);
    ASSERT_EQ(stored(), (Stored{1, 1, 1}));

    // The last or a middle write refused: the ones before it are undone.
    for (auto [kind, param] : {std::pair{"other", "level"}, std::pair{"test_row", "other"}}) {
        SCOPED_TRACE(kind);
        Refusal refusal(root.path(VODAVED_DB), kind, param);
        EXPECT_EQ(three_writes(2), -1);
        EXPECT_EQ(stored(), (Stored{1, 1, 1}));
    }
    EXPECT_EQ(three_writes(3), 0);
    EXPECT_EQ(stored(), (Stored{3, 3, 3}));
}

TEST_F(StoreTest, TransactionsInsideATransactionJoinIt) {
    ASSERT_EQ(add_param_value(VODAVED_DB, "level", "1"), 0);
    // The inner transaction's commit only joins the outer one, which ends
    // without a commit of its own: nothing is kept.
    {
        store::transaction outer(VODAVED_DB);
        ASSERT_TRUE(outer.ok());
        EXPECT_EQ(three_writes(5), 0);
        EXPECT_EQ(stored(), (Stored{5, 5, 5})) << "the transaction reads its own writes";
    }
    EXPECT_EQ(stored(), (Stored{0, 0, 1}));

    // Other connections see none of it before the commit.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &other), SQLITE_OK);
    auto other_level = [other] {
        sqlite3_stmt *st = nullptr;
        std::string v;
        if (sqlite3_prepare_v2(other, "SELECT value FROM params WHERE name = 'level'", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return v;
    };
    {
        store::transaction txn(VODAVED_DB);
        EXPECT_EQ(set_param_int(VODAVED_DB, "level", 8), 0);
        EXPECT_EQ(other_level(), "1");
        EXPECT_EQ(txn.commit(), 0);
        EXPECT_EQ(txn.commit(), -1) << "a transaction commits once";
    }
    EXPECT_EQ(other_level(), "8");
    sqlite3_close(other);
}

TEST_F(StoreTest, ASettingsWriteTellsAMissingKeyFromARefusedWrite) {
    ASSERT_EQ(add_param_value(VODAVED_DB, "level", "1"), 0);
    Refusal refusal(root.path(VODAVED_DB), "none", "level");
    EXPECT_EQ(set_param_int(VODAVED_DB, "level", 2), -1);
    EXPECT_EQ(set_param_value(VODAVED_DB, "level", "2"), -1);
    EXPECT_EQ(set_param_int(VODAVED_DB, "no_such_key", 2), 1);
    EXPECT_EQ(get_param_int(VODAVED_DB, "level", 0), 1);
    EXPECT_NE(check_param_key(VODAVED_DB, "no_such_key"), 0);
}

// A notice given inside a transaction waits for the outermost commit: a
// nested one's commit sends nothing, the outer commit sends it once, and a
// rollback drops it (an inner one's only its own).
TEST_F(StoreTest, NoticesWaitForTheOuterCommitAndGoWithARollback) {
    std::vector<std::string> sent;
    auto notice = [&sent](const char *what) { store::after_commit([&sent, what] { sent.emplace_back(what); }); };
    using list = std::vector<std::string>;
    {
        store::transaction outer(VODAVED_DB);
        ASSERT_TRUE(outer.ok());
        notice("outer");
        {
            store::transaction inner(VODAVED_DB);
            ASSERT_TRUE(inner.ok());
            notice("inner");
            EXPECT_EQ(inner.commit(), 0);
        }
        EXPECT_EQ(sent, list{}) << "sent before the outer commit";
        {
            store::transaction dropped(VODAVED_DB);
            notice("rolled back inside");
        }
        EXPECT_EQ(outer.commit(), 0);
        EXPECT_EQ(sent, (list{"outer", "inner"}));
    }
    {
        store::transaction txn(VODAVED_DB);
        ASSERT_TRUE(txn.ok());
        notice("rolled back");
    }
    {
        store::transaction txn(VODAVED_DB);
        ASSERT_TRUE(txn.ok());
        notice("later");
        EXPECT_EQ(txn.commit(), 0);
    }
    notice("outside");
    EXPECT_EQ(sent, (list{"outer", "inner", "later", "outside"}));
}

// A write that a full store refuses (the page limit this test sets on the
// store's connection) ends the transaction it was part of: SQLite may have
// undone the transaction already, and a later write of the request must
// not then be stored on its own. Once the store has room, writes work again.
TEST_F(StoreTest, AWriteRefusedByAFullStoreEndsItsTransaction) {
    ASSERT_EQ(add_param_value(VODAVED_DB, "level", "1"), 0);
    ASSERT_EQ(add_param_value(VODAVED_DB, "note", ""), 0);
    ASSERT_EQ(three_writes(1), 0);
    // pages 0: no more than the store has now.
    auto page_limit = [](int64_t pages) {
        vdb::Conn c;
        ASSERT_TRUE(vdb::acquire(VODAVED_DB, c));
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(c.db, "PRAGMA page_count", -1, &st, nullptr), SQLITE_OK);
        if (sqlite3_step(st) == SQLITE_ROW && pages == 0)
            pages = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        ASSERT_GT(pages, 0);
        ASSERT_EQ(c.exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str()), SQLITE_OK);
    };
    const std::string big(256 * 1024, 'x');
    std::vector<test_row> rows(64);
    for (int i = 0; i < 64; ++i)
        rows[i] = test_row{.id = i, .a = 9, .cols = {}, .text = {}};
    // One statement, which SQLite undoes with the transaction; rows of one
    // transaction of their own inside it, which SQLite undoes alone.
    struct Refused {
        const char *what;
        std::function<int()> write;
    } refused[] = {
        {"a long setting", [&] { return set_param_value(VODAVED_DB, "note", big.c_str()); }},
        {"every row of a table", [&] { return write_test_rows(VODAVED_DB, rows.data(), ~uint64_t(0)); }},
    };
    page_limit(0);
    for (const Refused &full : refused) {
        SCOPED_TRACE(full.what);
        store::transaction txn(VODAVED_DB);
        ASSERT_TRUE(txn.ok());
        EXPECT_EQ(set_param_int(VODAVED_DB, "level", 2), 0) << "a write that fits";
        ASSERT_EQ(full.write(), -1);
        // Reads still answer, with what the store holds.
        test_row got{};
        EXPECT_EQ(read_test_row(VODAVED_DB, &got, 4), 0);
        EXPECT_EQ(got.a, 1);
        char note[8] = "x";
        EXPECT_EQ(get_param_value(VODAVED_DB, "note", note, sizeof note, "none"), 0);
        EXPECT_STREQ(note, "");
        test_row r{};
        r.id = 3;
        r.a = 2;
        EXPECT_EQ(write_test_row(VODAVED_DB, &r), -1);
        EXPECT_EQ(edit_test_row(VODAVED_DB, 4, [](test_row &x) { x.a = 2; }), -1);
        EXPECT_EQ(set_param_int(VODAVED_DB, "level", 3), -1);
        EXPECT_EQ(txn.commit(), -1);
        EXPECT_EQ(stored(), (Stored{1, 1, 1}));
    }
    page_limit(1073741823);
    EXPECT_EQ(three_writes(4), 0);
    EXPECT_EQ(stored(), (Stored{4, 4, 4}));
}

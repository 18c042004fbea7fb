/*
 * Tests the web request registry with small tables of fake handlers: its 511-row capacity and
 * all-or-nothing registration, the log line written on overflow, argument checks, exact-path
 * dispatch where the earliest slot wins, removal by path, and reuse of freed slots. Each handler
 * records its letter and body in g_called, and each test expects an empty registry at start and
 * empties it again.
 */
#include "dispatchreq.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
std::string g_called;
// The comma expression stores the call and returns 0.
int handler_a(const char *body) { return g_called = std::string("a:") + body, 0; }
int handler_b(const char *body) { return g_called = std::string("b:") + body, 0; }

// Rows are named prefix plus index, e.g. table(311, "/b") ends with "/b310".
std::vector<WebRes> table(int n, const char *prefix, WebResHandler h = handler_a) {
    std::vector<WebRes> t(n);
    for (int i = 0; i < n; ++i) {
        snprintf(t[i].path, sizeof t[i].path, "%s%d", prefix, i);
        t[i].handler = h;
    }
    return t;
}

class Registry : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void SetUp() override {
        g_called.clear();
        base = WebResCount();
    }
    int base = 0;
    static constexpr const char *kLimitLine = "[orsk debug] WEBREQ exceeded maximum value(MAX_WEBREQ_COUNT)";
    std::string log() { return root.read("/mnt/nand/cgi_log.txt"); }
};

TEST_F(Registry, HoldsAtMost511RowsAndRefusesATableWhole) {
    ASSERT_EQ(base, 0);
    auto t200 = table(200, "/a"), t311 = table(311, "/b"), t312 = table(312, "/c"), t1 = table(1, "/d");
    // Creates /mnt/nand so the overflow line can be logged, as the log fails without that folder.
    root.write("/mnt/nand/.keep", "");
    ASSERT_EQ(WebResRegister(t200.data(), 200), 0);
    // 200 + 312 is 512, one over the limit, so none of the 312 rows go in.
    EXPECT_EQ(WebResRegister(t312.data(), 312), -1); // would reach 512
    EXPECT_EQ(WebResCount(), 200);
    EXPECT_NE(log().find(std::string("dispatchreq:") ), std::string::npos);
    EXPECT_NE(log().find(std::string(" in : ") + kLimitLine + "\n"), std::string::npos);
    ASSERT_EQ(WebResRegister(t311.data(), 311), 0);
    EXPECT_EQ(WebResCount(), 511);
    EXPECT_EQ(WebResRegister(t1.data(), 1), -1);
    EXPECT_EQ(WebResCount(), 511);

    // "/b310" is the last row of the table that filled the registry to 511, and it still
    // dispatches.
    DispatchWebReq("/b310", "x");
    EXPECT_EQ(g_called, "a:x");
    EXPECT_EQ(WebResUnregister(t200.data(), 200), 0);
    EXPECT_EQ(WebResUnregister(t311.data(), 311), 0);
    EXPECT_EQ(WebResCount(), 0);
    g_called.clear();
    DispatchWebReq("/b310", "x");
    EXPECT_EQ(g_called, "");
}

TEST_F(Registry, BadArgumentsChangeNothingAndLogNothing) {
    auto t = table(1, "/z");
    EXPECT_EQ(WebResRegister(nullptr, 3), -1);
    EXPECT_EQ(WebResRegister(t.data(), 0), -1);
    EXPECT_EQ(WebResRegister(t.data(), -1), -1);
    EXPECT_EQ(WebResUnregister(nullptr, 1), -1);
    EXPECT_EQ(WebResUnregister(t.data(), 0), -1);
    EXPECT_EQ(WebResCount(), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(Registry, FirstRegisteredRowWinsAndUnregisterRemovesEveryCopy) {
    WebRes a[] = {{"/2058", handler_a}}, b[] = {{"/2058", handler_b}, {"/2059", handler_b}};
    ASSERT_EQ(WebResRegister(a, 1), 0);
    ASSERT_EQ(WebResRegister(b, 2), 0);
    DispatchWebReq("/2058", "1");
    EXPECT_EQ(g_called, "a:1");
    // Paths match only in full: a trailing slash, a query, a prefix, no leading slash and an empty
    // path all miss.
    for (const char *miss : {"/2058/", "/2058?x", "/205", "2058", ""}) {
        g_called.clear();
        DispatchWebReq(miss, "1");
        EXPECT_EQ(g_called, "") << miss;
    }
    DispatchWebReq(nullptr, "1");
    EXPECT_EQ(FindWebRes(nullptr), nullptr);
    ASSERT_NE(FindWebRes("/2059"), nullptr);
    // Only "/2058" is listed, yet both rows with that path go, leaving "/2059".
    EXPECT_EQ(WebResUnregister(b, 1), 0); // removes both "/2058" rows
    EXPECT_EQ(WebResCount(), 1);
    g_called.clear();
    DispatchWebReq("/2058", "1");
    EXPECT_EQ(g_called, "");
    DispatchWebReq("/2059", "2");
    EXPECT_EQ(g_called, "b:2");
    WebResUnregister(b, 2);
    EXPECT_EQ(WebResCount(), 0);
}
// Rows freed by a module land the next table in the lowest slots, ahead of
// the rows still registered: the earlier slot wins a shared path.
TEST_F(Registry, FreedSlotsAreFilledFirst) {
    WebRes a[] = {{"/p1", handler_b}, {"/p2", handler_b}}, b[] = {{"/q", handler_b}}, c[] = {{"/q", handler_a}};
    ASSERT_EQ(WebResRegister(a, 2), 0);
    ASSERT_EQ(WebResRegister(b, 1), 0);
    // Frees slots 0 and 1, so c takes slot 0, ahead of b's "/q" in slot 2.
    ASSERT_EQ(WebResUnregister(a, 2), 0);
    ASSERT_EQ(WebResRegister(c, 1), 0);
    DispatchWebReq("/q", "1");
    EXPECT_EQ(g_called, "a:1");
    WebResUnregister(b, 1);
    EXPECT_EQ(WebResCount(), 0);
    auto full = table(511, "/f");
    EXPECT_EQ(WebResRegister(full.data(), 511), 0) << "every slot is free again";
    DispatchWebReq("/f510", "2");
    EXPECT_EQ(g_called, "a:2");
    WebResUnregister(full.data(), 511);
}
} // namespace

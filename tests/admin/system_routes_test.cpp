// The system module's route table as the registry holds it once registered:
// in this program only the system module's table is registered, so the
// registry is its table, row for row.
#include "dispatchreq.h"
#include "system_route_rows.h"

#include <gtest/gtest.h>

int system_web_res_register();

namespace {

TEST(SystemRouteTable, RegistryHoldsEveryRowOnceInTableOrder) {
    ASSERT_EQ(WebResCount(), 0) << "this program links no program table";
    ASSERT_EQ(system_web_res_register(), 0);
    const auto &rows = system_route_rows();
    // The module's table has 63 rows; the list names each once.
    ASSERT_EQ(rows.size(), 63u);
    ASSERT_EQ(WebResCount(), int(rows.size()));
    const WebRes *previous = nullptr;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        const WebRes *r = FindWebRes(row.path);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->handler, nullptr);
        // Rows take registry slots in table order.
        if (previous) {
            EXPECT_LT(previous, r);
        }
        previous = r;
    }
    ASSERT_NE(FindWebRes("/1009"), nullptr);
    ASSERT_NE(FindWebRes("/1020"), nullptr);
    EXPECT_EQ(FindWebRes("/1009")->handler, FindWebRes("/1020")->handler);
    EXPECT_NE(FindWebRes("/1009")->handler, FindWebRes("/1012")->handler);
}

} // namespace

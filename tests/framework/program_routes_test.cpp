// The whole webcgi program's route registry: every request module linked as
// the program links them. It holds exactly the interface's 421 routes, each
// once; a module dropped from the build, a row lost or doubled, or a table
// that no longer fits the registry shows here.
#include "dispatchreq.h"
#include "program_routes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const auto &kRoutes = kProgramRoutes;

TEST(ProgramRoutes, RegistryHoldsEveryRouteOnce) {
    ASSERT_EQ(sizeof kRoutes / sizeof kRoutes[0], 421u);
    std::set<std::string> seen;
    for (const char *path : kRoutes) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(seen.insert(path).second) << "listed twice";
        const WebRes *row = FindWebRes(path);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->handler, nullptr);
    }
    // Nothing registered beyond the list: a doubled path takes a second slot.
    EXPECT_EQ(WebResCount(), 421);
    EXPECT_EQ(FindWebRes("/9999"), nullptr);
}

} // namespace

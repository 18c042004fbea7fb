// The uptime text of the device information page.
#include "system_maintenance.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
// With "2 users" the text is cut before the count; with "1 user" it is cut before the load
// averages, keeping that comma; text without a match returns -1 and is left unchanged.
TEST(Uptime, CutBeforeTheUserCountOrTheLoadAverages) {
    struct Case {
        const char *in, *out;
        int rc;
    } cases[] = {
        {" 10:00:01 up 3 days,  2:04,  2 users,  load average: 0.1", " 10:00:01 up 3 days,  2:04", 0},
        {" 10:00:01 up 3 days,  2:04,  1 user,  load average: 0.1", " 10:00:01 up 3 days,  2:04,  1 user,", 0},
        {"no such thing", "no such thing", -1},
    };
    for (const auto &c : cases) {
        char text[64] = {};
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(cut_uptime_text(text), c.rc) << c.in;
        EXPECT_STREQ(text, c.out);
    }
}

} // namespace

// Every row of the system module's route table reaches its handler through
// the real webcgi: a small request to each, in table order, gets the answer
// of that handler, where a path without a row gets no output at all.
#include "admin_fixture.h"
#include "system_route_rows.h"

#include <set>

namespace {

class SystemRoutes : public AdminTest {
protected:
    void SetUp() override { seed(0, "admin", kSecretMd5, 0); }
};

TEST_F(SystemRoutes, EveryRowAnswersInTableOrder) {
    // Without a row the request is answered with nothing.
    const std::string cookie = login("admin", kSecretMd5);
    ASSERT_FALSE(cookie.empty());
    for (const char *path : {"/1099", "/6079", "/oem2", "/1019x"}) {
        auto r = post(path, "{}", cookie);
        EXPECT_EQ(r.exit_code, 0) << path;
        EXPECT_EQ(r.out, "") << path;
    }

    std::set<std::string> seen;
    for (const auto &row : system_route_rows()) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(seen.insert(row.path).second) << "listed twice";
        if (row.setup)
            row.setup(root);
        // A fresh login for each row: "/1014" ends its session.
        const std::string session = login("admin", kSecretMd5);
        ASSERT_FALSE(session.empty());
        auto r = post(row.path, row.body, session);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.compare(0, row.reply.size(), row.reply), 0) << r.out.substr(0, 200);
    }
}

} // namespace

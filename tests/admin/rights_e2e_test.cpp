#include "admin_fixture.h"
#include "session.h"

namespace {
// (account right flags, route) through the real program: a refused route
// answers 403 and its handler never runs (no output of its own, no change).
class Rights : public AdminTest {};

std::string new_body_text() {
    return "{\"name\":\"x\",\"password\":\"" + std::string(kOtherMd5) +
           "\",\"type\":1,\"permission\":0,\"remotePermission\":0}";
}


TEST_F(Rights, FlagsDecideBeforeDispatch) {
    const uint32_t kSettings = 1u << RIGHT_SETTINGS;
    seed(0, "admin", kSecretMd5, 0, 0);            // administrator without remote flags
    seed(1, "setter", kSecretMd5, 1, kSettings);  // settings only
    seed(2, "watcher", kSecretMd5, 2, 0x3ff & ~kSettings);
    std::string admin = login("admin", kSecretMd5), setter = login("setter", kSecretMd5),
                watcher = login("watcher", kSecretMd5);
    struct Case {
        const std::string *cookie;
        std::string path, body;
        bool allowed;
    } cases[] = {
        {&setter, "/6070", "", true},
        {&watcher, "/6070", "", false},
        {&admin, "/6070", "", false}, // the list is a settings page
        {&watcher, "/6077", "", false},
        {&setter, "/6077", "", true},
        {&admin, "/6071", new_body_text(), true},
        {&setter, "/6071", new_body_text(), false},
        {&setter, "/6072", "{\"id\":1,\"type\":0}", false},
        {&setter, "/6073", "{\"id\":0,\"type\":0}", false},
        {&watcher, "/1014", "", true},
        {&setter, "/1014", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        auto r = post(c.path, c.body, *c.cookie);
        if (c.allowed)
            EXPECT_TRUE(r.out.rfind("Content-type: ", 0) == 0 && r.out != k403) << r.out;
        else
            EXPECT_EQ(r.out, k403);
    }
    EXPECT_EQ(slot(1).type, 1);
    EXPECT_EQ(slot(0).enable, 1);
}

TEST_F(Rights, UnknownRoutesCountAsSettings) {
    seed(1, "watcher", kSecretMd5, 2, 0x3ff & ~(1u << RIGHT_SETTINGS));
    std::string watcher = login("watcher", kSecretMd5);
    EXPECT_EQ(post("/7000", "{}", watcher).out, k403);
    EXPECT_EQ(post("/nosuch", "{}", watcher).out, k403);
}

} // namespace

// A request refused for want of a session does no work of a request: the
// real program opens (and so creates) no settings store.
class Refused : public WebcgiTest {};

TEST_F(Refused, RequestWithoutSessionOpensNoStore) {
    for (const char *path : {"/6070", "/2000", "/nosuch"}) {
        auto r = run({.path = path});
        EXPECT_EQ(r.out, "Status: 401 Unauthorized\r\nContent-type: text/plain\r\n\r\nlogin required\n") << path;
    }
    EXPECT_FALSE(root.exists("/mnt/nand/app/kxdb.db"));
    EXPECT_FALSE(root.exists(SESSION_DB));
}

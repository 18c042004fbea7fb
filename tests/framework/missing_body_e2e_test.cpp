// A request without a body (a GET, an empty POST, a POST of white space) to
// a route whose body is a bare number names no channel, session or disk: it
// gets no reply, writes no store row and sends the core service nothing,
// where the same route given a number acts.
#include "store_effect.h"

#include <string>

namespace {

const char *const kSilentWithoutBody[] = {"/3002", "/4002", "/4014", "/4015", "/4016", "/4017", "/4024", "/6040",
                                     "/6044", "/6046", "/6061", "/6090", "/6092", "/6102", "/6103", "/6109"};

TEST_F(StoreEffect, AMissingBodyIsNotChannelZero) {
    for (const char *path : kSilentWithoutBody) {
        SCOPED_TRACE(path);
        const std::string cookie = login_cookie();
        auto numbered = run({.method = "POST", .path = path, .body = "1", .content_type = "application/json", .cookie = cookie});
        EXPECT_NE(numbered.out, "") << "the route does not answer a number";
        const CgiRequest missing[] = {
            {.method = "GET", .path = path, .content_type = "application/json", .cookie = cookie},
            {.method = "POST", .path = path, .body = "", .content_type = "application/json", .cookie = cookie},
            {.method = "POST", .path = path, .body = " \r\n", .content_type = "application/json", .cookie = cookie},
        };
        for (const CgiRequest &req : missing) {
            SCOPED_TRACE(req.method + " \"" + req.body + "\"");
            const Effect e = effect_of(req);
            EXPECT_EQ(e.reply, "");
            EXPECT_EQ(e.writes, std::vector<std::string>{});
            EXPECT_EQ(e.requests, std::vector<std::string>{});
        }
    }
}

// A route whose body is a bare number takes the number and nothing else:
// text after it, a second number, another base, a fraction or white space
// alone is refused as a missing body is (no reply, no store row, no
// request), where the number alone acts.
TEST_F(StoreEffect, TextAroundABareNumberIsRefusedAsAMissingBody) {
    struct Route {
        const char *path, *number;
    } routes[] = {{"/3002", "2"}, {"/4002", "2"}, {"/4014", "2"}, {"/4015", "2"}, {"/4016", "2"}, {"/4017", "2"},
                  {"/4024", "2"}, {"/6000", "2"}, {"/6044", "2"}, {"/6046", "2"}, {"/6090", "2"}, {"/6092", "2"},
                  {"/6102", "2"}, {"/6103", "2"}, {"/6105", "12"}, {"/6109", "1"}};
    for (const Route &r : routes) {
        SCOPED_TRACE(r.path);
        const std::string n = r.number;
        const Effect missing = effect_of({.method = "GET", .path = r.path, .content_type = "application/json",
                                          .cookie = login_cookie()});
        EXPECT_EQ(missing.reply, "");
        EXPECT_EQ(missing.writes, std::vector<std::string>{});
        EXPECT_EQ(missing.requests, std::vector<std::string>{});
        for (const std::string &body : {n + "abc", n + " 3", "0x" + n, n + ".5", std::string(""), std::string("   ")}) {
            SCOPED_TRACE("body \"" + body + "\"");
            const Effect e = effect_of(r.path, body);
            EXPECT_EQ(e.reply, missing.reply);
            EXPECT_EQ(e.writes, std::vector<std::string>{});
            EXPECT_EQ(e.requests, std::vector<std::string>{});
        }
        const Effect number = effect_of(r.path, n);
        EXPECT_TRUE(number.reply != "" || !number.writes.empty() || !number.requests.empty())
            << "the route does not act on " << n;
    }
}

} // namespace

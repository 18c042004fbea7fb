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

} // namespace

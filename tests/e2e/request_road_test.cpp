/*
 * Sends CGI requests to the webcgi_testroutes program through the WebcgiTest fixture and checks
 * how a request is routed by method, content type and exact path, how the query and body are cut
 * and decoded, and that a POST reads only the announced body. SetUp picks the built program and
 * gets a session cookie from login_cookie once per test. send attaches that cookie to any request
 * that carries none, so each case gets past the session check and reaches its route. A reply is
 * kText followed by the route's tag and the bracketed input it received, or empty output when no
 * route answers.
 */
#include "reply_heads.h"
#include "webcgi_fixture.h"

#include <string>

namespace {

class RequestRoad : public WebcgiTest {
protected:
    void SetUp() override {
        program = built_program("tests/e2e/webcgi_testroutes");
        cookie = login_cookie();
    }
    // Only an empty cookie is replaced, so a case can still send a cookie of its own.
    ProcessResult send(CgiRequest r) {
        if (r.cookie.empty())
            r.cookie = cookie;
        return run(r);
    }
    std::string cookie;
};

// Method names match whatever their letter case, and the content type matches on its media type
// before any ";" parameter, also in any case. Only JSON and form bodies reach the POST route. PUT
// and HEAD get no reply. GET answers from the query even when a content type is sent.
TEST_F(RequestRoad, RoadByMethodAndContentType) {
    struct Case {
        const char *method, *content_type, *expect;
    } cases[] = {
        {"POST", "application/json", "echo[{\"a\":1}]"},
        {"Post", "application/x-www-form-urlencoded", "echo[{\"a\":1}]"},
        {"post", "application/json; charset=UTF-8", "echo[{\"a\":1}]"},
        {"POST", "APPLICATION/JSON", "echo[{\"a\":1}]"},
        {"POST", "text/plain", nullptr},
        {"POST", "", nullptr},
        {"PUT", "application/json", nullptr},
        {"HEAD", "application/json", nullptr},
        {"GET", "", "echo[q=1]"},
        {"get", "application/json", "echo[q=1]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.content_type);
        auto res = send({.method = c.method, .path = "/echo", .query = "q=1", .body = "{\"a\":1}",
                         .content_type = c.content_type});
        EXPECT_EQ(res.exit_code, 0);
        // A null expect means no route ran, so the output must be empty; the exit code is still 0,
        // so a refused request is not an error exit.
        EXPECT_EQ(res.out, c.expect ? kText + c.expect : "");
    }
}

// Only %22 becomes a quote. Other escapes and "+" pass through untouched, "%2522" does not turn
// into "%22", and a truncated "%2" is kept as it is.
TEST_F(RequestRoad, QueryDecodingTurnsOnlyQuoteEscapesIntoQuotes) {
    struct Case {
        std::string query, expect;
    } cases[] = {
        {"{%22chnid%22:3}", "{\"chnid\":3}"},
        {"a%20b+c%2522", "a%20b+c%2522"},
        {"%22%22%22", "\"\"\""},
        {"%2", "%2"},
    };
    for (const auto &c : cases) {
        auto res = send({.path = "/echo", .query = c.query});
        EXPECT_EQ(res.out, kText + "echo[" + c.expect + "]") << c.query;
    }
}

TEST_F(RequestRoad, BufferLimits) {
    // The query is cut at 1023 characters before the quotes are decoded.
    std::string q(1500, 'q');
    EXPECT_EQ(send({.path = "/len", .query = q}).out, kText + "len[1023]");
    std::string quotes;
    for (int i = 0; i < 400; ++i)
        quotes += "%22";
    // 400 escapes are 1200 characters. The cut keeps 1023 of them, which is exactly 341 whole
    // "%22" (341 × 3 = 1023), and each decodes to one quote, so the length is 341.
    EXPECT_EQ(send({.path = "/len", .query = quotes}).out, kText + "len[341]");

    // POST: at most 128 lines and 30719 characters.
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "l\n";
    // 200 lines of "l\n" are cut to 128 lines of two characters, 256 in all.
    EXPECT_EQ(send({.method = "POST", .path = "/len", .body = lines, .content_type = "application/json"}).out,
              kText + "len[256]");
    std::string big(40000, 'x');
    EXPECT_EQ(send({.method = "POST", .path = "/len", .body = big, .content_type = "application/json"}).out,
              kText + "len[30719]");
    // An empty body still reaches the handler, as length 0.
    EXPECT_EQ(send({.method = "POST", .path = "/len", .body = "", .content_type = "application/json"}).out,
              kText + "len[0]");

    // The path is cut at 127 characters and then matches no route.
    std::string long_path = "/echo" + std::string(200, 'x');
    // "/echo" followed by 200 x's is cut to "/echo" and 122 x's, which names no route.
    EXPECT_EQ(send({.path = long_path}).out, "");
}

TEST_F(RequestRoad, PostReadsNoMoreThanContentLength) {
    // The server keeps standard input open after the body: the request must
    // still be answered at once, with exactly the announced bytes.
    CgiRequest r{.method = "POST", .path = "/echo", .body = "{\"a\":1}\nrest", .content_type = "application/json"};
    // Seven bytes cover exactly {"a":1}; the trailing "\nrest" must stay unread.
    r.env["CONTENT_LENGTH"] = "7";
    // With the pipe left open, a reader that waited for end of file would block. A zero signal
    // shows the process ended on its own.
    r.close_stdin = false;
    auto res = send(r);
    EXPECT_EQ(res.out, kText + "echo[{\"a\":1}]");
    EXPECT_EQ(res.signal, 0);

    CgiRequest without{.method = "POST", .path = "/echo", .body = "{\"b\":2}", .content_type = "application/json"};
    // Without CONTENT_LENGTH the whole body is still read.
    without.content_length = false;
    EXPECT_EQ(send(without).out, kText + "echo[{\"b\":2}]");
}

// A trailing slash, a query suffix, a shorter or longer number, an empty path and a different
// letter case all miss, so the match is exact and case-sensitive.
TEST_F(RequestRoad, ExactPathMatchOnly) {
    for (const char *p : {"/2058/", "/2058?x", "/205", "/20588", "", "/ECHO"})
        EXPECT_EQ(send({.path = p}).out, "") << p;
    EXPECT_EQ(send({.path = "/2058"}).out, kText + "2058[]");
}

// /err sends the JSON error reply and then the text one; only the first reaches the output.
TEST_F(RequestRoad, OneReplyPerProcess) {
    auto res = send({.path = "/err"});
    EXPECT_EQ(res.out, "Content-type: application/json\r\n\r\n{status:\"CGI ERROR\"}");
}

// /1000 and /1018 answer without a session, but a multipart body sent to them gets no reply at all
// and still exits with code 0.
TEST_F(RequestRoad, MultipartNeverReachesTheExemptLoginRoutes) {
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\n"
                       "data\r\n--XyZ--\r\n";
    for (const char *p : {"/1000", "/1018"}) {
        auto res = send({.method = "POST", .path = p, .body = body, .content_type = "multipart/form-data; boundary=XyZ"});
        EXPECT_EQ(res.out, "") << p;
        EXPECT_EQ(res.exit_code, 0);
    }
}
} // namespace

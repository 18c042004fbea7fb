// webcgi behind the real web server (nginx with fcgiwrap), driven by curl.
#include "fsutil.h"
#include "web_server.h"
#include "webcgi_fixture.h"

#include <unistd.h>

namespace {
// The curl binary that SetUp requires; its path is fixed here.
#define CURL_PROGRAM "/usr/bin/curl"

struct Answer {
    int code = 0;
    std::string body;
};

class BehindTheWebServer : public WebcgiTest {
protected:
    WebServer server;
    std::string cookie;

    // Serves webcgi_uploadroutes under the name webcgi, with NVR_TIME_SCALE 0.001. Every test then
    // starts with a session cookie from login_cookie.
    void SetUp() override {
        ASSERT_EQ(access(CURL_PROGRAM, X_OK), 0) << CURL_PROGRAM " is missing: install the curl package";
        std::string error;
        ASSERT_TRUE(server.start(root.dir(), built_program("tests/upload/webcgi_uploadroutes"), &error,
                                 {{"NVR_TIME_SCALE", "0.001"}}))
            << error;
        cookie = login_cookie();
    }

    // -o writes the body to a file and -w prints only the status code, which atoi reads. -g stops
    // curl from treating braces and brackets as patterns. --request-target sends the path word for
    // word, and the URL gives only the host and port.
    Answer curl(const std::string &path, std::vector<std::string> args) {
        std::string out = root.dir() + "/curl.out";
        unlink(out.c_str());
        args.insert(args.begin(), {"-sS", "-g", "-o", out, "-w", "%{http_code}"});
        // Sent exactly as given: curl would escape the braces of a JSON query.
        args.insert(args.end(), {"--request-target", "/cgi-bin/webcgi" + path, server.url("/")});
        auto res = run_process(CURL_PROGRAM, args, {{"PATH", "/usr/bin:/bin"}}, "", 20000);
        Answer a;
        EXPECT_EQ(res.exit_code, 0) << res.err;
        a.code = atoi(res.out.c_str());
        nvr_read_file(out, a.body);
        return a;
    }
    std::vector<std::string> with_session(std::vector<std::string> args) {
        // The cookie header goes before the caller's arguments, which never depend on their
        // position.
        args.insert(args.begin(), {"-H", "Cookie: " + cookie});
        return args;
    }
    std::string local_file(const std::string &name, const std::string &data) {
        std::string p = root.dir() + "/" + name;
        nvr_write_file_atomic(p, data);
        return p;
    }
};

TEST_F(BehindTheWebServer, GetWithJsonQueryReachesItsRoute) {
    // The %22 escapes are sent as typed, and the reply shows them as quotes: the route receives
    // the query decoded.
    auto a = curl("/2058?{%22chnid%22:3}", with_session({}));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "2058[{\"chnid\":3}]");
}

TEST_F(BehindTheWebServer, JsonPost) {
    auto a = curl("/json", with_session({"-H", "Content-Type: application/json", "--data-binary", "{\"a\":[1,2]}"}));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "{\"a\":[1,2]}");
}

TEST_F(BehindTheWebServer, MultipartUploadLandsUnderTmp) {
    std::string data;
    // The data grows past 300000 bytes from lines ending in "\r\n--", so the body holds
    // boundary-like text that the upload must keep byte for byte.
    for (int i = 0; data.size() < 300000; ++i)
        data += "line " + std::to_string(i) + "\r\n--";
    std::string f = local_file("local.pem", data);
    // The file name carries a Windows path; the route stores the file under /tmp with only its
    // last part, cert.pem.
    auto a = curl("/1008?a=1&param:abc&b=2", with_session({"-F", "file=@" + f + ";filename=D:\\keys\\cert.pem"}));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "upload[/tmp/cert.pem & abc] file(" + std::to_string(data.size()) + ")=" + data);
    EXPECT_EQ(root.read("/tmp/cert.pem"), data);

    a = curl("/1010?x=1", with_session({"-F", "file=@" + f}));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "1010[temp & x=1]");
}

TEST_F(BehindTheWebServer, RefusedRequests) {
    auto a = curl("/2058", {});
    EXPECT_EQ(a.code, 401);
    EXPECT_EQ(a.body, "login required\n");
    // An upload without a session is refused, and no file appears under /tmp.
    a = curl("/1008", {"-F", "file=@" + local_file("x", "evil") + ";filename=a.txt"});
    EXPECT_EQ(a.code, 401);
    EXPECT_FALSE(root.exists("/tmp/a.txt"));

    root.write("/tmp/cgilockfile", "lock");
    // An existing file under the same name in /tmp is refused with 400 and keeps its content.
    a = curl("/1008", with_session({"-F", "file=@" + local_file("y", "evil") + ";filename=cgilockfile"}));
    EXPECT_EQ(a.code, 400);
    EXPECT_EQ(a.body, "file name refused\n");
    EXPECT_EQ(root.read("/tmp/cgilockfile"), "lock");
}
} // namespace

namespace {
// The browser's word on the requesting page's site: a page of another host
// (of this site or another) is refused before any handler runs, GET and POST
// alike, even when it sends neither Origin nor Referer.
TEST_F(BehindTheWebServer, SecFetchSiteTable) {
    struct Case {
        const char *header; // null: not sent
        int code;
    } cases[] = {{"cross-site", 403}, {"same-site", 403}, {"Cross-Site", 403},
                 {"same-origin", 200}, {"none", 200},     {nullptr, 200}};
    for (const Case &c : cases) {
        for (bool post : {false, true}) {
            SCOPED_TRACE(std::string(c.header ? c.header : "(absent)") + (post ? " POST" : " GET"));
            std::vector<std::string> args;
            if (c.header)
                args = {"-H", std::string("Sec-Fetch-Site: ") + c.header};
            if (post)
                args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", "{\"p\":1}"});
            auto a = curl(post ? "/json" : "/2058?{%22g%22:1}", with_session(args));
            EXPECT_EQ(a.code, c.code);
            if (c.code == 403)
                EXPECT_EQ(a.body, "cross-site request refused\n");
            else
                EXPECT_EQ(a.body, post ? "{\"p\":1}" : "2058[{\"g\":1}]");
        }
    }
}
} // namespace

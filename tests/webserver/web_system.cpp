/*
 * Builds a fresh system for each test: the store tools create the store and its first
 * administrator in the test root, coresvc starts, and then the web server starts with the real
 * webcgi and cgi_env. curl sends one request and splits curl's report into status and content
 * type. login takes the session cookie from the reply.
 */
#include "web_system.h"

#include "fsutil.h"
#include "vodaved.h"

#include <unistd.h>

#include <cstdlib>

void WebSystem::SetUp() {
    ASSERT_EQ(access(CURL_PROGRAM, X_OK), 0) << CURL_PROGRAM " is missing: install the curl package";
    EnvMap env{{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}};
    auto r = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, env, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The password comes on standard input ("-"). id 0 is expected because the store is new.
    r = run_process(built_program("webcgi/admin/nvr-store-user"), {"add-admin", "admin", "-"}, env, "secret\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out, "id=0\n");
    ASSERT_TRUE(core.start());
    std::string error;
    ASSERT_TRUE(server.start(root.dir(), built_program("webcgi/webcgi"), &error, cgi_env)) << error;
}

void WebSystem::TearDown() {
    // The store's connections in this process are closed with NVR_ROOT set to the test root.
    ScopedRootEnv env(root.dir());
    vdb_close_all();
}

WebSystem::Answer WebSystem::curl(const std::string &path, const std::optional<std::string> &body,
                                            const std::string &cookie, const std::vector<std::string> &extra) {
    std::string out = curl_out();
    unlink(out.c_str());
    // -w prints "CODE TYPE". atoi reads the code, and the type is everything after the first
    // space, empty when curl saw none.
    std::vector<std::string> args{"-sS", "-o", out, "-w", "%{http_code} %{content_type}"};
    if (!cookie.empty())
        args.insert(args.end(), {"-H", "Cookie: " + cookie});
    if (body)
        args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", *body});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(server.url("/cgi-bin/webcgi" + path));
    auto res = run_process(CURL_PROGRAM, args, {{"PATH", "/usr/bin:/bin"}}, "", 60000);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    Answer a;
    a.status = atoi(res.out.c_str());
    size_t blank = res.out.find(' ');
    a.type = blank == std::string::npos ? "" : res.out.substr(blank + 1);
    nvr_read_file(out, a.body);
    return a;
}

std::string WebSystem::login(const std::string &name, const char *md5, std::string *reply) {
    auto a = curl("/1000", "{\"userName\":\"" + name + "\",\"md5\":\"" + md5 + "\"}", "");
    EXPECT_EQ(a.status, 200) << a.body;
    if (reply)
        *reply = a.body;
    size_t at = a.body.find("\"sessionId\": \"");
    // `"sessionId": "` is 14 characters, so the 32 characters after it form the cookie value.
    return at == std::string::npos ? "" : "sessionId=" + a.body.substr(at + 14, 32);
}

void WebSystem::log_in_admin(std::string &cookie) {
    std::string reply;
    cookie = login("admin", kSecretMd5, &reply);
    ASSERT_FALSE(cookie.empty()) << reply;
}

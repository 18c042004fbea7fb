/*
 * Fills a CGI environment from a CgiRequest over base_env and runs the built webcgi on it, and
 * makes login sessions by calling the session code directly against the fixture's root.
 */
#include "webcgi_fixture.h"

#include "session.h"

EnvMap WebcgiTest::base_env() const {
    return {{"NVR_ROOT", root.dir()},
            {"NVR_TIME_SCALE", "0.01"}, // 40 s waits become 400 ms
            {"PATH", "/usr/bin:/bin"},
            {"GATEWAY_INTERFACE", "CGI/1.1"},
            {"SERVER_PROTOCOL", "HTTP/1.1"},
            {"REMOTE_ADDR", "192.168.1.20"},
            {"HTTP_HOST", "nvr.local"}};
}

ProcessResult WebcgiTest::run(const CgiRequest &req) {
    EnvMap env = base_env();
    env["REQUEST_METHOD"] = req.method;
    env["PATH_INFO"] = req.path;
    if (!req.query.empty())
        env["QUERY_STRING"] = req.query;
    if (!req.content_type.empty())
        env["CONTENT_TYPE"] = req.content_type;
    // CONTENT_LENGTH is the body's real size and never set for GET; req.env is applied last, so it
    // can override any variable above, CONTENT_LENGTH included.
    if (req.content_length && req.method != "GET")
        env["CONTENT_LENGTH"] = std::to_string(req.body.size());
    if (!req.cookie.empty())
        env["HTTP_COOKIE"] = req.cookie;
    for (auto &[k, v] : req.env)
        env[k] = v;
    return run_process(program, {}, env, req.body, req.timeout_ms, req.close_stdin, req.out_limit);
}

std::string WebcgiTest::login_cookie(const std::string &user, int type, unsigned rights) {
    // session_create runs in this process, so NVR_ROOT must point at the fixture's root while it
    // writes.
    ScopedRootEnv scoped(root.dir());
    SessionInfo s;
    s.user = user;
    s.type = type;
    s.rights = rights;
    EXPECT_EQ(session_create(s), 0);
    return "sessionId=" + s.id;
}

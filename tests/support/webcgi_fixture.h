// Runs a built webcgi the way a web server runs a CGI program, in a fresh
// recorder root per fixture.
#pragma once
#include "process.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <string>

struct CgiRequest {
    std::string method = "GET";
    std::string path;
    std::string query;
    std::string body;
    std::string content_type;
    std::string cookie;
    EnvMap env;                 // extra variables (HTTP_ORIGIN, ...)
    bool content_length = true; // set CONTENT_LENGTH to the body's size
    bool close_stdin = true;    // false: keep standard input open, as some servers do
    int timeout_ms = 30000;     // the request is killed after this
    size_t out_limit = 0;       // standard output closed after this many bytes (0: read to the end)
};

class WebcgiTest : public ::testing::Test {
protected:
    TempRoot root;
    std::string program = built_program("webcgi/webcgi");

    ProcessResult run(const CgiRequest &req);
    // A session of a logged-in user, as the login route creates it; returns
    // the cookie text "sessionId=<id>".
    std::string login_cookie(const std::string &user = "admin", int type = 0, unsigned rights = 0xffffffffu);
    EnvMap base_env() const;
};

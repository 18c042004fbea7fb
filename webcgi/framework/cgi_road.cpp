#include "cgi_body.h"
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "session.h"

#include <cstdlib>
#include <sqlite3.h>
#include <cstring>
#include <memory>

namespace {
bool is_session_exempt(const char *path) { return !strcmp(path, "/1000") || !strcmp(path, "/1018"); }

void copy_path(char (&out)[CGI_PATH_SIZE]) { snprintf(out, sizeof out, "%s", cgiPathInfo); }
} // namespace

int cgiDealGet() {
    char path[CGI_PATH_SIZE];
    copy_path(path);
    if (!*path)
        return 0;
    char query[CGI_QUERY_SIZE];
    snprintf(query, sizeof query, "%s", cgiQueryString);
    char body[CGI_QUERY_SIZE];
    strrpl(body, query, "%22", "\"");
    DispatchWebReq(path, body);
    return 0;
}

int cgiDealPost() {
    char path[CGI_PATH_SIZE];
    copy_path(path);
    if (!*path)
        return 0;
    // The routes open without a session take only the small bodies they
    // need: a longer one is refused by its length, before any of it is read,
    // and without a length no more than that is read.
    const bool exempt = is_session_exempt(path);
    if (exempt && cgi_body_announced() > CGI_BODY_LIMIT_NO_SESSION) {
        cgi_status_reply("413 Payload Too Large", "body too large");
        return 0;
    }
    const size_t size = exempt ? size_t(CGI_BODY_LIMIT_NO_SESSION) + 1 : CGI_POST_SIZE;
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(calloc(1, size)), free);
    if (!buf)
        return 0;
    // With CONTENT_LENGTH set, never ask for more than the request holds: a
    // web server may keep standard input open after the body.
    long left = cgiContentLengthSet ? cgiContentLength : -1;
    cgi_body_begin(left);
    if (exempt)
        cgi_body_within(CGI_BODY_NO_SESSION_SECONDS); // a login comes in one packet
    for (int line = 0; line < CGI_POST_MAX_LINES && left != 0; ++line) {
        size_t len = strlen(buf.get());
        size_t room = size - len;
        if (room <= 1)
            break;
        // One line, as fgets reads it, counting every byte taken from the input.
        char *p = buf.get() + len;
        size_t n = 0;
        int c = EOF;
        while (n + 1 < room && left != 0 && (c = cgi_body_getc()) != EOF) {
            p[n++] = char(c);
            if (left > 0)
                --left;
            if (c == '\n')
                break;
        }
        p[n] = '\0';
        if (n == 0 || c == EOF)
            break;
    }
    if (cgi_body_timed_out())
        return 0; // answered: what came of the body is not acted on
    // The input ended before the announced length: a body this road cannot
    // read, answered as one it has no buffer for (no reply, no handler).
    if (cgi_body_cut())
        return 0;
    DispatchWebReq(path, buf.get());
    return 0;
}

int cgi_main_run() {
    // A request opens a store or two for a few statements and ends: the
    // slabs SQLite sets up per connection (lookaside, a first page-cache
    // bulk) would be written through, page by page, at each open.
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    cgi_capture_environment();
    cgiFormEntryFirst = nullptr;

    int status = 0;
    const bool allowed = cgi_request_allowed();
    if (!allowed) {
        // refused: answered by the check, no body read, no handler run
    } else if (cgiEqualNoCase(cgiRequestMethod, "post")) {
        if (cgiEqualNoCase(cgiContentType, "application/x-www-form-urlencoded") ||
            cgiEqualNoCase(cgiContentType, "application/json"))
            cgiDealPost();
        else if (cgiEqualNoCase(cgiContentType, "multipart/form-data") && !is_session_exempt(cgiPathInfo))
            status = cgi_multipart_road();
    } else if (cgiEqualNoCase(cgiRequestMethod, "get")) {
        cgiDealGet();
    }
    cgiReleaseAll();
    // What a refused request or a route open without a session leaves of
    // its body costs this process no longer than a login's body may.
    cgi_body_drain(!allowed || is_session_exempt(cgiPathInfo) ? CGI_BODY_NO_SESSION_SECONDS : 0);
    return status;
}

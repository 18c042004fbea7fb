// Test routes: each answers with what it received, so a test sees exactly
// which handler ran and with which body.
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "session.h"

#include <cstring>
#include <string>

namespace {
int reply(const std::string &tag, const char *body) {
    std::string text = tag + "[" + body + "]";
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text.c_str());
}
int on_echo(const char *body) { return reply("echo", body); }
int on_len(const char *body) { return reply("len", std::to_string(strlen(body)).c_str()); }
int on_login(const char *body) { return reply("login", body); }
int on_link(const char *body) { return reply("link", body); }
int on_2058(const char *body) { return reply("2058", body); }
int on_user(const char *) {
    char user[64] = "";
    get_current_username(user);
    return reply("user", user);
}
int on_json(const char *body) { return cgi_writeback_webserver(CGI_REPLY_JSON, body); }
int on_error(const char *) {
    cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_error_to_webserver(CGI_REPLY_TEXT); // silenced: one reply per process
}

const WebRes test_web_res[] = {
    {"/echo", on_echo}, {"/len", on_len},   {"/1000", on_login}, {"/1018", on_link},
    {"/2058", on_2058}, {"/user", on_user}, {"/json", on_json},  {"/err", on_error},
};
} // namespace

WEBRES_MODULE(test, test_web_res)

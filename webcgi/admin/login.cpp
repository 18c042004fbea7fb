// "/1000" login, "/1018" e-mail-link login and "/1014" logout.
#include "system_module.h"
#include "user_accounts.h"

#include "cgi_env.h"
#include "cgi_log.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "rights.h"
#include "session.h"
#include "vodaved.h"

#include <json-c/json.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int login_type(json_object *body, user &u) {
    char name[256] = "", md5[33] = "";
    bool have = json_get_text(body, "userName", name, sizeof name);
    have = json_get_text(body, "md5", md5, sizeof md5) && have;
    memset(&u, 0, sizeof u);
    u.id = -1;
    // A pair (address, name) guessing passwords is answered as a wrong
    // digest, unchecked, for a while; a login refused so is a failure too,
    // so the wait grows while the guessing goes on.
    if (login_throttled(cgiRemoteAddr, name)) {
        // refused either way; a failure the store could not count only
        // leaves the wait where it stands
        (void)login_failed(cgiRemoteAddr, name);
        return -1;
    }
    read_user_by_name(KXDB_PATH, &u, name);
    bool exists = u.id >= 0 && u.enable != 0;
    int type = (!have || !exists || !login_digest_equal(u.password, md5)) ? -1 : u.type;
    if (exists && u.type == 3)
        type = -2;
    // Counted here only when refused; a success is counted once its session
    // is made (login_counted). Neither write decides the login: an
    // uncounted failure is refused all the same.
    if (type < 0)
        (void)login_failed(cgiRemoteAddr, name);
    return type;
}

// The end of a login the first read let through, by the session store's
// answer: made (the pair's counter cleared; one left only expires on its
// own), refused because the account no longer matches (a failure, as a
// wrong digest), or the store stayed busy past its time-out: no verdict on
// the password, so no failure counted; the debug log says why.
void login_counted(int made, const std::string &name) {
    if (made == 0)
        (void)login_succeeded(cgiRemoteAddr, name.c_str());
    else if (made > 0)
        (void)login_failed(cgiRemoteAddr, name.c_str());
    else
        CGI_LOG("login refused: the session store stayed busy past its time-out (not counted as a failed login)");
}

void add_login_keys(json_object *reply, const user &u, const char *session_id) {
    json_add_field(reply, "userName", u.name);
    add_user_rights_json(reply, u, "remotePermisson");
    json_add_text(reply, "sessionId", session_id);
}

bool host_char(char c) {
    return isalnum((unsigned char)c) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
}
} // namespace

bool login_digest_equal(const char *stored, const char *given) {
    if (!stored || !given)
        return false;
    size_t ls = strnlen(stored, USER_PASSWORD_SIZE), lg = strnlen(given, USER_DIGEST_LEN + 1);
    unsigned diff = unsigned(ls ^ lg);
    // Walk the whole field whatever the texts hold.
    for (size_t i = 0; i < USER_PASSWORD_SIZE; ++i) {
        unsigned a = i < ls ? (unsigned char)stored[i] : 0u;
        unsigned b = i < lg ? (unsigned char)given[i] : 0u;
        a |= (a - 'A' < 26u) ? 0x20u : 0u;
        b |= (b - 'A' < 26u) ? 0x20u : 0u;
        diff |= a ^ b;
    }
    return diff == 0;
}

int config_ssl_params() {
    for (const char *dir : {"/mnt/nand/ssl", "/mnt/nand/ssl/tmp"}) {
        std::string path = nvr_path(dir);
        if (access(path.c_str(), F_OK) != 0)
            mkdir(path.c_str(), 0755);
    }
    return 0;
}

int on_user_login(const char *body) {
    json_ptr req = json_parse_body(body);
    if (!req)
        return -1;
    config_ssl_params();
    user u;
    int type = login_type(req.get(), u);

    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "type", type);
    int failover = get_param_int(KXDB_PATH, "failover_mode", 0);
    int same = get_param_int(KXDB_PATH, "same_channel_exist", 0);
    char hardware[32], software[256], model[256];
    get_param_value(KXDB_PATH, "hardware_version", hardware, sizeof hardware, "V1.1");
    if (type >= 0) {
        // The account is read again under the session store's write lock:
        // a change of it that races this login is either seen here or ends
        // the session made here (see the lock order in session.h).
        const std::string name = field_string(u.name);
        char md5[33] = "";
        json_get_text(req.get(), "md5", md5, sizeof md5);
        SessionInfo s;
        const int made = session_create_checked(s, [&](SessionInfo &info) {
            user now;
            memset(&now, 0, sizeof now);
            now.id = -1;
            read_user_by_name(KXDB_PATH, &now, name.c_str());
            if (now.id < 0 || !now.enable || now.type == 3 || field_string(now.name) != name ||
                !login_digest_equal(now.password, md5))
                return false;
            u = now;
            info.user = name;
            info.type = now.type;
            info.rights = user_remote_right_bits(now);
            return true;
        });
        login_counted(made, name);
        if (made != 0) {
            // no session, no login: the browser would be let in by a dead id
            reply.reset(json_object_new_object());
            json_add_int(reply.get(), "type", -1);
        } else {
            // the type the session carries: the account as the second read found it
            json_add_int(reply.get(), "type", u.type);
            add_login_keys(reply.get(), u, s.id.c_str());
            json_add_int(reply.get(), "failoverMode", failover);
            json_add_int(reply.get(), "sameChannel", same == 2 ? 1 : 0);
            json_add_text(reply.get(), "hardwareVersion", hardware);
            get_param_value(KXDB_PATH, "software_version", software, sizeof software, "7x.7.0.9");
            json_add_text(reply.get(), "softwareVersion", software);
            get_param_value(KXDB_PATH, "model", model, sizeof model, "");
            json_add_text(reply.get(), "model", model);
            system_send_log(201, 900, field_string(u.name).c_str());
        }
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, json_object_to_json_string(reply.get()));
}

void login_cookie_domain(const char *host, char out[50]) {
    size_t n = 0;
    for (const char *p = host ? host : ""; *p && n < 49; ++p)
        if (host_char(*p))
            out[n++] = *p;
    out[n] = '\0';
    if (char *colon = strchr(out, ':'))
        *colon = '\0';
}

int on_user_login_from_mail(const char *body) {
    if (!body)
        return -1;
    char payload[256] = {};
    snprintf(payload, sizeof payload, "%s", body);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_LOGIN_FROM_MAIL, sizeof payload, payload, 0);
    if (g_callback_done.load() == 0)
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_stop_ipc();
    return 0;
}

int on_user_login_from_mail_cb(int count, const void *data) {
    int32_t result = 1;
    if (count >= 1 && data)
        memcpy(&result, data, sizeof result);
    SessionInfo s;
    if (result == 0) {
        s.user = "temp";
        s.type = SESSION_TYPE_TEMP;
        if (session_create(s) != 0)
            result = -1;
    }
    if (result != 0) {
        cgiHeaderLocation("../../html/home.html");
    } else {
        char domain[50];
        login_cookie_domain(cgiServerAddr, domain);
        const char *cookies[][2] = {{"userName", "temp"},
                                    {"userType", "2"},
                                    {"permission", "0"},
                                    {"sessionId", s.id.c_str()},
                                    {"language", "en-US"}};
        for (const auto &c : cookies)
            cgiHeaderCookieSetString(c[0], c[1], 600, "/", domain);
        cgiHeaderLocation("../../html/index.html");
    }
    cgi_reply_end();
    g_callback_done.store(1);
    return 0;
}

int on_user_logout(const char *) {
    // A session whose row stays would go on working with its cookie: that
    // logout has not happened, and is neither logged nor answered "OK".
    if (const SessionInfo *s = cgi_acting_session(); s && session_end(s->id.c_str()) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    system_send_log(202, 900);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

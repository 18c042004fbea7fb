// The system module: login, accounts, logout (route table in
// system_module.cpp) and its reply dispatcher.
#pragma once
#include "cgi_ipc.h"

#define REQUEST_UPGRADE_SYSTEM 1713
#define REQUEST_LOGIN_FROM_MAIL 3504
#define REQUEST_UPDATE_USER 3505

#define KXDB_PATH "/mnt/nand/app/kxdb.db"

// The session limits as the settings store holds them (the program's
// session_param_reader).
int system_session_param(const char *key, int def);

void on_system_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

int on_user_login(const char *body);
int on_user_login_from_mail(const char *body);
int on_user_login_from_mail_cb(int count, const void *data);
int on_user_logout(const char *body);
int on_get_user_list(const char *body);
int on_add_new_user(const char *body);
int on_set_user_info(const char *body);
int on_del_user_info(const char *body);
int on_cgi_set_user_info(const char *body);

int config_ssl_params();
// The cookie domain of an e-mail-link login: the host-name characters of
// `host` up to its first ':', at most 49 characters.
void login_cookie_domain(const char *host, char out[50]);
// Digests match ignoring letter case, in time independent of where they differ.
bool login_digest_equal(const char *stored, const char *given);

// Sends a log entry 4/sub_type/parameter (channel none) without waiting;
// `user` replaces the acting user when given.
void system_send_log(int sub_type, int parameter, const char *user = nullptr);

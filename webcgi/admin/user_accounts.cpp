// "/6070" list, "/6071" add, "/6072" edit, "/6073" delete, "/6077" notify.
#include "system_module.h"
#include "system_store.h"
#include "user_accounts.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "log_record.h"
#include "request_programs.h"
#include "session.h"
#include "utf8_text.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <optional>

void add_user_rights_json(json_object *o, const user &u, const char *remote_permission_key) {
    json_add_int(o, "permission", u.permission);
    for (int i = 0; i < USER_RIGHT_COUNT; ++i)
        json_add_int(o, user_local_right_keys[i], u.local_rights[i]);
    json_add_field(o, "localliveview", u.localliveview);
    json_add_field(o, "localplayback", u.localplayback);
    json_add_int(o, remote_permission_key, u.remotePermission);
    for (int i = 0; i < USER_RIGHT_COUNT; ++i)
        json_add_int(o, user_remote_right_keys[i], u.remote_rights[i]);
    json_add_field(o, "remoteliveview", u.remoteliveview);
    json_add_field(o, "remoteplayback", u.remoteplayback);
}

namespace {
// A text the handler reads whether or not the body has it.
void text_or_empty(json_object *o, const char *key, char *out, size_t size, size_t max_chars) {
    char buf[256] = "";
    json_get_text(o, key, buf, sizeof buf);
    snprintf(out, size, "%.*s", int(max_chars), buf);
}

bool has_nonempty(json_object *o, const char *key) {
    char buf[8] = "";
    return json_get_text(o, key, buf, sizeof buf) && buf[0];
}

bool permission_ok(json_object *o, const char *key) {
    int32_t v;
    return json_get_int(o, key, v) && v >= -1;
}

bool type_ok(json_object *o) {
    int32_t t;
    return json_get_int(o, "type", t) && t >= 0 && t <= 3;
}


void notify_users_changed(const int32_t *id) {
    cgi_start_ipc(on_system_ipc_callback, REQUEST_UPDATE_USER, id ? int(sizeof *id) : 0, id, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

// "name" cut for the clash test; the account it names, or id -1.
int32_t same_name_id(json_object *o) {
    char name[USER_NAME_MATCH_LEN + 1] = "";
    json_get_text(o, "name", name, sizeof name);
    user found;
    memset(&found, 0, sizeof found);
    found.id = -1;
    read_user_by_name(KXDB_PATH, &found, name);
    return found.id;
}

void set_rights(json_object *o, user &u) {
    for (int i = 0; i < USER_RIGHT_COUNT; ++i) {
        json_get_int(o, user_local_right_keys[i], u.local_rights[i]);
        json_get_int(o, user_remote_right_keys[i], u.remote_rights[i]);
    }
}

int check_new_user_info(json_object *o) {
    if (!type_ok(o) || !permission_ok(o, "permission") || !permission_ok(o, "remotePermission"))
        return -1;
    // an account without a name or a password could never be told apart or be safe
    if (!has_nonempty(o, "name") || !has_nonempty(o, "password"))
        return -1;
    return 0;
}

int check_del_user_info(json_object *o) {
    int32_t id;
    if (!json_get_int(o, "id", id) || id < 0 || id >= USER_MAX_COUNT || !type_ok(o))
        return -1;
    return 0;
}
} // namespace

int on_get_user_list(const char *) {
    std::unique_ptr<user[]> records(new (std::nothrow) user[USER_MAX_COUNT]());
    if (!records)
        return -1;
    int n = 0;
    if (read_users(KXDB_PATH, records.get(), &n) != 0)
        n = 0;
    json_ptr list(json_object_new_array());
    for (int i = 0; i < n; ++i) {
        const user &u = records[i];
        if (!u.enable)
            continue;
        json_object *o = json_object_new_object();
        json_add_int(o, "id", u.id);
        json_add_int(o, "enable", u.enable);
        json_add_field(o, "name", u.name);
        json_add_int(o, "type", u.type);
        add_user_rights_json(o, u, "remotePermission");
        json_object_array_add(list.get(), o);
    }
    return cgi_writeback_webserver(CGI_REPLY_JSON, json_object_to_json_string(list.get()));
}

int on_add_new_user(const char *body) {
    if (!body)
        return -1;
    int count = 0;
    read_user_count(KXDB_PATH, &count);
    if (count >= USER_MAX_COUNT)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "FAILED_FULL");
    json_ptr req = json_parse_body(body);
    if (!req || check_new_user_info(req.get()) != 0)
        return -1;
    if (same_name_id(req.get()) != -1)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "SAMEUSER");

    json_object *o = req.get();
    user u;
    memset(&u, 0, sizeof u);
    u.enable = 1;
    text_or_empty(o, "name", u.name, sizeof u.name, USER_NAME_SIZE - 1);
    text_or_empty(o, "password", u.password, sizeof u.password, USER_DIGEST_LEN);
    json_get_int(o, "type", u.type);
    json_get_int(o, "permission", u.permission);
    json_get_int(o, "remotePermission", u.remotePermission);
    text_or_empty(o, "localliveview", u.localliveview, sizeof u.localliveview, 64);
    text_or_empty(o, "localplayback", u.localplayback, sizeof u.localplayback, 64);
    text_or_empty(o, "remoteliveview", u.remoteliveview, sizeof u.remoteliveview, 64);
    text_or_empty(o, "remoteplayback", u.remoteplayback, sizeof u.remoteplayback, 64);
    u.localliveview_mask = user_chn_mask(u.localliveview);
    u.localplayback_mask = user_chn_mask(u.localplayback);
    u.remoteliveview_mask = user_chn_mask(u.remoteliveview);
    u.remoteplayback_mask = user_chn_mask(u.remoteplayback);
    set_rights(o, u);
    snprintf(u.added_mark, sizeof u.added_mark, "0");

    switch (add_user(KXDB_PATH, &u)) {
    case 0:
        break;
    case USER_ADD_FULL:
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "FAILED_FULL");
    case USER_ADD_SAME_NAME:
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "SAMEUSER");
    default:
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    char reply[32];
    snprintf(reply, sizeof reply, "id=%d", u.id);
    notify_users_changed(nullptr);
    system_send_log(204, 921);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, reply);
}

namespace {
constexpr int kSameUser = 1;     // an edit abandoned: another account has the name
constexpr int kSessionsLive = 2; // an edit abandoned: the account's sessions could not be ended

// The body's changes of an enabled account; the name clash is checked
// inside the edit, against the accounts as they are stored then.
int change_user(json_object *o, int32_t id, user &u) {
    if (!u.enable)
        return -1;
    if (json_object_object_get_ex(o, "name", nullptr)) {
        int32_t other = same_name_id(o);
        if (other != -1 && other != id)
            return kSameUser;
        char name[USER_NAME_MATCH_LEN + 1] = "";
        json_get_text(o, "name", name, sizeof name);
        nvr_copy_text(u.name, sizeof u.name, name);
    }
    char password[USER_DIGEST_LEN + 1];
    // an empty digest keeps the stored one: the password is never cleared by omission
    if (json_get_text(o, "password", password, sizeof password) && password[0])
        nvr_copy_text(u.password, sizeof u.password, password);
    json_get_int(o, "type", u.type);
    json_get_text(o, "localliveview", u.localliveview, sizeof u.localliveview);
    json_get_text(o, "localplayback", u.localplayback, sizeof u.localplayback);
    json_get_text(o, "remoteliveview", u.remoteliveview, sizeof u.remoteliveview);
    json_get_text(o, "remoteplayback", u.remoteplayback, sizeof u.remoteplayback);
    set_rights(o, u);
    return 0;
}

// What a session of the account carries or was opened with: a change of
// any of these ends the account's sessions.
bool identity_changed(const user &before, const user &after) {
    return field_text(before.name) != field_text(after.name) ||
           field_text(before.password) != field_text(after.password) || before.type != after.type ||
           memcmp(before.remote_rights, after.remote_rights, sizeof after.remote_rights) != 0;
}

// Inside the account's edit, before its row is written, in the session
// transaction held since before the edit began (a login meanwhile either
// waits and reads the changed account, or made its session before and
// loses it here): a session store that refuses abandons the edit, so a
// change is never stored while a session opened with the account's old
// name, password, type or rights lives on; the sessions end for good only
// once the change is stored.
int end_sessions_of(SessionEnding &ending, const user &before) {
    return ending.end_user(field_string(before.name).c_str()) == 0 ? 0 : kSessionsLive;
}

// The change and the end of its sessions are one decision however the
// request ends: from the session store's hold until both commits are done
// (or the change abandoned) and the core service is told of a stored
// change, a termination signal waits. The wait is bounded: the settings
// store's write by its busy time-out (10 s at most), the session store's
// commit by the lock the hold has, and the messages to the core service by
// the channel's wait for a connection (about 2 s, scaled), as a request
// whose end is noted makes one try of each (cgi_start_ipc). So an ended
// change still tells the core service before it ends, as the configuration
// import sends its log entry. A signal before the hold ends the request at
// once, with nothing changed.
class EndedTogether {
public:
    // false when the session store refused, or the deferral could not be
    // set up: the change must then be abandoned.
    bool held(SessionEnding &ending) {
        if (ending.hold() != 0)
            return false;
        deferred_.emplace();
        return deferred_->ok();
    }

private:
    std::optional<RequestEndDeferred> deferred_;
};
} // namespace

int on_set_user_info(const char *body) {
    json_ptr req = json_parse_body(body);
    if (!req)
        return -1;
    json_object *o = req.get();
    int32_t id = -1;
    if (!json_get_int(o, "id", id) || id < 0 || id >= USER_MAX_COUNT)
        return -1;
    int32_t type = 0;
    if (json_object_object_get_ex(o, "type", nullptr) && (!json_get_int(o, "type", type) || type < 0 || type > 3))
        return -1;
    int rc = 0;
    bool ended = false;
    {
        SessionEnding ending;
        EndedTogether together;
        if (!together.held(ending))
            return -1;
        rc = edit_user(KXDB_PATH, id, [&](user &u) {
            const user before = u;
            if (int r = change_user(o, id, u); r != 0)
                return r;
            return identity_changed(before, u) ? end_sessions_of(ending, before) : 0;
        });
        // The store holds the change whatever follows, and the core service
        // is told, inside the window; a commit that fails now (the session
        // store's file lost, not a lock: the transaction holds it) is no "OK".
        ended = rc == 0 && ending.commit() == 0;
        if (rc == 0)
            notify_users_changed(&id);
    }
    if (rc == kSameUser)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "SAMEUSER");
    if (rc != 0)
        return -1;
    return ended ? cgi_writeback_webserver(CGI_REPLY_TEXT, "OK") : -1;
}

int on_del_user_info(const char *body) {
    json_ptr req = json_parse_body(body);
    if (!req || check_del_user_info(req.get()) != 0)
        return -1;
    int32_t id = -1;
    json_get_int(req.get(), "id", id);
    // The account's name is taken in the same transaction that clears it.
    // A failed write keeps the account and its sessions, and says so.
    bool ended = false;
    {
        SessionEnding ending;
        EndedTogether together;
        if (!together.held(ending) || edit_user(KXDB_PATH, id, [&](user &u) {
                const user old = u;
                u = user{};
                u.id = id;
                return old.enable && old.name[0] ? end_sessions_of(ending, old) : 0;
            }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        ended = ending.commit() == 0; // as in the edit
        // Told inside the window, as the edit's change, and so is the log.
        notify_users_changed(&id);
        system_send_log(204, 922);
    }
    return ended ? cgi_writeback_webserver(CGI_REPLY_TEXT, "OK") : cgi_error_to_webserver(CGI_REPLY_TEXT);
}

int on_cgi_set_user_info(const char *) {
    notify_users_changed(nullptr);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

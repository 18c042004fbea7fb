// Sessions of logged-in users, kept between the per-request processes in a
// small SQLite file on tmpfs (never on flash).
#pragma once
#include "cgi_file.h"

#include <cstdint>
#include <functional>
#include <string>

#define SESSION_DIR CGI_RUN_DIR "/websession"
#define SESSION_DB SESSION_DIR "/session.db"
#define SESSION_ID_LEN 32
#define SESSION_IDLE_DEFAULT 1800       // 30 minutes without a request
#define SESSION_LIFETIME_DEFAULT 43200  // 12 hours in all
#define SESSION_TEMP_LIFETIME 600       // the e-mail-link viewer's, as long as its cookie
#define SESSION_EXPIRE_EVERY 5          // seconds between two passes removing expired rows

struct SessionInfo {
    std::string id;
    std::string user;
    int32_t type = 0;      // account type of the user
    uint32_t rights = 0;   // right flags of the account (one bit per group)
    int64_t created = 0;   // seconds since 1970
    int64_t last_used = 0;
};

// 32 decimal digits from getrandom, drawn without modulo bias.
int session_new_id(char out[SESSION_ID_LEN + 1]);
// The login routes' name for it: `text` has room for 100 bytes.
int get_session_id(char *text);

// The writes below wait for another connection's write at most the store's
// busy time-out (5 s, times NVR_TIME_SCALE, at least 1 s); -1 when it is
// still held then.

// Lock order. A request that holds the session store's write lock and the
// settings store's takes the session store's first: a login reads the
// account under the session store's write transaction, and every change
// whose stored result ends sessions (an account's edit or delete, the
// configuration import) begins its session ending before its write of the
// settings store and commits it after the settings store's commit. So a
// login either reads the account as the change left it (it waited for the
// change's session transaction) or made its session before the change
// ended the account's sessions (the change waited for the login's), and no
// two requests wait for each other's store. A read of the settings store
// waits for no writer.

// Creates a session for info.user; the new id is stored in info.id.
// 0 or -1.
[[nodiscard]] int session_create(SessionInfo &info);
// The same for an account as it stands when the session is written:
// `check` runs inside the session store's write transaction, reads the
// account and fills in info (user, type, rights); false makes no session.
// 0, 1 when check refused, -1 when the store failed.
[[nodiscard]] int session_create_checked(SessionInfo &info, const std::function<bool(SessionInfo &)> &check);

// 1 when the id names a live session (it is then refreshed and copied to
// *out), 0 otherwise. Expired sessions are removed on the way.
int session_lookup(const char *id, SessionInfo *out);

// 0 once the session's row is gone (also when there was none), else -1.
[[nodiscard]] int session_end(const char *id);
// 0 once no session of the account is left, else -1.
[[nodiscard]] int session_end_user(const char *user);

struct sqlite3;
// Ends sessions as one decision with a change of the accounts in the
// settings store: end_user() or end_others() removes them in a transaction
// of the session store, which holds the store's write lock (no session is
// made or ended meanwhile) until commit() makes it final once the change
// is stored; an object that ends without commit() leaves every session as
// it was. A request's end in between would roll the sessions' part back
// while the change stands: the caller holds its end signals back
// (RequestEndDeferred) from hold() until both commits are done.
class SessionEnding {
public:
    SessionEnding() = default;
    ~SessionEnding();
    SessionEnding(const SessionEnding &) = delete;
    SessionEnding &operator=(const SessionEnding &) = delete;
    // Takes the session store's write lock for the change before it writes
    // the settings store (see the lock order above); end_user() or
    // end_others() then removes the sessions in the same transaction.
    // 0, or -1 when the store refused (held past its busy time-out): the
    // change must then be abandoned.
    [[nodiscard]] int hold();
    // 0, or -1 when the store refused: the change must then be abandoned.
    // One of them, once per object.
    [[nodiscard]] int end_user(const char *user);
    [[nodiscard]] int end_others(const char *keep_id); // every session but keep_id (all when null)
    // 0 when the sessions are gone, or when there were none to end.
    [[nodiscard]] int commit();

private:
    int begin(const char *sql, const char *arg);
    sqlite3 *db_ = nullptr;
    bool ended_ = false;
};
// Ends every session but `keep_id` (all of them when it is null). 0 or -1.
[[nodiscard]] int session_end_others(const char *keep_id);

// Idle and absolute limits in seconds; the defaults above unless set.
void session_set_limits(int64_t idle_seconds, int64_t lifetime_seconds);

// Store keys of the limits, in seconds.
#define SESSION_IDLE_KEY "session_idle_timeout"
#define SESSION_LIFETIME_KEY "session_lifetime"
// The settings-store reader of integer keys, given by the module that owns
// the store; the request check applies the two keys through it.
typedef int (*session_param_reader)(const char *key, int default_value);
void session_set_param_reader(session_param_reader reader);
// The program's reader (webcgi/program_routes.cpp), used when none was set.
extern const session_param_reader webcgi_session_param_reader __attribute__((weak));

// The request's acting user, set by cgi_check_session.
const SessionInfo *cgi_acting_session();
int get_current_username(char *out);

// Reads `name` from the cookie text ("a=1; b=2") into out. 0 or -1.
int cgi_cookie_value(const char *cookies, const char *name, char *out, size_t room);

int cgi_check_session();

// Origin, session and right checks before any body is read. false when
// refused (the refusal has been answered: 401 without a session, 403 for a
// route the session's rights do not open).
bool cgi_request_allowed();

// The host[:port] part of an Origin or Referer value; "" when there is none.
std::string cgi_url_authority(const char *url);

// Password guessing: failed logins are counted per (remote address, user
// name) pair. From the LOGIN_FAIL_LIMIT-th failure within LOGIN_FAIL_WINDOW
// seconds the pair is refused unchecked for LOGIN_THROTTLE_FIRST seconds
// after its last failure, doubling with each further failure up to
// LOGIN_THROTTLE_MAX; a success clears the pair. Other addresses are not
// affected. A counter expires a window after its first failure, or once
// refused, a window after its refusal ends.
#define LOGIN_FAIL_LIMIT 5
#define LOGIN_FAIL_WINDOW 300
#define LOGIN_THROTTLE_FIRST 30
#define LOGIN_THROTTLE_MAX 900
// 1 when a login of the pair is to be refused without checking it, else 0
// (also when the store cannot be read).
int login_throttled(const char *addr, const char *user);
// 0 or -1.
[[nodiscard]] int login_failed(const char *addr, const char *user);
[[nodiscard]] int login_succeeded(const char *addr, const char *user);

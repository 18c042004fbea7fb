/* The floor of a request with a session: only the work the session check
   itself must do, in C, linked static as webcgi is. It reads the two limits
   from the settings store, finds the session row by its cookie, rewrites its
   last use once that is a few seconds old, and answers a short reply, with
   webcgi's SQL and the session store's connection settings. No route table,
   no rights, no reply writers: what webcgi costs beyond this is its own. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define ID_LEN 32
#define REFRESH_SECONDS 5
#define TEMP_LIFETIME 600
#define TYPE_TEMP (-1)

static void root_path(char *out, size_t room, const char *abs) {
    const char *root = getenv("NVR_ROOT");
    snprintf(out, room, "%s%s", root ? root : "", abs);
}

static long long param_int(sqlite3_stmt *st, const char *key, long long def) {
    long long v = def;
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
        const char *text = (const char *)sqlite3_column_text(st, 0);
        char *end = NULL;
        long long n = text ? strtoll(text, &end, 10) : 0;
        if (text && end != text && n > 0)
            v = n;
    }
    sqlite3_reset(st);
    return v;
}

/* 1 with the session's id (32 digits) in `id`, else 0. */
static int cookie_id(char id[ID_LEN + 1]) {
    const char *c = getenv("HTTP_COOKIE");
    const char *p = c ? strstr(c, "sessionId=") : NULL;
    if (!p)
        return 0;
    p += strlen("sessionId=");
    size_t n = strspn(p, "0123456789");
    if (n != ID_LEN)
        return 0;
    memcpy(id, p, ID_LEN);
    id[ID_LEN] = '\0';
    return 1;
}

static int session_found(const char *id, long long idle, long long lifetime) {
    char path[4096];
    root_path(path, sizeof path, "/var/run/webcgi/websession/session.db");
    sqlite3 *db = NULL;
    int found = 0;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, NULL) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, NULL);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", NULL, NULL, NULL);
    sqlite3_stmt *st = NULL;
    long long t = (long long)time(NULL), last_used = 0;
    if (sqlite3_prepare_v2(db,
                           "SELECT user, type, rights, created, last_used FROM session"
                           " WHERE id = ?1 AND last_used >= ?2 AND created >= ?3 AND (type <> ?5 OR created >= ?4)",
                           -1, &st, NULL) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, id, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, t - idle);
        sqlite3_bind_int64(st, 3, t - lifetime);
        sqlite3_bind_int64(st, 4, t - TEMP_LIFETIME);
        sqlite3_bind_int(st, 5, TYPE_TEMP);
        if (sqlite3_step(st) == SQLITE_ROW) {
            found = 1;
            last_used = sqlite3_column_int64(st, 4);
        }
    }
    sqlite3_finalize(st);
    if (found && last_used < t - REFRESH_SECONDS &&
        sqlite3_prepare_v2(db, "UPDATE session SET last_used = ?2 WHERE id = ?1 AND last_used < ?2", -1, &st, NULL) ==
            SQLITE_OK) {
        sqlite3_bind_text(st, 1, id, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, t);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return found;
}

int main(void) {
    long long idle = 1800, lifetime = 43200;
    char path[4096];
    root_path(path, sizeof path, "/mnt/nand/app/kxdb.db");
    sqlite3 *kx = NULL;
    if (sqlite3_open_v2(path, &kx, SQLITE_OPEN_READWRITE, NULL) == SQLITE_OK) {
        sqlite3_busy_timeout(kx, 5000);
        sqlite3_stmt *st = NULL;
        if (sqlite3_prepare_v2(kx, "SELECT value FROM params WHERE name = ?1", -1, &st, NULL) == SQLITE_OK) {
            idle = param_int(st, "session_idle_timeout", idle);
            lifetime = param_int(st, "session_lifetime", lifetime);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(kx);
    char id[ID_LEN + 1];
    if (cookie_id(id) && session_found(id, idle, lifetime))
        fputs("Content-type: text/plain\r\n\r\nOK", stdout);
    else
        fputs("Status: 401 Unauthorized\r\nContent-type: text/plain\r\n\r\nlogin required", stdout);
    return 0;
}

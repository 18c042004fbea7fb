/*
 * Keeps named text settings in the params table. lookup tells a found value from an absent name
 * and from an error, and the getters turn the last two into the caller's default. Setters only
 * change a name already stored, and add_param_value only inserts a new one; integers go in as
 * decimal text. Exception names fall back to defaults compiled from param_defaults.def.
 */
#include "vodaved.h"
#include "vodaved_db.h"

#include "utf8_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

using vdb::Conn;
using vdb::Stmt;

namespace {

// 1 with the value, 0 when absent, -1 on error.
int lookup(const char *database, const char *key, std::string &out) {
    if (!key)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    Stmt st(c, "SELECT value FROM params WHERE name = ?1");
    if (!st)
        return -1;
    st.text(1, key);
    int rc = st.step();
    if (rc == SQLITE_ROW) {
        const unsigned char *v = sqlite3_column_text(st.get(), 0);
        out.assign(v ? reinterpret_cast<const char *>(v) : "");
        return 1;
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

// Runs `sql` with (key, value): 0 when it changed a row, `unchanged` when
// it changed none, -1 for bad arguments or a failed write.
int change_param(const char *database, const char *sql, const char *key, const char *value, int unchanged) {
    if (!key || !value)
        return -1;
    Conn c;
    if (!vdb::acquire(database, c))
        return -1;
    Stmt st(c, sql);
    if (!st)
        return -1;
    st.text(1, key);
    st.text(2, value);
    if (st.step() != SQLITE_DONE)
        return -1;
    // sqlite3_changes counts matched rows. For the UPDATE, unchanged therefore means the name is
    // absent; for INSERT OR IGNORE it means the name already exists.
    return sqlite3_changes(c.db) > 0 ? 0 : unchanged;
}

int update(const char *database, const char *key, const char *value) {
    // Returns 1, not an error, when the name is not stored yet, and inserts nothing.
    return change_param(database, "UPDATE params SET value = ?2 WHERE name = ?1", key, value, 1);
}

void copy_cut(char *buffer, int size, const char *text) { nvr_copy_text(buffer, size_t(size), text); }

} // namespace

int get_param_int(const char *database, const char *key, int def) {
    std::string v;
    if (lookup(database, key, v) != 1)
        return def;
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // strtol accepts leading digits, so "42abc" reads as 42. Text with no digits, or a value out
    // of int range, gives def.
    if (end == v.c_str() || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return def;
    return int(n);
}

int get_param_value(const char *database, const char *key, char *buffer, int size, const char *def) {
    if (!buffer || size <= 0)
        return -1;
    std::string v;
    int r = lookup(database, key, v);
    if (r == 1) {
        copy_cut(buffer, size, v.c_str());
        return 0;
    }
    copy_cut(buffer, size, def);
    // Returns 0 when the name is stored, 1 when it is absent and -1 on error; in the last two
    // cases buffer holds def.
    return r == 0 ? 1 : -1;
}

int set_param_int(const char *database, const char *key, int value) {
    return update(database, key, std::to_string(value).c_str());
}

int set_param_value(const char *database, const char *key, const char *value) { return update(database, key, value); }

int check_param_key(const char *database, const char *key) {
    std::string v;
    return lookup(database, key, v) == 1 ? 0 : 1;
}

int add_param_value(const char *database, const char *key, const char *value) {
    // An existing name is left as it is and reported as -1.
    return change_param(database, "INSERT OR IGNORE INTO params(name, value) VALUES(?1, ?2)", key, value, -1);
}

uint64_t get_channel_mask(const char *text) {
    uint64_t mask = 0;
    // Character i sets bit i, for the first 64 characters at most: "1011" sets bits 0, 2 and 3, a
    // mask of 13.
    for (int i = 0; text && i < 64 && text[i]; i++)
        if (text[i] == '1')
            mask |= uint64_t(1) << i;
    return mask;
}

namespace {
// The text defaults of a fresh store (param_defaults.def).
struct text_default {
    const char *database;
    const char *key;
    const char *value;
};
// Integer entries expand to nothing, so only text defaults enter the table.
const text_default kTextDefaults[] = {
#define STORE_PARAM_INT(db, key, v)
#define STORE_PARAM_TEXT(db, key, v) {db, key, v},
#include "param_defaults.def"
#undef STORE_PARAM_INT
#undef STORE_PARAM_TEXT
};
const char *default_text(const char *database, const char *key) {
    for (const text_default &d : kTextDefaults)
        if (std::string(d.database) == database && std::string(d.key) == key)
            return d.value;
    return "";
}
} // namespace

int get_exception_name(int kind, char *buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    // buffer is cleared before the range check, so a kind out of range leaves it empty.
    if (kind < 0 || kind >= EXCEPTION_NAME_KINDS)
        return -1;
    // Kind 3, for instance, reads exception_name_3. An absent setting yields its compiled default,
    // so only a store error returns -1.
    const std::string key = "exception_name_" + std::to_string(kind);
    return get_param_value(VODAVED_DB, key.c_str(), buffer, size, default_text(VODAVED_DB, key.c_str())) < 0 ? -1
                                                                                                            : 0;
}

// End-to-end fixture of the camera and video modules: the real webcgi, a
// running coresvc and direct access to the test root's settings store.
#pragma once
#include "reply_heads.h"
#include "coresvc_fixture.h"
#include "store_records.h"

#include <cstring>
#include <string>

// Replies are compared with this byte for byte, including the unquoted key status.
inline const std::string kJsonError = kJson + "{status:\"CGI ERROR\"}";
inline const std::string kTextError = kText + "CGI ERROR";

class ModuleTest : public WebcgiCoreTest {
protected:
    std::string cookie;
    // Logs in once per test so every post carries an admin session cookie.
    void SetUp() override { cookie = login_cookie("admin"); }
    void TearDown() override { vdb_close_all(); }

    ProcessResult post(const std::string &path, const std::string &body, const EnvMap &env = {}) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie, .env = env});
    }

    // Runs `f` against the test root's store (NVR_ROOT set for this process).
    template <class F> auto in_store(F f) {
        // Close is declared after scoped, so its destructor runs first. The store handles are
        // therefore closed while NVR_ROOT still points at the test root, even when f throws.
        ScopedRootEnv scoped(root.dir());
        struct Close {
            ~Close() { vdb_close_all(); }
        } close;
        return f();
    }
    template <class T> T stored(int (*read)(const char *, T *, int), int id) {
        return in_store([&] {
            T rec;
            EXPECT_EQ(read(VODAVED_DB, &rec, id), 0);
            return rec;
        });
    }
    template <class T> void store(int (*write)(const char *, const T *), const T &rec) {
        in_store([&] { EXPECT_EQ(write(VODAVED_DB, &rec), 0); });
    }
    // Falls back to adding the key when setting it fails; only the add is checked.
    void set_param(const char *key, const std::string &value) {
        in_store([&] {
            if (set_param_value(VODAVED_DB, key, value.c_str()) != 0) {
                EXPECT_EQ(add_param_value(VODAVED_DB, key, value.c_str()), 0);
            }
        });
    }
};

template <class T> std::string bytes_of(const T &rec) {
    // Copies the raw object bytes, padding included.
    return std::string(reinterpret_cast<const char *>(&rec), sizeof rec);
}

// Writes two lowercase digits per byte, high nibble first: byte 0xa5 gives "a5".
inline std::string hex_of(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

template <class T> std::string hex_of(const T &rec) { return hex_of(bytes_of(rec)); }

// The four bytes are in host order.
inline std::string le32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

template <size_t N> void set_text(char (&field)[N], const std::string &text) {
    // The field is zeroed first, and snprintf keeps at most N-1 characters. A 200-character text
    // in a 128-byte field therefore keeps 127, and the rest stays NUL.
    memset(field, 0, N);
    snprintf(field, N, "%s", text.c_str());
}

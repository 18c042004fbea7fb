// The whole system behind the web server, driven by curl: a fresh root with a store
// made by the store tools and its first administrator ("admin", password
// "secret"), coresvc in the root, and the web server serving the real webcgi.
#pragma once
#include "coresvc_fixture.h"
#include "web_server.h"
#include "process.h"
#include "temp_root.h"
#include "vodaved.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#define CURL_PROGRAM "/usr/bin/curl"

inline constexpr char kSecretMd5[] = "5ebe2294ecd0e0f08eab7690d2a6ee69"; // "secret"
inline constexpr char kOtherMd5[] = "795f3202b17cb6bc3d4b771d8c6c9eaf";  // "other"

class WebSystem : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root, false};
    WebServer server;
    // The variables webcgi runs with (a derived fixture's constructor may add).
    EnvMap cgi_env{{"NVR_TIME_SCALE", "0.05"}};

    void SetUp() override;
    void TearDown() override;

    struct Answer {
        int status = 0;
        std::string type, body;
    };
    // One request to /cgi-bin/webcgi<path>: a POST of `body` as JSON, or a GET
    // when there is none; `extra` goes to curl before the URL.
    Answer curl(const std::string &path, const std::optional<std::string> &body, const std::string &cookie,
                const std::vector<std::string> &extra = {});
    // Logs in through "/1000": the cookie text from the reply's sessionId, ""
    // when there is none; the reply's body in *reply.
    std::string login(const std::string &name = "admin", const char *md5 = kSecretMd5,
                      std::string *reply = nullptr);
    // The administrator's cookie in `cookie`; fails the test without one.
    void log_in_admin(std::string &cookie);
    // Where curl wrote the last reply body.
    std::string curl_out() const { return root.dir() + "/curl.out"; }
    // Runs `f` against the test root's store (NVR_ROOT set for this process),
    // closing the store's connections afterwards.
    template <class F> auto in_store(F f) {
        ScopedRootEnv scoped(root.dir());
        struct Close {
            ~Close() { vdb_close_all(); }
        } close;
        return f();
    }
};

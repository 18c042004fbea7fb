// One table row of a camera route test: the body, the core service's
// scripted reply, the exact reply and every request the core service got.
#pragma once
#include "module_test.h"

#include <chrono>
#include <vector>

struct Sent {
    int32_t code;
    std::string data;
};

struct RouteCase {
    std::string what, path, body;
    std::string script; // reply script of the first request sent ("" = coresvc's default)
    std::string reply;
    std::vector<Sent> sent;
};

class RouteTest : public ModuleTest {
protected:
    // Runs one row; returns the run time of the request in milliseconds.
    // `env` is added to the request's environment (e.g. a time scale).
    double check(const RouteCase &c, const EnvMap &env = {}) {
        SCOPED_TRACE(c.what + " " + c.path);
        core.clear_journal();
        int32_t code = c.sent.empty() ? 0 : c.sent[0].code;
        if (code && !c.script.empty())
            core.script(code, c.script);
        auto start = std::chrono::steady_clock::now();
        auto res = post(c.path, c.body, env);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (code && !c.script.empty())
            core.remove_script(code);
        EXPECT_EQ(res.out, c.reply);
        auto j = core.journal();
        EXPECT_EQ(j.size(), c.sent.size());
        for (size_t i = 0; i < j.size() && i < c.sent.size(); ++i) {
            EXPECT_EQ(j[i].code, c.sent[i].code) << "request " << i;
            EXPECT_EQ(hex_of(j[i].data), hex_of(c.sent[i].data)) << "request " << i;
        }
        return ms;
    }
    template <size_t N> void check_all(const RouteCase (&cases)[N]) {
        for (const auto &c : cases)
            check(c);
    }
    void check_all(const std::vector<RouteCase> &cases) {
        for (const auto &c : cases)
            check(c);
    }
};

inline std::string le64(int64_t v) { return std::string(reinterpret_cast<const char *>(&v), 8); }

// End-to-end fixture of the network module: the real webcgi and coresvc in a
// fresh root whose store nvr-store created (every documented key at its
// default), with direct access to the store and the expected log entries.
#pragma once
#include "module_test.h"

#include "network_records.h"

#include <string>
#include <vector>

class NetworkTest : public ModuleTest {
protected:
    void SetUp() override {
        ProcessResult r = run_process(built_program("platform/vodaved/nvr-store"), {"create"},
                                      {{"NVR_ROOT", root.dir()}}, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ModuleTest::SetUp();
    }

    ProcessResult get(const std::string &path, const std::string &query = "") {
        return checked(run({.method = "GET", .path = path, .query = query, .cookie = cookie}));
    }
    ProcessResult post(const std::string &path, const std::string &body) {
        return checked(ModuleTest::post(path, body));
    }
    // A sanitizer report of webcgi fails the test.
    static ProcessResult checked(ProcessResult r) {
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        return r;
    }

    // A record without key as the store holds it.
    template <class T> T single(int (*read)(const char *, T *)) {
        return in_store([&] {
            T rec;
            EXPECT_EQ(read(VODAVED_DB, &rec), 0);
            return rec;
        });
    }
    int param_int(const char *key, int def = -12345) {
        return in_store([&] { return get_param_int(VODAVED_DB, key, def); });
    }
    std::string param_text(const char *key) {
        return in_store([&] {
            char buf[128] = "";
            get_param_value(VODAVED_DB, key, buf, sizeof buf, "<none>");
            return std::string(buf);
        });
    }

    // The codes of the journal, in order.
    std::vector<int> codes() {
        std::vector<int> out;
        for (const auto &e : core.journal())
            out.push_back(e.code);
        return out;
    }
};

// The operation-log entry the module sends: main type, sub type, parameter,
// from the web, channel 0, the test client's address and user.
inline std::string log_entry(int32_t main_type, int64_t sub_type, int32_t parameter) {
    std::string e(672, '\0');
    auto put = [&](size_t off, int64_t v, size_t w) {
        for (size_t i = 0; i < w; ++i)
            e[off + i] = char(uint64_t(v) >> (8 * i) & 255);
    };
    put(0, main_type, 4);
    put(8, sub_type, 8);
    put(24, parameter, 4);
    put(28, 1, 4);
    e.replace(36, 12, "192.168.1.20");
    e.replace(82, 5, "admin");
    return e;
}

// A fixed-size NUL-padded text payload.
inline std::string padded(const std::string &text, size_t size) {
    std::string s(size, '\0');
    s.replace(0, text.size() < size ? text.size() : size, text.substr(0, size));
    return s;
}

// End-to-end fixture of the playback module: the real webcgi against a
// running coresvc, in a root whose store describes a device.
#pragma once
#include "json_ptr.h"
#include "module_test.h"
#include "vodaved.h"

#include <ctime>
#include <string>
#include <vector>

class PlaybackTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        set_channels(VODAVED_DEVICE_DEFAULT_CHANNELS);
    }

    void set_channels(int n) {
        in_store([&] {
            device d{};
            d.max_cameras = n;
            vdb_row row{0, &d};
            EXPECT_EQ(vdb_write(VODAVED_DB, VODAVED_DEVICE_KIND, "", &row, 1, sizeof d), 0);
        });
    }

    // Local times are UTC in these tests.
    ProcessResult post(const std::string &path, const std::string &body) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie, .env = {{"TZ", "UTC"}}});
    }

    std::vector<int32_t> codes() {
        std::vector<int32_t> c;
        for (const auto &e : core.journal())
            c.push_back(e.code);
        return c;
    }
    // The payload of the only request of `code`.
    std::string payload(int32_t code) {
        auto j = core.journal(code);
        EXPECT_EQ(j.size(), 1u) << "requests " << code;
        return j.empty() ? std::string() : j[0].data;
    }
};

template <class T> std::string data_of(const T &rec) { return "data=" + hex_of(rec); }

inline std::string words(std::initializer_list<int32_t> ws) {
    std::string s;
    for (int32_t w : ws)
        s += le32(w);
    return s;
}

// "%Y-%m-%d %H:%M:%S" of a UTC time.
inline std::string utc_text(time_t t) {
    struct tm g {};
    gmtime_r(&t, &g);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &g);
    return text;
}

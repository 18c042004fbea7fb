// End-to-end fixture of the PTZ module: the camera modules' fixture (real
// webcgi, a running coresvc, the test root's store) with the PTZ module's
// log entry and journal helpers.
#pragma once
#include "module_test.h"
#include "ptz_records.h"

#include <vector>

// The 672-byte operation-log entry of a PTZ change, laid out by its offsets.
inline std::string ptz_log_entry(int32_t parameter, int32_t chan_no) {
    std::string e(672, '\0');
    auto put = [&](size_t off, int64_t v, size_t w) {
        for (size_t i = 0; i < w; ++i)
            e[off + i] = char(uint64_t(v) >> (8 * i) & 255);
    };
    put(0, 4, 4);    // main type: operation
    put(8, 206, 8);  // sub type
    put(24, parameter, 4);
    put(28, 1, 4);   // from the web
    put(32, chan_no, 4);
    e.replace(36, 12, "192.168.1.20");
    e.replace(82, 5, "admin");
    return e;
}

// A request as the journal must show it: code and payload bytes.
struct Req {
    int32_t code;
    std::string data;
};

inline Req log_req(int32_t parameter, int32_t chan_no) { return {3485, ptz_log_entry(parameter, chan_no)}; }

class PtzTest : public ModuleTest {
protected:
    // The journal since the last call, compared in order.
    void expect_journal(const std::vector<Req> &want) {
        auto got = core.journal();
        core.clear_journal();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, want[i].code) << "request " << i;
            EXPECT_EQ(got[i].size, want[i].data.size()) << "request " << i;
            EXPECT_EQ(hex_of(got[i].data), hex_of(want[i].data)) << "request " << i;
        }
    }
    // The rows coresvc's operation log gained since the last call:
    // (parameter, channel + 1) each, sub type 206.
    void expect_oplog(const std::vector<std::pair<int32_t, int32_t>> &want) {
        auto rows = core.oplog();
        ASSERT_EQ(rows.size(), oplog_seen + want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const auto &row = rows[oplog_seen + i];
            EXPECT_EQ(row.sub_type, 206);
            EXPECT_EQ(row.parameter, want[i].first);
            EXPECT_EQ(row.chan_no, want[i].second);
            EXPECT_EQ(row.user, "admin");
        }
        oplog_seen = rows.size();
    }
    size_t oplog_seen = 0;
};

inline ipc_common_param camera_param(int32_t channel, const std::string &key, const std::string &value) {
    ipc_common_param p{};
    p.id = channel;
    set_text(p.httpname, "vsetting.html");
    set_text(p.key, key);
    set_text(p.value, value);
    return p;
}

// The system module's reply dispatcher, called as the socket library calls it
// on its own thread: a decoded reply header and exactly `size` bytes of data.
#include "capture.h"
#include "cgi_reply.h"
#include "kx_wire.h"
#include "system_module.h"
#include "temp_root.h"
#include "vodaved.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

ipc_msg_header reply_header(int32_t code, uint32_t size) {
    ipc_msg_header h{KX_WIRE_MAGIC, 1, 7, code, KX_FLAG_REPLY, size};
    unsigned char wire[KX_WIRE_HEADER_SIZE];
    kx_header_encode(h, wire);
    return kx_header_decode(wire);
}

// The flag after one reply of `code` carrying `data`, starting from `before`.
int flag_after(int32_t code, const std::vector<unsigned char> &data, int before = 0) {
    g_callback_done.store(before);
    ipc_msg_header h = reply_header(code, uint32_t(data.size()));
    // A buffer of exactly the reply's size, so a read past it is caught.
    auto buf = std::make_unique<unsigned char[]>(data.size() ? data.size() : 1);
    if (!data.empty())
        std::memcpy(buf.get(), data.data(), data.size());
    on_system_ipc_callback(nullptr, &h, buf.get());
    return g_callback_done.load();
}

std::vector<unsigned char> words(std::initializer_list<int32_t> ws) {
    std::vector<unsigned char> out;
    for (int32_t w : ws) {
        unsigned char b[4];
        kx_put_le32(b, uint32_t(w));
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

constexpr int32_t kUpgradeReply = REQUEST_UPGRADE_SYSTEM + REQUEST_REPLY_OFFSET;

TEST(SystemDispatch, UpgradeResultSetsTheFlag) {
    ASSERT_EQ(kUpgradeReply, 6713);
    struct Case {
        std::vector<unsigned char> data;
        int want;
    } cases[] = {
        {words({0}), 1},
        {words({5}), 5},
        {words({-1}), -1},
        {words({0x7fffffff}), 0x7fffffff},
        {words({0, 9}), 1}, // only the first word counts
        {words({3, 0}), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(flag_after(kUpgradeReply, c.data), c.want);
    }
}

TEST(SystemDispatch, DropsShortEmptyOrUnknownReplies) {
    // A result shorter than one word leaves a waiting handler to its time-out.
    for (size_t n : {0u, 1u, 3u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(flag_after(kUpgradeReply, std::vector<unsigned char>(n, 0)), 0);
    }
    EXPECT_EQ(flag_after(kUpgradeReply, {0, 0, 0}, 7), 7);
    // Codes next to it and replies without data are not touched either.
    EXPECT_EQ(flag_after(kUpgradeReply + 1, words({0})), 0);
    EXPECT_EQ(flag_after(REQUEST_UPGRADE_SYSTEM, words({5})), 0);

    g_callback_done.store(4);
    ipc_msg_header h = reply_header(kUpgradeReply, 4);
    on_system_ipc_callback(nullptr, &h, nullptr);
    EXPECT_EQ(g_callback_done.load(), 4);
    g_callback_done.store(0);
}

// The builders of the maintenance and upgrade replies, reached through the
// dispatcher with the reply's data size: one full record gets its answer, one
// byte less reaches the builder with a count of 0, which writes nothing and
// leaves the waiting handler to its time-out.
TEST(SystemDispatch, EachReplyReachesItsBuilderWithWholeRecordsOnly) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    struct Case {
        int32_t code;
        size_t record;
        const char *begins;
    } cases[] = {
        {6715, 328, "Content-type: application/json\r\n\r\n{ \"state\": 0,"},
        {6716, 4, "Content-type: application/json\r\n\r\n{\"res\":0}"},
        {6717, 4, "Content-type: application/json\r\n\r\n{\"res\":0}"},
        {8350, 8, "Content-type: application/json\r\n\r\n{ \"chnid\": 0, \"status\": 0 }"},
        {8365, 20992, "Content-type: application/json\r\n\r\n{ \"check\": [ { \"state\": 0,"},
        {8400, 592, "Content-type: application/json\r\n\r\n{ \"hostName\": \"\","},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        for (size_t size : {c.record, 2 * c.record - 1, 2 * c.record}) {
            SCOPED_TRACE(size);
            cgi_reply_reset_for_test();
            StdoutCapture out;
            int flag = flag_after(c.code, std::vector<unsigned char>(size, 0));
            std::string written = out.finish();
            EXPECT_EQ(flag, 1);
            EXPECT_EQ(written.compare(0, strlen(c.begins), c.begins), 0) << written.substr(0, 120);
        }
        cgi_reply_reset_for_test();
        StdoutCapture out;
        EXPECT_EQ(flag_after(c.code, std::vector<unsigned char>(c.record - 1, 0)), 0);
        EXPECT_EQ(out.finish(), "");
    }
    // A reply of another module's code is not this dispatcher's.
    cgi_reply_reset_for_test();
    StdoutCapture out;
    EXPECT_EQ(flag_after(6213, std::vector<unsigned char>(592, 0)), 0);
    EXPECT_EQ(out.finish(), "");
    vdb_close_all();
}

} // namespace

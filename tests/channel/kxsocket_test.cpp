// The socket library against coresvc, in this process.
#include "coresvc_fixture.h"
#include "kxsocket.h"
#include "nvr_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// One record per call of the dispatcher. The bytes are copied into `data` at once, so the tests
// can inspect them after the library has moved on to the next reply.
struct Delivery {
    int32_t code;
    uint32_t size;
    // Tells a null data pointer apart from an empty one. The scripted "null" reply must arrive
    // with size 0 and no pointer at all.
    bool null_data;
    std::string data;
    // Compares the delivering thread with `g_test_thread`, which `SetUp` sets for each test. The
    // first test requires it to be false for every delivery.
    bool on_caller_thread;
};

// Guards `g_deliveries`. `record_delivery` appends from the library's thread while the test thread
// polls `delivered()` and then reads the records.
std::mutex g_mutex;
std::vector<Delivery> g_deliveries;
std::thread::id g_test_thread;

// The dispatcher handed to `kx_sock_init`. It ignores its first argument and copies `h->size`
// bytes only when `data` is non-null.
void record_delivery(void *, const ipc_msg_header *h, const void *data) {
    std::lock_guard lock(g_mutex);
    g_deliveries.push_back({h->code, h->size, data == nullptr,
                            data ? std::string(static_cast<const char *>(data), h->size) : std::string(),
                            std::this_thread::get_id() == g_test_thread});
}

size_t delivered() {
    std::lock_guard lock(g_mutex);
    return g_deliveries.size();
}

// Polls once a millisecond, about 30 seconds at most. It returns a final `done()`, so a condition
// met during the last sleep still counts.
bool wait_for(const std::function<bool()> &done) {
    for (int i = 0; i < 30000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class KxSocket : public ::testing::Test {
protected:
    TempRoot root;
    // Built from `root.dir()`, so it must be declared after `root`. Members are built in
    // declaration order and destroyed in reverse, so `core` goes before `env` and `root`.
    ScopedRootEnv env{root.dir()};
    Coresvc core{root};
    void SetUp() override {
        // Makes the library re-read the root that `env` has just set, so paths such as
        // "/var/run/kxsocket" resolve inside this test's root.
        nvr_env_reload();
        std::lock_guard lock(g_mutex);
        g_deliveries.clear();
        g_test_thread = std::this_thread::get_id();
    }
    void TearDown() override {
        // Closes the library even when an ASSERT ended the test early, so no connection or
        // delivery thread carries over into the next test.
        kx_sock_uninit();
        nvr_env_reload();
    }
};

TEST_F(KxSocket, RepliesReachTheDispatcherOnTheLibrarysThread) {
    // Three replies to code 1001: two data bytes, a null reply, then code 9999 with three zero
    // bytes. The expectations show that a reply without its own code comes back as 6001.
    core.script(1001, "data=0102\nnull\ncode=9999 zero=3");
    ASSERT_EQ(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    ASSERT_EQ(kx_sock_send_msg(1, 1001, "abcd", 4, 0), 0);
    // Waits for at least three deliveries; the exact count is checked afterwards, under the lock.
    ASSERT_TRUE(wait_for([] { return delivered() >= 3; }));
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_deliveries.size(), 3u);
    EXPECT_EQ(g_deliveries[0].code, 6001);
    EXPECT_EQ(g_deliveries[0].data, "\x01\x02");
    EXPECT_EQ(g_deliveries[1].code, 6001);
    EXPECT_EQ(g_deliveries[1].size, 0u);
    EXPECT_TRUE(g_deliveries[1].null_data);
    EXPECT_EQ(g_deliveries[2].code, 9999);
    EXPECT_EQ(g_deliveries[2].data, std::string(3, '\0'));
    // No delivery happens inside `kx_sock_send_msg` on the test thread; all of them come from the
    // library's own thread.
    for (auto &d : g_deliveries)
        EXPECT_FALSE(d.on_caller_thread);
}

// One receive buffer serves every reply: each delivery is its own bytes and
// size, whether the reply before it was larger or smaller.
TEST_F(KxSocket, EachReplyIsItsOwnBytesWhateverCameBefore) {
    // The sizes alternate between larger and smaller (3000, 10, 200000, 1, 70000), so a buffer
    // that has grown is then reused for a shorter reply.
    const std::string sizes[] = {std::string(3000, 'a'), std::string(10, 'b'), std::string(200000, 'c'),
                                 std::string(1, 'd'), std::string(70000, 'e')};
    std::string script;
    for (const std::string &reply : sizes) {
        script += "data=";
        // Each byte becomes two lowercase hex digits, high nibble first; 'a' (0x61) gives "61".
        for (unsigned char c : reply)
            script += "0123456789abcdef"[c >> 4], script += "0123456789abcdef"[c & 15];
        script += '\n';
    }
    core.script(1001, script);
    ASSERT_EQ(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    ASSERT_EQ(kx_sock_send_msg(1, 1001, "abcd", 4, 0), 0);
    ASSERT_TRUE(wait_for([&] { return delivered() >= std::size(sizes); }));
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_deliveries.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(g_deliveries[i].size, sizes[i].size()) << i;
        // Uses `EXPECT_TRUE` on `==`, so a failure does not print strings of up to 200000 bytes.
        EXPECT_TRUE(g_deliveries[i].data == sizes[i]) << i;
    }
}

TEST_F(KxSocket, UnscriptedCodeGetsAZeroRecordOnlyWhenItsSizeIsKnown) {
    ASSERT_EQ(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    ASSERT_EQ(kx_sock_send_msg(1, 1001, nullptr, 0, 0), 0);
    ASSERT_EQ(kx_sock_send_msg(1, 2503, "\0\0\0\0", 4, 0), 0);
    EXPECT_EQ(core.journal().size(), 2u); // both handled, replies already sent
    ASSERT_TRUE(wait_for([] { return delivered() >= 1; }));
    // After the first delivery, waits a little longer so a stray second delivery would show up in
    // the exact count below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].code, 7503);
    EXPECT_EQ(g_deliveries[0].data, std::string(4, '\0'));
}

TEST_F(KxSocket, SendWithoutAPeerFailsAndSucceedsOnceItListens) {
    core.stop();
    // With coresvc stopped, init fails and the send after it fails too.
    EXPECT_NE(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    EXPECT_NE(kx_sock_send_msg(1, 1001, nullptr, 0, 0), 0);
    ASSERT_TRUE(core.start());
    // Succeeds without a new init: after a failed init, a send must reach the now-listening peer
    // by itself.
    EXPECT_EQ(kx_sock_send_msg(1, 1001, nullptr, 0, 0), 0);
    kx_sock_uninit();
    EXPECT_NE(kx_sock_send_msg(1, 1001, nullptr, 0, 0), 0); // closed
    // Only the send made while the peer listened and the library was open reached coresvc.
    EXPECT_EQ(core.journal().size(), 1u);
}

TEST_F(KxSocket, PeerGoneMakesSendFail) {
    ASSERT_EQ(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    core.stop();
    int failures = 0;
    // A single send just after the peer stops can still succeed, so the test sends 50 times and
    // wants at least one failure.
    for (int i = 0; i < 50; ++i)
        failures += kx_sock_send_msg(1, 1001, "abcd", 4, 0) != 0;
    EXPECT_GT(failures, 0);
}

TEST_F(KxSocket, UninitHandsEveryAcceptedMessageToThePeer) {
    ASSERT_EQ(kx_sock_init(record_delivery, 0, 3, "/var/run/kxsocket"), 0);
    std::string payload(4000, 'x');
    // 300 messages of 4000 bytes each, with codes 2000 to 2299. The journal is read straight after
    // `kx_sock_uninit`, so uninit must have handed every one of them over, in order.
    for (int i = 0; i < 300; ++i) {
        payload[0] = char(i);
        ASSERT_EQ(kx_sock_send_msg(1, 2000 + i, payload.data(), int(payload.size()), 0), 0);
    }
    kx_sock_uninit();
    auto j = core.journal();
    ASSERT_EQ(j.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(j[size_t(i)].code, 2000 + i);
        EXPECT_EQ(j[size_t(i)].data.size(), 4000u);
    }
}

// A dispatcher that sends, closes and opens the library again from the
// delivery thread; the test thread closes it at the end.
std::atomic<int> g_step{0};
void reentrant(void *, const ipc_msg_header *h, const void *) {
    // Reacts to 6001, the reply to the scripted 1001. Replies to other codes fall through.
    if (h->code == 6001) {
        int32_t v = 1;
        EXPECT_EQ(kx_sock_send_msg(1, 1002, &v, 4, 0), 0);
        kx_sock_uninit(); // must not wait for this very delivery
        EXPECT_NE(kx_sock_send_msg(1, 1003, &v, 4, 0), 0);
        EXPECT_EQ(kx_sock_init(reentrant, 0, 3, "/var/run/kxsocket"), 0);
        g_step = 1; // before the send: its reply may be delivered at once
        EXPECT_EQ(kx_sock_send_msg(1, 1004, &v, 4, 0), 0);
    } else if (h->code == 6004) {
        g_step = 2;
    }
}

TEST_F(KxSocket, InitSendUninitWorkFromTheDeliveryThread) {
    // Only 1001 and 1004 are scripted. The journal below checks just the requests, and 1003 is
    // missing because it was sent while the library was closed.
    core.script(1001, "null");
    core.script(1004, "null");
    g_step = 0;
    ASSERT_EQ(kx_sock_init(reentrant, 0, 3, "/var/run/kxsocket"), 0);
    ASSERT_EQ(kx_sock_send_msg(1, 1001, nullptr, 0, 0), 0);
    ASSERT_TRUE(wait_for([] { return g_step.load() == 2; }));
    kx_sock_uninit();
    auto j = core.journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].code, 1001);
    EXPECT_EQ(j[1].code, 1002);
    EXPECT_EQ(j[2].code, 1004);
}
} // namespace

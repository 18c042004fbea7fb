// Both ends of the core-service socket read a message whose parts arrive in
// separate writes, take data up to the 16 MiB limit and drop a connection
// whose header is garbage or announces more.
#include "coresvc_fixture.h"
#include "kxsocket.h"
#include "nvr_path.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Encodes a header with the given magic, code, flags and size. The second and third fields are
// always 0 and 7.
std::string header(uint32_t magic, int32_t code, uint32_t flags, uint32_t size) {
    ipc_msg_header h{magic, 0, 7, code, flags, size};
    unsigned char raw[KX_WIRE_HEADER_SIZE];
    kx_header_encode(h, raw);
    return std::string(reinterpret_cast<char *>(raw), sizeof raw);
}

bool write_all(int fd, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // `MSG_NOSIGNAL` makes writing to a closed peer return an error instead of raising
        // `SIGPIPE` in the test process.
        ssize_t k = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        // A return of 0 is treated as a failure too, so the loop cannot spin without making
        // progress.
        if (k <= 0)
            return false;
        off += size_t(k);
    }
    return true;
}

// Writes the parts with a pause between them, so each arrives on its own.
void write_apart(int fd, const std::vector<std::string> &parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(write_all(fd, parts[i]));
    }
}

// True when the peer closes the connection within 20 seconds (whatever
// it still sends first is read and dropped).
bool closed_by_peer(int fd) {
    char buf[4096];
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        // Waits at most 100 ms per round, then checks the 20-second deadline again.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        // 0 is end of stream and a negative value is an error; both count as closed. Bytes that
        // arrive before that are read and thrown away.
        if (k <= 0)
            return true;
    }
    return false;
}

int connect_to(const std::string &host_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // `snprintf` cuts a path that is too long to fit `sun_path` and always terminates it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", host_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On a failed connect the socket is closed and -1 is returned, so the caller has only one
    // failure value to check.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// --- the socket library, against a peer of the test's own ---

std::mutex g_got_mutex;
std::vector<std::pair<int32_t, std::string>> g_got;

void keep_delivery(void *, const ipc_msg_header *h, const void *data) {
    std::lock_guard lock(g_got_mutex);
    // A null `data` is kept as an empty string.
    g_got.emplace_back(h->code, data ? std::string(static_cast<const char *>(data), h->size) : std::string());
}

size_t got() {
    std::lock_guard lock(g_got_mutex);
    return g_got.size();
}

class WireLibrary : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    int listener = -1;
    void SetUp() override {
        nvr_env_reload();
        g_got.clear();
        // Creating a file under /var/run gives the bind below a directory to create the socket in.
        root.write("/var/run/.keep", "");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The socket lives inside the root; the library, given "/var/run/peer", reaches it, as the
        // accept in `connect_library` shows.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", root.path("/var/run/peer").c_str());
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
    }
    void TearDown() override {
        // Closes the library before the listener, while the peer end still exists.
        kx_sock_uninit();
        ::close(listener);
        nvr_env_reload();
    }
    // The library's connection, as the peer sees it.
    int connect_library() {
        // `EXPECT`, not `ASSERT`, because this helper returns a value. A failed init shows up as a
        // failed accept in the caller.
        EXPECT_EQ(kx_sock_init(keep_delivery, 0, 3, "/var/run/peer"), 0);
        return ::accept(listener, nullptr, nullptr);
    }
};

TEST_F(WireLibrary, AMessageArrivingInPiecesIsDeliveredWhole) {
    int fd = connect_library();
    ASSERT_GE(fd, 0);
    const std::string h = header(KX_WIRE_MAGIC, 6001, KX_FLAG_REPLY, 6);
    // The header is split after 10 bytes and its 6 data bytes come in two writes. Exactly one
    // delivery, with all six bytes, must result.
    write_apart(fd, {h.substr(0, 10), h.substr(10), "abc", "def"});
    for (int i = 0; i < 30000 && got() < 1; ++i)
        std::this_thread::sleep_for(1ms);
    // Lingers briefly so an extra or partial delivery would still be counted.
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(g_got_mutex);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].first, 6001);
    EXPECT_EQ(g_got[0].second, "abcdef");
    ::close(fd);
}

TEST_F(WireLibrary, DataUpToTheLimitIsTakenAndAnythingElseDropsTheConnection) {
    {
        int fd = connect_library();
        ASSERT_GE(fd, 0);
        // Written from another thread: 16 MiB exceeds what the socket buffers hold, so the write
        // only completes while the library reads concurrently.
        std::thread writer([&] {
            write_all(fd, header(KX_WIRE_MAGIC, 6002, KX_FLAG_REPLY, KX_WIRE_MAX_DATA) +
                              std::string(KX_WIRE_MAX_DATA, 'x'));
        });
        for (int i = 0; i < 30000 && got() < 1; ++i)
            std::this_thread::sleep_for(1ms);
        writer.join();
        {
            std::lock_guard lock(g_got_mutex);
            ASSERT_EQ(g_got.size(), 1u) << "16 MiB of data is a valid message";
            EXPECT_EQ(g_got[0].second.size(), size_t(KX_WIRE_MAX_DATA));
            g_got.clear();
        }
        // Closes both ends, because each bad case below opens a fresh connection.
        kx_sock_uninit();
        ::close(fd);
    }
    const struct {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"one byte over the limit", header(KX_WIRE_MAGIC, 6003, KX_FLAG_REPLY, KX_WIRE_MAX_DATA + 1) + "xx"},
        {"the largest size", header(KX_WIRE_MAGIC, 6003, KX_FLAG_REPLY, 0xffffffffu)},
        {"another magic", header(0x12345678u, 6003, KX_FLAG_REPLY, 2) + "xx"},
        {"text", std::string("GET / HTTP/1.0\r\nHost: x\r\n\r\n")},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        int fd = connect_library();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(write_all(fd, b.bytes));
        EXPECT_TRUE(closed_by_peer(fd));
        // No part of a rejected message reaches the dispatcher.
        EXPECT_EQ(got(), 0u);
        kx_sock_uninit();
        ::close(fd);
    }
}

// --- coresvc, driven by a client of the test's own ---

class WireCoresvc : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root};
    // Connects straight to coresvc's socket under this test's root, without the library.
    int client() { return connect_to(root.path(CORESVC_SOCKET)); }
};

TEST_F(WireCoresvc, ARequestArrivingInPiecesIsTakenWhole) {
    int fd = client();
    ASSERT_GE(fd, 0);
    const std::string h = header(KX_WIRE_MAGIC, 1001, 0, 6);
    // Splits the header at bytes 3 and 20, then sends the data in two 3-byte writes.
    write_apart(fd, {h.substr(0, 3), h.substr(3, 17), h.substr(20), "abc", "def"});
    // Here the first write holds the header and one data byte, and the second write holds the last
    // byte.
    write_apart(fd, {header(KX_WIRE_MAGIC, 1002, 0, 2) + "g", "h"});
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1001);
    EXPECT_EQ(j[0].data, "abcdef");
    EXPECT_EQ(j[1].code, 1002);
    EXPECT_EQ(j[1].data, "gh");
    ::close(fd);
}

TEST_F(WireCoresvc, DataUpToTheLimitIsTakenAndAnythingElseDropsTheClient) {
    {
        int fd = client();
        ASSERT_GE(fd, 0);
        // A single write of the maximum message, made from the test thread, completes only because
        // coresvc reads while it is sent.
        ASSERT_TRUE(write_all(fd, header(KX_WIRE_MAGIC, 1003, 0, KX_WIRE_MAX_DATA) + std::string(KX_WIRE_MAX_DATA, 'y')));
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u) << "16 MiB of data is a valid request";
        EXPECT_EQ(j[0].size, KX_WIRE_MAX_DATA);
        ::close(fd);
        core.clear_journal();
    }
    const struct {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"one byte over the limit", header(KX_WIRE_MAGIC, 1004, 0, KX_WIRE_MAX_DATA + 1) + "xx"},
        {"the largest size", header(KX_WIRE_MAGIC, 1004, 0, 0xffffffffu)},
        {"another magic", header(0x12345678u, 1004, 0, 2) + "xx"},
        {"text", std::string("GET / HTTP/1.0\r\nHost: x\r\n\r\n")},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        int fd = client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(write_all(fd, b.bytes));
        EXPECT_TRUE(closed_by_peer(fd));
        ::close(fd);
    }
    // No bad message was journaled, and coresvc keeps running after dropping every bad client.
    EXPECT_TRUE(core.journal().empty());
    EXPECT_TRUE(core.running());
}
} // namespace

// P2P cloud access end to end: switching through the core service, the
// status and unbind replies, and the registration test against a loopback
// server that plays the P2P registration server (each test on its own
// 127.0.0.N, so that no two share port 9999).
#include "network_test.h"

#include "crypto.h"
#include "network_store.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The registration server: answers one client with a scripted result.
class RegistrationServer {
public:
    // Where a trickling server stalls the client: it announces its key text
    // or its reply header and then sends one byte every `trickle_ms`.
    enum Trickle { kNoTrickle, kTrickleKey, kTrickleHeader };
    // The scripted behaviour of one exchange. `result` is written into the reply header. `text`
    // follows only when `result` is 0. `broken_key` replaces the server's public key with an
    // unparseable one. `trickle` with `trickle_ms` selects where and how slowly the server stalls
    // the client.
    struct Script {
        int32_t result = 0;
        const char *text = "REG-TOKEN-42";
        bool broken_key = false;
        Trickle trickle = kNoTrickle;
        double trickle_ms = 0;
    };

    // Each server makes a fresh RSA private key and listens on `address`:9999 with a backlog of
    // one. The serving thread starts only if bind and listen both succeed, and `ok()` reports
    // that. SO_REUSEADDR lets a later socket bind the same address while an earlier connection's
    // port is still lingering.
    RegistrationServer(const std::string &address, Script s) : script_(std::move(s)) {
        key_ = rsa_new_private_pem();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(9999);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && listen(fd_, 1) == 0;
        if (ok_)
            thread_ = std::thread([this] { serve(); });
    }
    // `stop_` makes a running trickle return at its next byte. Shutting the listening socket down
    // lets a `serve` still blocked in accept fail and return. Both must come before the join, or
    // the join can wait on a client that never comes or on up to 60 s of trickling.
    ~RegistrationServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    // Joining the thread makes `header`, `body` and `done_` safe to read from the test thread.
    // After the first join, further calls skip the join and return the same `done_`.
    bool wait_done() {
        if (thread_.joinable())
            thread_.join();
        return done_;
    }

    // Written by `serve` on the server thread; read them only after `wait_done()`.
    std::string header, body; // what the client sent, decrypted

private:
    // Loops over partial reads until exactly `n` bytes arrive. It returns false on end of stream
    // or error, and the buffer may then be partly filled.
    static bool read_n(int fd, void *p, size_t n) {
        auto *c = static_cast<char *>(p);
        while (n) {
            ssize_t r = read(fd, c, n);
            if (r <= 0)
                return false;
            c += r;
            n -= size_t(r);
        }
        return true;
    }
    // The frame is a 4-byte length in native byte order, then the text. The client's key arrives
    // in the same framing, as read by `serve`.
    static bool send_text(int fd, const std::string &t) {
        uint32_t n = uint32_t(t.size());
        return write(fd, &n, 4) == 4 && write(fd, t.data(), t.size()) == ssize_t(t.size());
    }
    // Reads exactly `encrypted` ciphertext bytes and OAEP-decrypts them with the server's private
    // key. The output buffer has the ciphertext's size. A short read or a failed decryption gives
    // an empty string, which the 40-byte header check in `serve` then rejects.
    std::string decrypt(int fd, size_t encrypted) {
        std::string in(encrypted, '\0'), out(encrypted, '\0');
        if (!read_n(fd, in.data(), encrypted))
            return "";
        int n = rsa_oaep_decrypt(key_, in.data(), int(encrypted), reinterpret_cast<unsigned char *>(out.data()),
                                 int(out.size()));
        return n < 0 ? "" : out.substr(0, size_t(n));
    }
    // Encrypts with the key the client sent, so only the client can read the reply. The buffer is
    // sized by `rsa_cal_ensize` for the plaintext length. The ciphertext goes out without a length
    // prefix. It returns false if encryption fails or the write is short.
    bool send_encrypted(int fd, const std::string &client_key, const std::string &plain) {
        std::string out(size_t(rsa_cal_ensize(int(plain.size()))), '\0');
        int n = rsa_oaep_encrypt(client_key, plain.data(), int(plain.size()),
                                 reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
        return n > 0 && write(fd, out.data(), size_t(n)) == n;
    }
    // Sends `bytes` one at a time, until the client goes away or 60 s pass
    // (long past any bound of the tests).
    void trickle(int fd, const std::string &bytes) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (char b : bytes) {
            // `stop_` is checked per byte so the destructor need not wait out the 60 s.
            // MSG_NOSIGNAL makes a send to a client that has gone away fail instead of raising
            // SIGPIPE in the test process.
            if (stop_ || std::chrono::steady_clock::now() > give_up || send(fd, &b, 1, MSG_NOSIGNAL) != 1)
                return;
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(script_.trickle_ms));
        }
    }
    // `serve` handles a single client: it reads the client's length-prefixed key, then follows the
    // script. `done_` is set only where the scripted step was reached.
    void serve() {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        uint32_t n = 0;
        std::string client_key;
        // An announced key length of 8192 or more is not read, and the client key stays empty.
        if (read_n(c, &n, 4) && n < 8192) {
            client_key.assign(n, '\0');
            read_n(c, client_key.data(), n);
        }
        // The server announces 8000 bytes of key text and trickles them. `done_` records only that
        // the announcement was written, which is what the deadline test checks.
        if (script_.trickle == kTrickleKey) {
            uint32_t announced = 8000;
            done_ = write(c, &announced, 4) == 4;
            trickle(c, std::string(announced, 'k'));
            close(c);
            return;
        }
        if (script_.broken_key) {
            send_text(c, "-----BEGIN PUBLIC KEY-----\nbroken\n-----END PUBLIC KEY-----\n");
            done_ = true;
            close(c);
            return;
        }
        // On the normal path the server sends its real public key, then reads a 256-byte encrypted
        // header and a body encrypted from 568 plain bytes.
        send_text(c, rsa_public_pem(key_));
        header = decrypt(c, 256);
        body = decrypt(c, size_t(rsa_cal_ensize(568)));
        // Only a header that decrypts to exactly 40 bytes gets an answer. Otherwise `done_` stays
        // false and the connection just closes.
        if (header.size() == 40 && script_.trickle == kTrickleHeader) {
            done_ = true;
            trickle(c, std::string(256, 'h'));
        } else if (header.size() == 40) {
            // The reply echoes the client's header with the scripted result written over the 4
            // bytes at offset 12, in native order.
            std::string reply = header;
            std::memcpy(reply.data() + 12, &script_.result, 4);
            send_encrypted(c, client_key, reply);
            if (script_.result == 0)
                send_encrypted(c, client_key, std::string(script_.text) + std::string(1, '\0'));
            done_ = true;
        }
        close(c);
    }

    Script script_;
    std::string key_;
    int fd_ = -1;
    bool ok_ = false, done_ = false;
    // Atomic because the destructor sets it on the test thread while `trickle` reads it on the
    // server thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class P2pRoutes : public NetworkTest {
protected:
    // The registration test at a tenth of real time: its 30 s deadline must
    // leave room for the real crypto of both sides.
    static constexpr double kScale = 0.1;
    // `NVR_TIME_SCALE` runs the webcgi's timers at `kScale`. `timeout_ms` bounds the whole process
    // run.
    ProcessResult post_test(const std::string &body, int timeout_ms = 30000) {
        return checked(run({.method = "POST", .path = "/7062", .body = body, .content_type = "application/json",
                            .cookie = cookie, .env = {{"NVR_TIME_SCALE", std::to_string(kScale)}},
                            .timeout_ms = timeout_ms}));
    }

    // Only enable, region and two of the registration texts are set. The body checks of the
    // registration test expect these texts at offsets 120 and 504.
    void seed_info() {
        p2p_info info{};
        info.enable = 1;
        info.region = 3;
        set_text(info.reg_text1, "text-one");
        set_text(info.reg_text4, "text-four");
        in_store([&] { EXPECT_EQ(write_p2p_info(VODAVED_DB, &info), 0); });
    }
};

TEST_F(P2pRoutes, RegistrationTestResults) {
    seed_info();
    struct Case {
        const char *name;
        RegistrationServer::Script script;
        const char *out;
    } cases[] = {
        {"registered", {0, "REG-TOKEN-42", false}, "0"},
        {"server result 2", {2, "", false}, "2"},
        {"another result is no registration", {9, "", false}, "2"},
        {"a broken server key", {0, "", true}, "4"},
    };
    // Each case binds its own 127.0.0.N. Starting at 101, the four cases use .101 to .104, so no
    // case binds port 9999 on an address a previous case used.
    int n = 101;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        std::string address = "127.0.0." + std::to_string(n++);
        set_param("p2p_server_host", address);
        RegistrationServer server(address, c.script);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(post_test(R"({"sn":"SN-0001","deviceName":"lobby"})").out, kText + c.out);
        EXPECT_TRUE(server.wait_done());
        auto j = core.journal();
        // Results other than 0 are checked only for an empty journal.
        if (std::string(c.out) != "0") {
            EXPECT_TRUE(j.empty()) << "nothing goes to the core service";
            continue;
        }
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3700);
        EXPECT_EQ(j[0].data, "REG-TOKEN-42") << "the text without its NUL";
        // The header the client sent, read as little-endian fields at offsets 0, 8, 12 and 16.
        ASSERT_EQ(server.header.size(), 40u);
        EXPECT_EQ(le_at(server.header, 0, 4), 2);
        EXPECT_EQ(le_at(server.header, 8, 4), 768);
        EXPECT_EQ(le_at(server.header, 12, 4), 0);
        EXPECT_EQ(le_at(server.header, 16, 4), 1);
        ASSERT_EQ(server.body.size(), 568u);
        // The body layout: device name at 24 (32 bytes), serial at 56 (64), first text at 120
        // (128), fourth text at 504 (64). The last field ends at 504 + 64 = 568, the full body
        // size.
        EXPECT_EQ(server.body.substr(24, 32), padded("lobby", 32));
        EXPECT_EQ(server.body.substr(56, 64), padded("SN-0001", 64));
        EXPECT_EQ(server.body.substr(120, 128), padded("text-one", 128));
        EXPECT_EQ(server.body.substr(504, 64), padded("text-four", 64));
        // A MAC text of six hex pairs and five colons is 17 characters long. It therefore starts
        // with "xx:" at offset 0 and is ended by the NUL at offset 17.
        EXPECT_EQ(server.body[17], '\0');
        EXPECT_EQ(server.body[2], ':') << "the MAC text of eth0";
    }
}

TEST_F(P2pRoutes, RegistrationTestWithoutServer) {
    // An empty host and an address where nothing listens both give result 3. A body that is not
    // JSON gets no output at all.
    for (const char *host : {"", "127.0.0.120"}) {
        SCOPED_TRACE(host);
        set_param("p2p_server_host", host);
        EXPECT_EQ(post("/7062", R"({"sn":"x"})").out, kText + "3");
    }
    EXPECT_EQ(post("/7062", "no json").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// A server that keeps the exchange alive with a byte now and then never lets a
// single receive time out; the exchange's own deadline (30 s, scaled) ends
// the request with the result of the step it cut.
TEST_F(P2pRoutes, RegistrationTestEndsAtTheExchangeDeadline) {
    // 30000 ms scaled by 0.1 gives a 3000 ms deadline.
    const auto deadline = std::chrono::duration<double, std::milli>(30000 * kScale);
    struct Case {
        const char *name;
        RegistrationServer::Trickle where;
        const char *out;
    } cases[] = {
        {"in the server's key text", RegistrationServer::kTrickleKey, "4"},
        {"in the reply header", RegistrationServer::kTrickleHeader, "3"},
    };
    // This test uses .130 and .131, away from the addresses of the other tests.
    int n = 130;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        std::string address = "127.0.0." + std::to_string(n++);
        set_param("p2p_server_host", address);
        RegistrationServer::Script script;
        script.trickle = c.where;
        // 4000 × 0.1 = 400 ms between bytes.
        script.trickle_ms = 4000 * kScale; // well under the client's 10 s receive limit
        RegistrationServer server(address, script);
        ASSERT_TRUE(server.ok());
        auto start = std::chrono::steady_clock::now();
        // Without the deadline the trickle holds the request for 8000 or 256
        // of its intervals (100 s or more): the bound is ten deadlines, and
        // the request is killed only well past it.
        ProcessResult r = post_test(R"({"sn":"SN-0001"})", 60000);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.out, kText + c.out);
        // The run must last at least the 3000 ms deadline and less than 30000 ms. The process
        // timeout of 60000 ms lies beyond that bound, so a run ended by the timeout would fail
        // this check.
        EXPECT_GE(took, deadline);
        EXPECT_LT(took, deadline * 10);
        EXPECT_TRUE(server.wait_done()) << "the server reached its trickle";
        EXPECT_TRUE(core.journal().empty());
    }
}

// Switching on sends the request to the core service (3700) and leaves the stored record
// untouched, whatever the answer. Each little-endian result code in the reply maps to its own
// text, and no reply at all gives `kTextError`.
TEST_F(P2pRoutes, SwitchingOnStoresNothingAndOffStoresFirst) {
    seed_info();
    p2p_info before = single(read_p2p_info);
    struct Case {
        const char *script;
        std::string out;
    } on_cases[] = {{"data=00000000", kText + "ERR_OK"},         {"data=04000000", kText + "ERR_UNKNOWN"},
                    {"data=05000000", kText + "ERR_MAC_FORMAT"}, {"data=07000000", kText + "ERR_NO_UUID"},
                    {"none", kTextError}};
    for (const auto &c : on_cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(3700, c.script);
        EXPECT_EQ(post("/7061", R"({"enableP2P":1,"region":7})").out, c.out);
        // The sent record is zero except for enable and region, so the seeded texts are not sent
        // when switching on.
        p2p_info sent{};
        sent.enable = 1;
        sent.region = 7;
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].data, bytes_of(sent));
        EXPECT_EQ(hex_of(single(read_p2p_info)), hex_of(before));
    }

    // Switching off stores first: the stored record keeps the seeded texts and takes enable 0 and
    // region 5. It is stored even though the 3701 answer of 1 makes the reply "ERR", and the
    // journal shows that the stored record is what was sent.
    core.clear_journal();
    core.script(3701, "data=01000000");
    EXPECT_EQ(post("/7061", R"({"enableP2P":0,"region":5})").out, kText + "ERR");
    p2p_info want = before;
    want.enable = 0;
    want.region = 5;
    EXPECT_EQ(hex_of(single(read_p2p_info)), hex_of(want));
    auto j = core.journal(3701);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data, bytes_of(want));
    core.script(3701, "data=00000000");
    // An empty object stores region 0 and is answered "OK". A body that is not JSON gets no
    // output.
    EXPECT_EQ(post("/7061", R"({})").out, kText + "OK");
    EXPECT_EQ(single(read_p2p_info).region, 0);
    EXPECT_EQ(post("/7061", "x").out, "");
}

TEST_F(P2pRoutes, StatusShowsTheFirstRecordAndUnbindTheResult) {
    // A 748-byte status record. It holds two little-endian ints at 0 and 4 (shown as enable and
    // p2pstatus) and text fields at 8, 40, 104, 168, 232, 360, 488 and 616. The region int sits at
    // 744, ending at 744 + 4 = 748.
    std::string rec(748, '\0');
    auto put_text = [&](size_t off, const std::string &t) { rec.replace(off, t.size(), t); };
    rec.replace(0, 4, le32(1));
    rec.replace(4, 4, le32(2));
    put_text(8, "NVR-8");
    put_text(40, "ipc");
    put_text(104, "acct@cloud");
    put_text(168, "cloud.example");
    put_text(232, "RC-1");
    put_text(360, "Company");
    put_text(488, "c@x");
    put_text(616, "Dealer");
    rec.replace(744, 4, le32(4));
    // A second record filled with 'A' shows that only the first of several records is used.
    std::string second(748, '\x41');
    const std::string shown =
        kJson + R"({ "enable": 1, "company": "Company", "email": "c@x", "p2pstatus": 2, )"
                R"("cloudAccount": "acct@cloud", "registerCode": "RC-1", "dealer": "Dealer", "model": "NVR-8", )"
                R"("ipc": "ipc", "cloudServer": "cloud.example", "region": 4 })";
    struct Case {
        std::string data;
        std::string out;
    } cases[] = {
        {hex_of(rec + second), shown}, // 1496 bytes: count 2, the first shown
        {hex_of(rec), shown},
        {hex_of(rec.substr(0, 747)), kJsonError}, // less than one record: no answer, the wait ends
    };
    for (const auto &c : cases) {
        core.script(3702, "data=" + c.data);
        EXPECT_EQ(post("/7060", "").out, c.out);
    }
    core.script(3702, "null");
    EXPECT_EQ(post("/7060", "").out, kJsonError) << "a reply without data reaches no builder";

    // The unbind reply's little-endian int becomes "res". No reply gives `kJsonError`.
    core.script(2302, "data=05000000");
    EXPECT_EQ(post("/7095", "").out, kJson + R"({ "res": 5 })");
    core.script(2302, "none");
    EXPECT_EQ(post("/7095", "").out, kJsonError);
}

} // namespace

// Clients without an account that send their bodies a byte at a time,
// through the deployed lighttpd configuration: what they hold of the
// recorder's processes and memory stays within the configuration's bounds
// (config/lighttpd-limits.lua: 16 requests in progress for one address, 64
// in all), each of their requests ends within the body's time, a login from
// elsewhere is answered meanwhile, and a slow but steady upload still passes.
#include "lighttpd_system.h"

#include "cgi_body.h"
#include "raw_http.h"

#include "fsutil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

constexpr int kPerAddress = 16, kInAll = 64; // config/lighttpd-limits.lua

#if defined(__SANITIZE_ADDRESS__)
#define SLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOW_SANITIZED 1
#endif
#endif
// The memory one webcgi waiting for a login body may hold: it holds about
// 1.1 MB (a static program and a 4 KiB body buffer); a sanitized one adds
// the sanitizer's own tables.
#ifdef SLOW_SANITIZED
constexpr long kProcessKiB = 96 << 10;
#else
constexpr long kProcessKiB = 8 << 10;
#endif

// The webcgi processes lighttpd runs, sampled until stopped: the most at
// once, the most memory at once, the most one held. A process counts while
// it has memory: one whose reply lighttpd has taken whole has already
// given its memory back (its output ends when it exits).
class ProcessSampler {
public:
    ProcessSampler(pid_t server, std::string program) : server_(server), program_(std::move(program)) {
        char real[PATH_MAX];
        if (realpath(program_.c_str(), real))
            program_ = real;
        thread_ = std::thread([this] {
            while (!stop_) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~ProcessSampler() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int most = 0;
    long most_kib = 0, one_kib = 0;
    int samples = 0;

private:
    void sample() {
        std::ifstream children("/proc/" + std::to_string(server_) + "/task/" + std::to_string(server_) + "/children");
        int count = 0;
        long kib = 0;
        for (long pid; children >> pid;) {
            char exe[PATH_MAX];
            const std::string dir = "/proc/" + std::to_string(pid);
            const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
            if (n <= 0 || std::string(exe, size_t(n)) != program_)
                continue;
            std::ifstream status(dir + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.compare(0, 6, "VmRSS:") == 0) {
                    const long rss = atol(line.c_str() + 6);
                    ++count;
                    kib += rss;
                    one_kib = std::max(one_kib, rss);
                }
        }
        most = std::max(most, count);
        most_kib = std::max(most_kib, kib);
        ++samples;
    }
    pid_t server_;
    std::string program_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A socket from `source` (a loopback address) to 127.0.0.1:port, or -1.
int connect_from(const char *source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A login request whose body of 1 000 bytes comes a byte at a time.
const std::string kTrickleHead = "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/json\r\nContent-Length: 1000\r\n"
                                 "Connection: close\r\n\r\n{\"userName\":\"admin\",\"md5\":\"";

struct Ended {
    int status; // 0: closed without a reply
    double ms;  // from its connect to its reply
    bool retry_after = false; // the reply's head says when to come back
};

// Clients that each keep one trickling login open: connected, the head
// sent, then a byte every `every_ms`; once answered and closed, each opens
// again after `again_ms` while `open_for_ms` has not passed (never when
// negative). Runs until every request has ended or `limit_ms` passed.
struct Trickle {
    std::vector<std::string> sources; // one client per entry
    int port = 0;
    double every_ms = 0, again_ms = 0, open_for_ms = -1, limit_ms = 0;
    std::vector<Ended> ended;
    int unfinished = 0, refused_connects = 0;

    void run() {
        struct Client {
            int fd = -1;
            Clock::time_point opened;
            double next_ms = 0, reopen_ms = 0;
            int status = 0;
        };
        const auto start = Clock::now();
        std::vector<Client> clients(sources.size());
        auto open = [&](size_t i) {
            Client &c = clients[i];
            c = Client{};
            c.fd = connect_from(sources[i].c_str(), port);
            if (c.fd < 0) {
                ++refused_connects;
                return;
            }
            c.opened = Clock::now();
            c.next_ms = ms_since(start) + every_ms;
            if (send(c.fd, kTrickleHead.data(), kTrickleHead.size(), MSG_NOSIGNAL) != ssize_t(kTrickleHead.size())) {
                close(c.fd);
                c.fd = -1;
                ++refused_connects;
            }
        };
        for (size_t i = 0; i < clients.size(); ++i)
            open(i);
        for (;;) {
            const double now = ms_since(start);
            const bool reopening = now < open_for_ms;
            std::vector<pollfd> p;
            std::vector<size_t> who;
            double wait = 50;
            for (size_t i = 0; i < clients.size(); ++i) {
                Client &c = clients[i];
                if (c.fd < 0) {
                    if (reopening && c.reopen_ms > 0 && now >= c.reopen_ms)
                        open(i);
                    continue;
                }
                if (now >= c.next_ms) {
                    (void)send(c.fd, "0", 1, MSG_NOSIGNAL | MSG_DONTWAIT); // the server may have answered
                    c.next_ms = now + every_ms;
                }
                wait = std::min(wait, c.next_ms - now);
                p.push_back({c.fd, POLLIN, 0});
                who.push_back(i);
            }
            if (p.empty() && !reopening)
                break;
            if (now > limit_ms) {
                for (auto &c : clients)
                    if (c.fd >= 0) {
                        close(c.fd);
                        c.fd = -1;
                        ++unfinished;
                    }
                break;
            }
            poll(p.data(), nfds_t(p.size()), int(std::max(0.0, wait)) + 1);
            for (size_t k = 0; k < p.size(); ++k) {
                if (!p[k].revents)
                    continue;
                Client &c = clients[who[k]];
                char buf[4096];
                const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 && c.status == 0) {
                    const std::string got(buf, size_t(n));
                    c.status = got.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(buf + 9) : -1;
                    ended.push_back({c.status, ms_since(c.opened), got.find("\r\nRetry-After: 5\r\n") != got.npos});
                }
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    if (c.status == 0)
                        ended.push_back({0, ms_since(c.opened)});
                    close(c.fd);
                    c.fd = -1;
                    c.reopen_ms = ms_since(start) + again_ms;
                }
            }
        }
    }
};

class SlowClients : public LighttpdSystem {
protected:
    // The body's 20 s are 2 s here; a byte every 2 s is one every 200 ms.
    static constexpr double kScale = 0.1;
    SlowClients() { cgi_env["NVR_TIME_SCALE"] = "0.1"; }
    const double first_ms = CGI_BODY_FIRST_SECONDS * 1000 * kScale;

    // What each request's end says: answered 408 within its time (the first
    // time, and what its few bytes earned) or refused 503 at once.
    void expect_ended_in_time(const std::vector<Ended> &ended, int *timed_out, int *refused) {
        *timed_out = *refused = 0;
        for (const auto &e : ended) {
            if (e.status == 408) {
                ++*timed_out;
                EXPECT_GE(e.ms, first_ms);
                EXPECT_LT(e.ms, first_ms * 1.1 + 10000) << "a trickling request outlived its time";
            } else if (e.status == 503) {
                ++*refused;
                EXPECT_LT(e.ms, 10000) << "a refused request was held";
                EXPECT_TRUE(e.retry_after);
            } else {
                ADD_FAILURE() << "a trickling request ended with " << e.status << " after " << e.ms << " ms";
            }
        }
    }
};

// 200 clients from one address keep trickling logins open for 16 s (eight
// of the body's times), each opening again 1 s after its request ended:
// at most 16 of them run at once, and a login from another address is
// answered meanwhile. 200 connections cost little: the trickled bytes are
// 1 000 sends a second, the refused requests about 200 answers a second.
TEST_F(SlowClients, OneAddressHoldsAtMostItsShare) {
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    Trickle t;
    t.sources.assign(200, "127.0.0.1");
    t.port = server.port();
    t.every_ms = 2000 * kScale;
    t.again_ms = 1000;
    t.open_for_ms = 8 * first_ms;
    t.limit_ms = t.open_for_ms + first_ms * 1.1 + 10000;

    struct Login {
        int status;
        bool session;
        double ms;
    };
    std::vector<Login> logins;
    std::thread meanwhile([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(int(2 * first_ms)));
            const auto at = Clock::now();
            auto a = curl("/1000", R"({"userName":"admin","md5":")" + std::string(kSecretMd5) + "\"}", "",
                          {"--interface", "127.0.0.2"});
            logins.push_back({a.status, a.body.find("\"sessionId\": \"") != std::string::npos, ms_since(at)});
        }
    });
    t.run();
    meanwhile.join();
    sampler.stop();

    EXPECT_EQ(t.refused_connects, 0);
    EXPECT_EQ(t.unfinished, 0) << "requests still open long after their time";
    int timed_out = 0, refused = 0;
    expect_ended_in_time(t.ended, &timed_out, &refused);
    // The first 16 were let in and held until their time was up; the rest
    // were refused before any program started.
    EXPECT_GE(timed_out, kPerAddress);
    EXPECT_GT(refused, 0);
    // The trickling requests' 16 and the login's one.
    EXPECT_LE(sampler.most, kPerAddress + 1);
    EXPECT_LE(sampler.one_kib, kProcessKiB);
    EXPECT_LE(sampler.most_kib, (kPerAddress + 1) * kProcessKiB);
    ASSERT_EQ(logins.size(), 3u);
    for (const auto &l : logins) {
        EXPECT_EQ(l.status, 200);
        EXPECT_TRUE(l.session);
        EXPECT_LT(l.ms, 10000) << "a login waited behind the trickling clients";
    }
    RecordProperty("most_processes", sampler.most);
    RecordProperty("most_kib", int(sampler.most_kib));
    printf("at most %d webcgi at once, %ld KiB in all, %ld KiB one; %d answered 408, %d refused 503\n",
           sampler.most, sampler.most_kib, sampler.one_kib, timed_out, refused);
}

// 160 clients from 8 addresses at once, 20 each: 64 run at once in all,
// whatever the addresses' shares would allow.
TEST_F(SlowClients, AllAddressesHoldAtMostTheServersShare) {
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    Trickle t;
    for (int a = 10; a < 18; ++a)
        for (int i = 0; i < 20; ++i)
            t.sources.push_back("127.0.0." + std::to_string(a));
    t.port = server.port();
    t.every_ms = 2000 * kScale;
    t.limit_ms = first_ms * 1.1 + 10000;
    t.run();
    sampler.stop();

    EXPECT_EQ(t.refused_connects, 0);
    EXPECT_EQ(t.unfinished, 0);
    int timed_out = 0, refused = 0;
    expect_ended_in_time(t.ended, &timed_out, &refused);
    EXPECT_GE(timed_out, kInAll);
    EXPECT_GT(refused, 0);
    EXPECT_LE(sampler.most, kInAll);
    EXPECT_LE(sampler.most_kib, kInAll * kProcessKiB);
    printf("at most %d webcgi at once, %ld KiB in all; %d answered 408, %d refused 503\n", sampler.most,
           sampler.most_kib, timed_out, refused);
}

// An upload of 4 MiB that comes at twice the least pace the body's time
// allows (1 MiB at once, then 48 KiB every 96 ms: 500 KB/s against the
// 250 KB/s that 500 bytes a second are at this scale) is read whole.
class SlowUpload : public LighttpdSystem {
protected:
    SlowUpload() { cgi_env["NVR_TIME_SCALE"] = "0.002"; }
};

TEST_F(SlowUpload, ASlowSteadyLargeUploadIsReadWhole) {
    std::string cookie;
    log_in_admin(cookie);
    std::string data = "RIFF";
    while (data.size() < (4u << 20))
        data += char('a' + data.size() % 26);
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.wav\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             data + "\r\n--XyZ--\r\n";
    const std::string head = "POST /cgi-bin/webcgi/6321 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                             "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    auto send_all = [&](const char *p, size_t n) {
        for (size_t at = 0; at < n;) {
            const ssize_t w = send(fd, p + at, n - at, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            at += size_t(w);
        }
        return true;
    };
    const auto start = Clock::now();
    bool sent = send_all(head.data(), head.size()) && send_all(body.data(), 1u << 20);
    size_t at = 1u << 20;
    for (int piece = 1; sent && at < body.size(); ++piece) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(96 * piece));
        const size_t n = std::min<size_t>(48 << 10, body.size() - at);
        sent = send_all(body.data() + at, n);
        at += n;
    }
    std::string reply;
    for (char buf[4096];;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    close(fd);
    EXPECT_TRUE(sent) << "the server stopped reading after " << at << " bytes: " << reply;
    EXPECT_GE(ms_since(start), 5000.0); // it did come slowly
    const size_t open = reply.find("data:["), close_at = reply.find(']', open);
    ASSERT_NE(reply.find("CGI OK status:[0]"), std::string::npos) << reply;
    ASSERT_NE(close_at, std::string::npos);
    const std::string kept = reply.substr(open + 6, close_at - open - 6);
    EXPECT_EQ(root.read("/tmp/" + kept), data);
}

} // namespace

// The limits of the deployed web server configuration (config/nginx.conf.in)
// one by one, each measured where it binds: the rates a second of one
// address, the requests in progress of one address and of all, the uploads
// in progress, the pool of programs, the times of a header, a body, an
// unread answer and an idle connection, and the bodies' lengths. A
// stand-in that records each start serves in webcgi's place, so that what
// the server refuses before any program starts leaves no trace, and what
// it lets in does.
#include "attacks.h"

#include "cgi_form.h"
#include "raw_http.h"

#include "eventually.h"
#include "fsutil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// The deployed figures (config/nginx.conf.in).
constexpr int kRequestsRate = 64, kRequestsBurst = 512; // zone "requests", a second of one address
constexpr int kLoginsRate = 16, kLoginsBurst = 96;      // zone "logins"
constexpr int kPerAddress = 40, kInAll = 560;           // requests in progress
constexpr int kUploadsPerAddress = 4, kUploads = 16;    // uploads in progress
constexpr double kHeaderMs = 10000, kBodyMs = 10000, kLoginBodyMs = 5000, kSendMs = 20000, kKeepaliveMs = 20000;
// nginx's times when a directive is dropped: 60 s for a header, a body and
// an answer, 75 s for an idle connection. A time's test waits for less.
constexpr double kNginxDefaultMs = 60000, kTimeBoundMs = 45000;

const std::string kMadeUp = "sessionId=" + std::string(32, 'f');

// The server's figures a test reads back are the ones written in the
// configuration: a change there that the tests do not follow fails here.
TEST(DeployedConfiguration, HoldsTheFiguresTheTestsMeasure) {
    std::string text;
    ASSERT_TRUE(nvr_read_file(web_server_template(), text)) << web_server_template();
    const struct {
        const char *line;
        int times;
    } lines[] = {
        {"limit_req_zone $binary_remote_addr zone=requests:8m rate=64r/s;", 1},
        {"limit_req_zone $binary_remote_addr zone=logins:4m rate=16r/s;", 1},
        {"limit_req zone=requests burst=512 nodelay;", 2},
        {"limit_req zone=logins burst=96 nodelay;", 1},
        {"limit_conn address 40;", 2},
        {"limit_conn everyone 560;", 2},
        {"limit_conn upload_address 4;", 1},
        {"limit_conn uploads 16;", 1},
        {"client_header_timeout 10s;", 1},
        {"client_body_timeout 10s;", 1},
        {"client_body_timeout 5s;", 1},
        {"send_timeout 20s;", 1},
        {"keepalive_timeout 20s;", 1},
        {"reset_timedout_connection on;", 1},
        {"client_max_body_size 4k;", 1},
        {"client_max_body_size 1m;", 1},
        {"client_max_body_size 256m;", 1},
        {"client_max_body_size 64m;", 1},
        {"client_max_body_size 8m;", 1},
        {"client_max_body_size 72k;", 1},
        {"add_header Retry-After 5 always;", 1},
    };
    for (const auto &l : lines) {
        int found = 0;
        for (size_t at = text.find(l.line); at != std::string::npos; at = text.find(l.line, at + 1))
            ++found;
        EXPECT_EQ(found, l.times) << l.line;
    }
}

// The server with the stand-in in webcgi's place; the test and the server
// hold a descriptor per connection.
class Limits : public ::testing::Test {
protected:
    TempRoot root;
    WebServer server;

    void SetUp() override {
        ASSERT_TRUE(raise_descriptors(8192, rlim_t(2 * kInAll + 256))) << "the test holds 560 connections and more";
        ASSERT_EQ(nvr_mkdirs(root.dir() + "/var/run/webcgi"), 0);
        std::string error;
        ASSERT_TRUE(server.start(root.dir(), START_RECORDER, &error)) << error;
    }
    // The programs started so far, one PATH_INFO each.
    int starts() const {
        std::string text;
        nvr_read_file(root.dir() + "/var/run/webcgi/starts", text);
        return int(std::count(text.begin(), text.end(), '\n'));
    }
    Reply ask(const char *source, const std::string &request) { return exchange(source, server.port(), request); }
};

std::string address(int a) { return "127.0.0." + std::to_string(a); }

// A rate's count: the first request, the burst, and the rate for the time
// between; the server counts in milliseconds, one either way.
void expect_within_rate(const char *what, int answered, int burst, int rate, double inner_s, double outer_s) {
    const int least = 1 + burst + int(std::floor(rate * inner_s)) - 1, most = 1 + burst + int(std::ceil(rate * outer_s)) + 1;
    EXPECT_GE(answered, least) << what << ": " << inner_s << " s to " << outer_s << " s";
    EXPECT_LE(answered, most) << what << ": " << inner_s << " s to " << outer_s << " s";
    printf("%s: %d answered in %.3f to %.3f s (between %d and %d)\n", what, answered, inner_s, outer_s, least, most);
}

// One address's requests back to back: the burst and 64 a second after it
// are let in, the rest refused "503" with Retry-After before any program
// starts. Logins count among them (the first 97 here, all let in); another
// address is let in meanwhile.
TEST_F(Limits, RequestsOfOneAddressAreLetInAtTheirRate) {
    const std::string source = address(20);
    Volley logins, v;
    logins.run(source.c_str(), server.port(), keep_alive_get("/1000"), 8, 60000, 1 + kLoginsBurst);
    ASSERT_EQ(logins.answered, 1 + kLoginsBurst) << "within the logins' burst";
    // Long enough for a slow client to pass the burst: a sanitized one on 2
    // busy cores sends about 250 a second, which takes the burst in 3 s.
    v.run(source.c_str(), server.port(), keep_alive_get("/6070"), 8, 8000);
    EXPECT_EQ(v.other, 0);
    EXPECT_GT(v.refused, 0);
    EXPECT_TRUE(v.every_refusal_says_when) << "a 503 without Retry-After: 5";
    // At most the first, the burst and the rate for the whole time, the
    // logins included; at least what the burst left to the requests after
    // the logins and the rate for their time (the logins came in less time
    // than they drew).
    const int answered = logins.answered + v.answered;
    const int most = 1 + kRequestsBurst + int(std::ceil(kRequestsRate * std::chrono::duration<double>(
                                                                             v.last_reply - logins.first_sent)
                                                                             .count())) +
                     1;
    const int least = kRequestsBurst + int(std::floor(kRequestsRate * v.inner_s())) - 1;
    EXPECT_LE(answered, most) << "past the rate, or the logins not counted with the requests";
    EXPECT_GE(answered, least);
    printf("requests: %d answered, %d refused, in %.3f s (between %d and %d)\n", answered, v.refused, v.outer_s(),
           least, most);
    EXPECT_EQ(ask(address(21).c_str(), get("/6070", "")).status, 200) << "another address was refused with it";
    EXPECT_EQ(starts(), answered + 1) << "a refused request started a program";
}

// One address's logins back to back: the burst and 16 a second after it,
// the rest refused before any program starts; another address logs in.
TEST_F(Limits, LoginsOfOneAddressAreLetInAtTheirRate) {
    const std::string source = address(22);
    for (const char *route : {"/1000", "/1018"}) {
        SCOPED_TRACE(route);
        Volley v;
        const int before = starts();
        v.run(source.c_str(), server.port(), keep_alive_get(route), 4, 2000);
        EXPECT_EQ(v.other, 0);
        EXPECT_GT(v.refused, 0);
        EXPECT_TRUE(v.every_refusal_says_when) << "a 503 without Retry-After: 5";
        // The second route draws on the same state, the first one's time later.
        if (std::string(route) == "/1000")
            expect_within_rate("logins", v.answered, kLoginsBurst, kLoginsRate, v.inner_s(), v.outer_s());
        else
            EXPECT_LE(v.answered, int(std::ceil(kLoginsRate * v.outer_s())) + 2) << "the link's login has a state of its own";
        EXPECT_EQ(starts(), before + v.answered) << "a refused login started a program";
    }
    EXPECT_EQ(ask(address(23).c_str(), get("/1000", "")).status, 200) << "another address was refused with it";
}

// A request waiting for its body, counted once the server asks for the
// body ("100 Continue"), a byte every 3 s so that it outlives the test.
Holders::Group waiting(std::vector<std::string> sources, const std::string &path, const std::string &cookie) {
    Holders::Group g;
    g.sources = std::move(sources);
    g.head = "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
             "Content-Type: application/json\r\nContent-Length: 1000\r\nExpect: 100-continue\r\n\r\n";
    g.chunk = "0";
    g.every_ms = 3000;
    return g;
}
std::vector<std::string> from(int first, int count, int each) {
    std::vector<std::string> v;
    for (int a = first; a < first + count; ++a)
        v.insert(v.end(), size_t(each), address(a));
    return v;
}

// A count of requests in progress, held by `held` connections opened in
// two steps: one short of the limit a probe is let in, at the limit it is
// refused "503" with Retry-After before any program starts.
struct CountCase {
    const char *what;
    int limit;
    std::vector<std::string> held; // one connection each, the last at the limit
    std::string path, cookie;
    const char *probe_source;
    std::string probe;
    bool upload = false; // each held one's program starts with its head
};

void expect_count(WebServer &server, const CountCase &c, const std::function<int()> &starts) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(int(c.held.size()), c.limit);
    std::vector<std::string> first(c.held.begin(), c.held.end() - 1);
    Holders short_of, last;
    const int base = starts();
    ASSERT_TRUE(short_of.open(server.port(), {waiting(first, c.path, c.cookie)}));
    ASSERT_TRUE(eventually([&] { return short_of.replies() >= c.limit - 1; }, scaled_bound_ms(30000)))
        << short_of.replies() << " of " << c.limit - 1 << " were asked for their body";
    ASSERT_TRUE(eventually([&] { return starts() == base + (c.upload ? c.limit - 1 : 0); }, scaled_bound_ms(30000)));
    int before = starts();
    const Reply in = exchange(c.probe_source, server.port(), c.probe);
    EXPECT_EQ(in.status, 200) << "refused one short of the limit: " << in.body;
    EXPECT_EQ(starts(), before + 1);
    ASSERT_TRUE(last.open(server.port(), {waiting({c.held.back()}, c.path, c.cookie)}));
    ASSERT_TRUE(eventually([&] { return last.replies() >= 1; }, scaled_bound_ms(30000)));
    ASSERT_TRUE(eventually([&] { return starts() == before + 1 + c.upload; }, scaled_bound_ms(30000)));
    before = starts();
    const Reply out = exchange(c.probe_source, server.port(), c.probe);
    EXPECT_EQ(out.status, 503) << "let in at the limit: " << out.body;
    EXPECT_NE(out.head.find("\r\nRetry-After: 5\r\n"), std::string::npos) << out.head;
    EXPECT_EQ(starts(), before) << "a refused request started a program";
    EXPECT_EQ(short_of.closed(0) + last.closed(0), 0) << "a waiting request was closed";
}

// The requests in progress: 40 of one address, 560 in all; of the
// uploads, whose programs start with their head, 4 of one address, 16 in
// all.
TEST_F(Limits, RequestsInProgressAreCountedByAddressAndInAll) {
    const std::function<int()> count = [this] { return starts(); };
    const std::vector<std::string> everyone = [] {
        auto v = from(40, kInAll / kPerAddress, kPerAddress);
        const auto rest = from(40 + kInAll / kPerAddress, 1, kInAll % kPerAddress);
        v.insert(v.end(), rest.begin(), rest.end());
        return v;
    }();
    const CountCase cases[] = {
        {"one address", kPerAddress, from(30, 1, kPerAddress), "/6070", "", "127.0.0.30", get("/6070", "")},
        {"all addresses", kInAll, everyone, "/6070", "", "127.0.0.99", get("/6070", "")},
        {"one address's uploads", kUploadsPerAddress, from(100, 1, kUploadsPerAddress), "/1008", kMadeUp,
         "127.0.0.100", post("/1008", kMadeUp, "x"), true},
        {"all uploads", kUploads, from(110, kUploads / kUploadsPerAddress, kUploadsPerAddress), "/6082", kMadeUp,
         "127.0.0.120", post("/1019", kMadeUp, "x"), true},
    };
    for (const auto &c : cases) {
        expect_count(server, c, count);
        if (HasFatalFailure())
            return;
    }
}

// The pool: 80 requests at once, each holding its program 3 s, run at
// most 64 at a time; those past the pool wait for a program and are
// answered, none refused.
TEST_F(Limits, RequestsPastThePoolWaitForAProgram) {
    constexpr int kRequests = 80, kHoldMs = 3000;
    ProcessSampler sampler(server.fcgiwrap_pid(), START_RECORDER);
    std::vector<Reply> replies(kRequests);
    std::vector<double> ended_ms(kRequests);
    std::vector<std::thread> threads;
    const auto start = Clock::now(); // no program of theirs runs before
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&, i] {
            replies[size_t(i)] = exchange(address(50 + i % 2).c_str(), server.port(),
                                          get("/6070?hold=" + std::to_string(kHoldMs), ""), 60000);
            ended_ms[size_t(i)] = ms_since(start);
        });
    for (auto &t : threads)
        t.join();
    sampler.stop();
    int answered = 0, waited = 0;
    for (int i = 0; i < kRequests; ++i) {
        answered += replies[size_t(i)].status == 200;
        waited += ended_ms[size_t(i)] >= 2 * kHoldMs;
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(sampler.most, WEB_SERVER_PROGRAMS) << "programs at once";
    EXPECT_GE(waited, kRequests - WEB_SERVER_PROGRAMS) << "answered without waiting for a program";
    printf("%d requests: at most %d programs at once, %d waited for one\n", kRequests, sampler.most, waited);
}

// Connections whose end is awaited: when the server closed each, from the
// moment its time began as the client sees it.
struct Awaited {
    const char *what;
    int fd;
    Clock::time_point from;
    bool read = true;    // false: the client never reads what comes
    bool awaited = true; // false: one expected to stay open
    double closed_ms = -1;
    std::string got;
};

void await_closes(std::vector<Awaited> &all, double bound_ms) {
    const auto start = Clock::now();
    for (;;) {
        std::vector<pollfd> p;
        std::vector<Awaited *> who;
        bool awaiting = false;
        for (auto &a : all)
            if (a.closed_ms < 0) {
                p.push_back({a.fd, short(a.read ? POLLIN : 0), 0});
                who.push_back(&a);
                awaiting = awaiting || a.awaited;
            }
        if (!awaiting || ms_since(start) > bound_ms)
            return;
        poll(p.data(), nfds_t(p.size()), 50);
        for (size_t k = 0; k < p.size(); ++k) {
            if (!p[k].revents)
                continue;
            Awaited &a = *who[k];
            char buf[4096];
            const ssize_t n = a.read ? recv(a.fd, buf, sizeof buf, MSG_DONTWAIT) : -1;
            if (n > 0)
                a.got.append(buf, size_t(n));
            else if (n == 0 || (p[k].revents & (POLLERR | POLLHUP)) || (errno != EAGAIN && errno != EINTR))
                a.closed_ms = ms_since(a.from);
        }
    }
}

// The times, all at once on one server: a header that keeps coming a byte
// a second is closed 10 s after its connection; a body that pauses, 10 s
// after its last byte (a login's 5 s); a login body that keeps coming a
// byte every 2 s is not; an answer left unread is dropped 20 s after its
// request and gives back its uploads' places of its address and its
// program; an idle connection is closed 20 s after its last request. The
// server counts each time from a moment after the one the test notes; it
// may be late, never early.
TEST_F(Limits, EachTimeEndsWhatItBounds) {
    ProcessSampler sampler(server.fcgiwrap_pid(), START_RECORDER);
    const int port = server.port();
    std::vector<Awaited> all;
    auto open = [&](const char *what, const std::string &sent, bool read = true) {
        const int fd = connect_from("127.0.0.60", port, 10000, read ? 0 : 4096);
        EXPECT_GE(fd, 0) << what;
        const auto at = Clock::now();
        EXPECT_EQ(send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size())) << what;
        all.push_back({what, fd, at, read});
        return all.size() - 1;
    };
    const size_t header = open("header", "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    const size_t body = open("body", "POST /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":");
    const size_t login = open("login body", "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":");
    const size_t steady = open("steady login body", "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                    "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n");
    std::vector<size_t> unread;
    for (int i = 0; i < kUploadsPerAddress; ++i)
        unread.push_back(open("unread answer", "POST /cgi-bin/webcgi/1008?bytes=67108864 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Cookie: " + kMadeUp + "\r\nContent-Length: 0\r\n\r\n", false));
    const size_t idle = open("idle", keep_alive_get("/6070"));
    all[steady].awaited = false;
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(eventually([&] { return sampler.now == kUploadsPerAddress; }, scaled_bound_ms(30000)))
        << "the unread answers' programs";
    // Their programs hold the address's uploads.
    EXPECT_EQ(ask("127.0.0.60", post("/1008", kMadeUp, "x")).status, 503);

    // The header a byte a second, the steady body a byte every 2 s.
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int s = 1; !done; ++s) {
            std::this_thread::sleep_until(all[header].from + std::chrono::seconds(s));
            (void)send(all[header].fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (s % 2 == 0)
                (void)send(all[steady].fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    });
    await_closes(all, kTimeBoundMs);
    done = true;
    feeder.join();
    const bool steady_open = all[steady].closed_ms < 0;
    for (auto &a : all)
        close(a.fd);

    const struct {
        size_t conn;
        double least_ms;
    } timed[] = {{header, kHeaderMs}, {body, kBodyMs}, {login, kLoginBodyMs}, {idle, kKeepaliveMs}};
    for (const auto &t : timed) {
        const Awaited &a = all[t.conn];
        EXPECT_GE(a.closed_ms, t.least_ms) << a.what << ": closed before its time";
        EXPECT_LT(a.closed_ms, kTimeBoundMs) << a.what << ": not closed within " << kTimeBoundMs << " ms";
        printf("%s closed after %.0f ms: %s\n", a.what, a.closed_ms, a.got.substr(0, 12).c_str());
    }
    // A dropped login time leaves the body's 10 s; one of 5 s ends first.
    EXPECT_LT(all[login].closed_ms, kBodyMs) << "a login body had the time of another body";
    EXPECT_TRUE(steady_open) << "a login body that kept coming was closed after " << all[steady].closed_ms << " ms";
    for (size_t u : unread) {
        EXPECT_GE(all[u].closed_ms, kSendMs) << "an unread answer dropped before its time";
        EXPECT_LT(all[u].closed_ms, kTimeBoundMs) << "an unread answer kept past " << kTimeBoundMs << " ms";
    }
    printf("unread answer closed after %.0f ms\n", all[unread[0]].closed_ms);
    // What they held is free: their programs ended, their places let in.
    EXPECT_TRUE(eventually([&] { return sampler.now == 0; }, scaled_bound_ms(30000))) << sampler.now << " still run";
    EXPECT_EQ(ask("127.0.0.60", post("/1008", kMadeUp, "x")).status, 200);
    static_assert(kTimeBoundMs < kNginxDefaultMs, "a dropped time would pass");
}

// The bodies' lengths: each route's largest is let in (a held body whole,
// an upload's program at its head), one a byte longer is refused by its
// length before any program starts, on every path to the route; an upload
// without a session cookie is refused before its body.
TEST_F(Limits, BodiesAreRefusedPastTheirRoutesLength) {
    const struct Case {
        const char *target;
        long long limit;
        bool upload;
        const char *refusal;
    } cases[] = {
        {"/cgi-bin/webcgi/1000", CGI_BODY_LIMIT_NO_SESSION, false, "body too large"},
        {"/cgi-bin/webcgi/1018", CGI_BODY_LIMIT_NO_SESSION, false, "body too large"},
        {"/cgi-bin//webcgi/./1018", CGI_BODY_LIMIT_NO_SESSION, false, "body too large"},
        {"/cgi-bin/webcgi/%31000", CGI_BODY_LIMIT_NO_SESSION, false, "body too large"},
        {"/cgi-bin/webcgi/6070", 1 << 20, false, "body too large"},
        {"/cgi-bin/webcgi/1008", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin/webcgi/1010", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin/webcgi/1019", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin/webcgi/2079", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin/webcgi/6082", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin//webcgi/6082", CGI_UPLOAD_LIMIT_FIRMWARE, true, "upload too large"},
        {"/cgi-bin/webcgi/oem", CGI_UPLOAD_LIMIT_OEM, true, "upload too large"},
        {"/cgi-bin/webcgi/6321", CGI_UPLOAD_LIMIT_SOUND, true, "upload too large"},
        {"/cgi-bin/webcgi/7084", CGI_UPLOAD_LIMIT_CERT, true, "upload too large"},
    };
    auto head = [](const std::string &target, long long length, const std::string &cookie) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
               "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
               "\r\nConnection: close\r\n\r\n";
    };
    // The reply, as soon as it has come whole: the server closes the
    // connection only once it has given up on the body.
    auto reply = [&](const std::string &from, const std::string &request, std::string *body) {
        KeepAlive c(from.c_str(), server.port());
        return c.ask(request, nullptr, body);
    };
    int source = 70;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const std::string from = address(source++);
        int before = starts();
        std::string body;
        // Only the head: a server that waited for the body would hold it.
        ASSERT_EQ(reply(from, head(c.target, c.limit + 1, kMadeUp), &body), 413) << body;
        EXPECT_NE(body.find(c.refusal), std::string::npos) << body;
        EXPECT_EQ(starts(), before) << "a program started for a body past the limit";
        if (c.upload) {
            for (const std::string cookie : {"", "other=1", "sessionId="}) {
                // Stops at the first: an upload let in waits for its body.
                ASSERT_EQ(reply(from, head(c.target, c.limit, cookie), &body), 401) << "cookie \"" << cookie << "\": " << body;
                EXPECT_NE(body.find("login required"), std::string::npos) << body;
            }
            EXPECT_EQ(starts(), before) << "a program started for an upload without a session";
            // The largest: its program starts with its head.
            const int fd = connect_from(from.c_str(), server.port());
            ASSERT_GE(fd, 0);
            const std::string h = head(c.target, c.limit, kMadeUp);
            EXPECT_EQ(send(fd, h.data(), h.size(), MSG_NOSIGNAL), ssize_t(h.size()));
            ASSERT_TRUE(eventually([&] { return starts() == before + 1; }, scaled_bound_ms(30000)))
                << "the largest upload's program did not start with its head";
            close(fd);
        } else {
            EXPECT_EQ(reply(from, head(c.target, c.limit, "") + std::string(size_t(c.limit), ' '), &body), 200) << body;
            EXPECT_EQ(starts(), before + 1);
        }
    }
}
} // namespace

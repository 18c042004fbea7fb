// Clients that send their requests slowly, through the deployed nginx
// configuration (config/nginx.conf.in): the server holds a body until it
// is whole, so that a slow one holds a connection of the server and no
// program; what one address holds is bounded (40 requests in progress),
// the pool's 64 programs take whole requests only, each slow request ends
// within the server's time, users are served meanwhile, many users at one
// address are not refused, and slow but steady uploads and the firmware's
// largest image still pass.
#include "attacks.h"

#include "cgi_form.h"
#include "raw_http.h"

#include "eventually.h"
#include "nvr_path.h"

#include "fsutil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kPerAddress = 40;              // config/nginx.conf.in: limit_conn address
constexpr double kHeaderMs = 10000;          // client_header_timeout
constexpr double kLoginBodyMs = 5000;        // a login's client_body_timeout

// A request whose body of 1 000 bytes is to come slowly: an OSD name, with
// a session; or a login of `length` bytes.
std::string streamed_head(const std::string &cookie) {
    return "POST /cgi-bin/webcgi/6002 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n"
           "{\"camId\":0,\"camName\":\"";
}
std::string login_head(size_t length) {
    return "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n{\"userName\":\"admin\",\"md5\":\"";
}
std::vector<std::string> from(int first, int addresses, int each) {
    std::vector<std::string> v;
    for (int a = first; a < first + addresses; ++a)
        v.insert(v.end(), size_t(each), "127.0.0." + std::to_string(a));
    return v;
}

class SlowClients : public WebSystem {
protected:
    // webcgi's times at a tenth; the server's own are not scaled.
    SlowClients() { cgi_env["NVR_TIME_SCALE"] = "0.1"; }
};

// 200 clients from one address, with a session, trickle bodies of a route
// that needs one, a byte a second: 40 of them are held by the server, the
// rest refused "503" with Retry-After at once; no webcgi runs while the
// bodies come (the server holds each until it is whole), and a login from
// another address is answered meanwhile.
TEST_F(SlowClients, OneAddressHoldsAtMostItsShare) {
    std::string cookie;
    log_in_admin(cookie);
    ProcessSampler sampler(server.fcgiwrap_pid(), built_program("webcgi/webcgi"));
    Trickle t;
    t.sources = from(1, 1, 200);
    t.head = streamed_head(cookie);
    t.port = server.port();
    t.every_ms = 1000;
    t.limit_ms = 6000; // within the server's 10 s between two bytes
    std::thread trickle([&] { t.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const auto at = Clock::now();
    const Reply in = exchange("127.0.0.2", server.port(), post("/1000", "", kLogin), kAnswerMs);
    const double login_ms = ms_since(at);
    trickle.join();
    sampler.stop();

    EXPECT_EQ(t.refused_connects, 0);
    int refused = 0;
    for (const auto &e : t.ended) {
        EXPECT_EQ(e.status, 503) << "after " << e.ms << " ms";
        EXPECT_TRUE(e.retry_after);
        refused += e.status == 503;
    }
    // The others were held, none answered.
    EXPECT_EQ(refused, 200 - kPerAddress);
    // The admin's login had ended before; the user's own is one.
    EXPECT_LE(sampler.most, 1) << "a slow body held a program";
    EXPECT_FALSE(session_of(in).empty()) << in.status << " " << in.body;
    EXPECT_LT(login_ms, kAnswerMs);
    printf("one address: %d held, %d refused 503; at most %d webcgi at once; a login meanwhile in %.0f ms\n",
           200 - refused, refused, sampler.most, login_ms);
}

// 160 clients with a session from 8 addresses trickle bodies, then send
// their rest all at once: none is refused, no webcgi runs while they come,
// and the whole requests then wait for a program of the pool, at most 64 at
// once, each answered by webcgi.
TEST_F(SlowClients, SlowBodiesReachThePoolWhole) {
    std::string cookie;
    log_in_admin(cookie);
    ProcessSampler sampler(server.fcgiwrap_pid(), built_program("webcgi/webcgi"));
    const std::string head = streamed_head(cookie);
    const std::string rest = std::string(1000 - (head.size() - head.find("\r\n\r\n") - 4) - 2 - 10, 'a') + "\"}";
    std::vector<int> fds;
    for (const auto &source : from(10, 8, 20)) {
        const int fd = connect_from(source.c_str(), server.port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    }
    for (int i = 0; i < 10; ++i) { // a byte every 200 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int fd : fds)
            ASSERT_EQ(send(fd, "b", 1, MSG_NOSIGNAL), 1);
    }
    const int while_slow = sampler.most;
    for (int fd : fds)
        ASSERT_EQ(send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), ssize_t(rest.size()));
    std::map<int, int> statuses;
    for (int fd : fds) {
        const std::string got = read_until_closed(fd, kAnswerMs);
        close(fd);
        ++statuses[got.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(got.c_str() + 9) : 0];
    }
    sampler.stop();
    EXPECT_EQ(while_slow, 0) << "a slow body held a program";
    EXPECT_LE(sampler.most, WEB_SERVER_PROGRAMS);
    EXPECT_EQ(statuses[200], int(fds.size())) << "answers other than webcgi's 200: " << statuses.size();
    printf("160 slow bodies: %d webcgi while they came, at most %d at once once whole; %d answered 200\n", while_slow,
           sampler.most, statuses[200]);
}

// A login whose body pauses for less than its time holds no program while
// it waits and is answered with a session once whole; one whose body stops
// is closed after the login's 5 s, still without a program.
TEST_F(SlowClients, ASlowLoginHoldsNoProgram) {
    ProcessSampler sampler(server.fcgiwrap_pid(), built_program("webcgi/webcgi"));
    const std::string head = login_head(kLogin.size()), body = kLogin.substr(27);
    ASSERT_EQ(head.substr(head.size() - 27), kLogin.substr(0, 27));
    const int paused = connect_from("127.0.0.2", server.port()), stopped = connect_from("127.0.0.3", server.port());
    ASSERT_GE(paused, 0);
    ASSERT_GE(stopped, 0);
    const auto sent = Clock::now();
    for (int fd : {paused, stopped})
        ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(int(kLoginBodyMs * 0.6)));
    EXPECT_EQ(sampler.most, 0) << "a login waiting for its body holds a program";
    ASSERT_EQ(send(paused, body.data(), body.size(), MSG_NOSIGNAL), ssize_t(body.size()));
    const std::string reply = read_until_closed(paused, kAnswerMs), none = read_until_closed(stopped, 30000);
    const double took = ms_since(sent);
    close(paused);
    close(stopped);
    sampler.stop();
    EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 200"), 0) << reply;
    EXPECT_NE(reply.find("\"sessionId\": \""), std::string::npos) << reply;
    EXPECT_EQ(none, "") << "the stopped login was answered";
    EXPECT_GE(took, kLoginBodyMs);
    EXPECT_LE(sampler.most, 1) << "the paused login's program, and no other";
}

// The server and the test each hold a descriptor per connection: the limit
// is raised as far as this process may, before the server starts.
class ManyConnections : public SlowClients {
protected:
    void SetUp() override {
        ASSERT_TRUE(raise_descriptors(20000, 16384)) << "8 192 connections need twice as many descriptors";
        SlowClients::SetUp();
    }
    static constexpr int kRounds = 30;
    const double attack_ms = (kRounds + 1) * kUserPaceMs;
    Trickle attack(std::vector<std::string> sources, std::string head, std::string chunk, double every_ms) const {
        Trickle t;
        t.sources = std::move(sources);
        t.head = std::move(head);
        t.chunk = std::move(chunk);
        t.port = server.port();
        t.every_ms = every_ms;
        t.again_ms = 100;
        t.open_for_ms = attack_ms;
        t.limit_ms = attack_ms;
        return t;
    }
    void expect_bars(const Watch &w, const char *attack, long room_kib = kServerRoomKiB) {
        expect_attack_bars(w, kRounds, attack, room_kib);
    }
};

// While clients without an account hold what they can, a user at an
// address of its own logs in and asks for the account list every 2 s:
// login bodies a byte every 3 s (within their 5 s) from 64 addresses, from
// 200 more, and 4 each from 64 more (520 in all, held by the server with no
// program), and headers a byte every 5 s on 1 000 connections of one
// address, each closed 10 s after its connection however its bytes come,
// and opened again. A connection that sent half a request line and then
// nothing is closed within the header's time too.
TEST_F(ManyConnections, UsersAreServedWhileClientsWithoutAnAccountWait) {
    Watch w(server, built_program("webcgi/webcgi"));
    std::vector<Trickle> attacks;
    const std::string login = login_head(size_t(CGI_BODY_LIMIT_NO_SESSION));
    attacks.push_back(attack(from(100, 64, 1), login, "0", 3000));
    attacks.push_back(attack([] {
        std::vector<std::string> v;
        for (int a = 0; a < 200; ++a)
            v.push_back("127.0.1." + std::to_string(a));
        return v;
    }(), login, "0", 3000));
    attacks.push_back(attack(from(10, 64, 4), login, "0", 3000));
    attacks.push_back(attack(from(3, 1, 1000), "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ",
                             "a", 5000));
    std::vector<Holders::Group> idle(1);
    idle[0].sources = {"127.0.0.4"};
    idle[0].head = "POST /cgi-bin/webc";
    Holders holders;
    ASSERT_TRUE(holders.open(server.port(), idle));
    std::vector<std::thread> threads;
    for (auto &t : attacks)
        threads.emplace_back([&t] { t.run(); });
    w.rounds(server.port(), kRounds);
    for (auto &t : threads)
        t.join();
    const double idle_closed_after = holders.closed_after_ms(0);
    holders.stop();
    w.stop();

    expect_bars(w, "slow login bodies and headers");
    const char *names[] = {"64 addresses x 1", "200 addresses x 1", "64 addresses x 4", "slow headers"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        // Held by the server throughout: none refused, none ended.
        EXPECT_EQ(attacks[i].refused_connects, 0);
        EXPECT_EQ(attacks[i].ended.size(), 0u) << "a login body that kept coming ended";
        EXPECT_EQ(attacks[i].unfinished, int(attacks[i].sources.size()));
    }
    // The slow headers were closed, none answered, none before its time.
    EXPECT_GE(attacks[3].ended.size(), attacks[3].sources.size());
    int answered = 0;
    double first_ms = 1e9;
    for (const auto &e : attacks[3].ended) {
        answered += e.status != 0;
        first_ms = std::min(first_ms, e.ms);
    }
    EXPECT_EQ(answered, 0) << "a header that never ended was answered";
    // The server's time runs from its accept, a little before the
    // client's connect returns.
    EXPECT_GE(first_ms, kHeaderMs - 100) << "a header closed before its time";
    EXPECT_GE(idle_closed_after, kHeaderMs - 1000) << "half a request line closed before the header's time";
    EXPECT_LT(idle_closed_after, 45000) << "half a request line kept past the header's time";
    printf("slow headers: %zu closed, the first after %.0f ms; half a request line closed %.0f ms after its last "
           "byte\n",
           attacks[3].ended.size(), first_ms, idle_closed_after);
}

// The recorder's firewall rule (README: at most 256 connections of one
// source address) in a network namespace of this test program's own, before
// coresvc and the server start: the test runs as an entry of its own.
class Firewalled : public ManyConnections {
protected:
    void SetUp() override {
        if (geteuid() != 0 || access(IPTABLES_PROGRAM, X_OK) != 0)
            GTEST_SKIP() << "needs root and " IPTABLES_PROGRAM " (Debian package iptables) for a network namespace";
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no network namespace of its own: " << strerror(errno);
        const auto up = run_process("/usr/sbin/ip", {"link", "set", "lo", "up"}, {}, "");
        ASSERT_EQ(up.exit_code, 0) << up.err;
        ManyConnections::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        const auto rule = run_process(IPTABLES_PROGRAM,
                                      {"-A", "INPUT", "-p", "tcp", "--syn", "--dport", std::to_string(server.port()),
                                       "-m", "connlimit", "--connlimit-above", "256", "--connlimit-mask", "32", "-j",
                                       "REJECT", "--reject-with", "tcp-reset"},
                                      {}, "");
        if (rule.exit_code != 0)
            GTEST_SKIP() << "the firewall rule cannot be set here: " << rule.err;
    }
    std::vector<std::string> at_the_cap(int addresses) const {
        std::vector<std::string> v;
        for (int a = 0; a < addresses; ++a)
            v.insert(v.end(), kCap, "127.0.1." + std::to_string(10 + a));
        return v;
    }
    static constexpr int kCap = 256;
};

// 32 addresses at the firewall's cap send headers a byte every 10 s (8 192
// connections, half the server's 16 384), each closed at its header's
// time and opened again: a 257th connection of one of them is refused by
// the rule, and the user at an address of its own is served.
TEST_F(Firewalled, SlowHeadersFromAddressesAtTheCapLeaveUsersIn) {
    Watch w(server, built_program("webcgi/webcgi"));
    Trickle t = attack(at_the_cap(32), "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "a", 10000);
    std::thread attacker([&] { t.run(); });
    // Once the address is at its cap, one more connection is reset.
    EXPECT_TRUE(eventually(
        [&] {
            const int over = connect_from("127.0.1.10", server.port(), 2000);
            if (over < 0)
                return true;
            close(over);
            return false;
        },
        scaled_bound_ms(30000), 100))
        << "a connection past the cap was taken";
    w.rounds(server.port(), kRounds);
    attacker.join();
    w.stop();
    // nginx holds about 7 KiB for each header still coming (its request's
    // first block of memory, the header's buffer, the variables): 8 192 of
    // them are 57 MiB, and what connections opened again leave in its heap
    // takes it to 58-66 MiB measured, at the edge of the 64 MiB the other
    // attacks keep within. Here 10 KiB a connection.
    expect_bars(w, "slow headers of 32 addresses at the firewall's cap", long(t.sources.size()) * 10);
    int answered = 0;
    for (const auto &e : t.ended)
        answered += e.status != 0;
    EXPECT_EQ(answered, 0) << "a header that never ended was answered";
    printf("32 addresses at the cap: %zu headers closed at their time, %d connections refused by the rule\n",
           t.ended.size(), t.refused_connects);
}

// 32 clients at one address (users behind one router, or a program polling
// with several requests at once): 12 log in and refresh the account list, 12
// write OSD names, each to a channel of its own, and 8 read them, all at
// once. None is refused, and each channel keeps the last name its writer
// was told was stored (or one it wrote after it).
TEST_F(SlowClients, ManyClientsAtOneAddressAreServed) {
    constexpr int kLoggers = 12, kWriters = 12, kReaders = 8, kRounds = 12;
    constexpr const char *kShared = "127.0.0.50";
    ProcessSampler sampler(server.fcgiwrap_pid(), built_program("webcgi/webcgi"));
    struct Client {
        int refused = 0, failed = 0, requests = 0;
        int acknowledged = -1, attempted = -1; // the writer's last name of each
        std::string first_failure;
    };
    std::vector<Client> clients(kLoggers + kWriters + kReaders);
    std::atomic<int> ready{0};
    auto note = [](Client &c, const Reply &r, const char *what) {
        ++c.requests;
        if (r.status == 503)
            ++c.refused;
        else if (r.status != 200 && ++c.failed == 1)
            c.first_failure = std::string(what) + " " + std::to_string(r.status) + ": " + r.body.substr(0, 200);
        return r.status == 200;
    };
    auto name = [](int w, int k) { return "w" + std::to_string(w) + "n" + std::to_string(k); };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            Client &c = clients[i];
            const int port = server.port();
            std::string cookie = session_of(exchange(kShared, port, post("/1000", "", kLogin)));
            ++c.requests;
            if (cookie.empty())
                ++c.refused; // counted with the logins: the first one is a login too
            ++ready;
            while (ready < int(clients.size()))
                std::this_thread::yield();
            for (int k = 0; k < kRounds && !cookie.empty(); ++k) {
                if (i < size_t(kLoggers)) {
                    if (k % 3 == 0) {
                        const Reply in = exchange(kShared, port, post("/1000", "", kLogin));
                        const std::string again = session_of(in);
                        if (note(c, in, "login") && again.empty() && ++c.failed == 1)
                            c.first_failure = "a login without a session: " + in.body.substr(0, 200);
                        if (!again.empty())
                            cookie = again;
                    } else {
                        note(c, exchange(kShared, port, get("/6070", cookie)), "list");
                    }
                } else if (i < size_t(kLoggers + kWriters)) {
                    const int w = int(i) - kLoggers;
                    c.attempted = k;
                    const Reply r = exchange(kShared, port,
                                             post("/6002", cookie,
                                                  "{\"camId\":" + std::to_string(w) + ",\"camName\":\"" + name(w, k) +
                                                      "\"}"));
                    if (note(c, r, "write") && r.body.find("OK") != std::string::npos)
                        c.acknowledged = k;
                } else {
                    note(c, exchange(kShared, port, post("/6000", cookie, std::to_string(k % kWriters))), "read");
                }
            }
        });
    for (auto &t : threads)
        t.join();
    sampler.stop();

    std::string cookie;
    log_in_admin(cookie);
    int requests = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        const Client &c = clients[i];
        SCOPED_TRACE("client " + std::to_string(i));
        requests += c.requests;
        EXPECT_EQ(c.refused, 0) << "refused at one address";
        EXPECT_EQ(c.failed, 0) << c.first_failure;
        if (i < size_t(kLoggers) || i >= size_t(kLoggers + kWriters))
            continue;
        const int w = int(i) - kLoggers;
        ASSERT_GE(c.acknowledged, 0) << "no name was stored";
        const Reply r = exchange("127.0.0.2", server.port(), post("/6000", cookie, std::to_string(w)));
        ASSERT_EQ(r.status, 200) << r.body;
        const size_t at = r.body.find("\"camName\": \"");
        ASSERT_NE(at, std::string::npos) << r.body;
        const std::string kept = r.body.substr(at + 12, r.body.find('"', at + 12) - at - 12);
        bool known = false;
        for (int k = c.acknowledged; k <= c.attempted; ++k)
            known = known || kept == name(w, k);
        EXPECT_TRUE(known) << "channel " << w << " holds \"" << kept << "\", its last stored name was "
                           << name(w, c.acknowledged);
    }
    EXPECT_LE(sampler.most, kPerAddress);
    printf("%d requests from one address; at most %d webcgi at once, %ld KiB RSS in all\n", requests, sampler.most,
           sampler.most_kib);
}

// The routes open without a session take a body of at most their limit; a
// longer one is refused by its length on every path that reaches those
// routes. One without a length is taken when it is whole as its head comes
// (the server then knows its length); the server refuses one still coming
// with "411 Length Required", as every streamed body (webcgi needs its
// length): a chunked body costs the server nothing while it comes.
TEST_F(SlowClients, BodiesWithoutASessionAreTakenUpToTheirLimit) {
    const size_t limit = size_t(CGI_BODY_LIMIT_NO_SESSION);
    auto padded = [](std::string body, size_t size) { return body + std::string(size - body.size(), ' '); };
    auto chunked = [](const std::string &path, const std::string &body) {
        char size[32];
        snprintf(size, sizeof size, "%zx", body.size());
        return "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
    };
    auto raw = [](const std::string &target, const std::string &body) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    const struct Case {
        const char *what;
        std::string request;
        int status;
        const char *reply; // in the reply's body
    } cases[] = {
        {"a login of the most bytes", post("/1000", "", padded(kLogin, limit)), 200, "\"sessionId\": \""},
        {"a login a byte longer", post("/1000", "", padded(kLogin, limit + 1)), 413, "body too large"},
        {"a login without a length, whole", chunked("/1000", kLogin), 200, "\"sessionId\": \""},
        {"a link's login of the most bytes", post("/1018", "", padded("{}", limit)), 302, ""},
        {"a link's login a byte longer", post("/1018", "", padded("{}", limit + 1)), 413, "body too large"},
        {"by another path to the login", raw("/cgi-bin//webcgi/./%31000", padded(kLogin, limit + 1)), 413,
         "body too large"},
        {"a route that needs a session", post("/6070", "", padded("{}", limit + 1)), 401, "login required"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = exchange("127.0.0.1", server.port(), c.request);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_NE(r.body.find(c.reply), std::string::npos) << r.body;
    }
}

// HTTP/2 is off: a request with prior knowledge on the plain port is not
// served as HTTP/2 (the server's answer, if any, is no HTTP/2 frame).
TEST_F(SlowClients, HTTP2IsNotServed) {
    const int fd = connect_from("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    // The client preface and an empty SETTINGS frame.
    const std::string preface = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\x04\0\0\0\0\0", 9);
    ASSERT_EQ(send(fd, preface.data(), preface.size(), MSG_NOSIGNAL), ssize_t(preface.size()));
    const std::string got = read_until_closed(fd, 10000);
    close(fd);
    // An HTTP/2 server answers with its own SETTINGS frame (type 4).
    EXPECT_FALSE(got.size() >= 9 && got[3] == '\x04') << "answered as HTTP/2";
    EXPECT_TRUE(got.empty() || got.compare(0, 7, "HTTP/1.") == 0) << got.substr(0, 200);
}

// An upload of 4 MiB that comes at twice the least pace the body's time
// allows (1 MiB at once, then 48 KiB every 96 ms: 500 KB/s against the
// 250 KB/s that 500 bytes a second are at this scale) is read whole.
class SlowUpload : public WebSystem {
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
    const std::string reply = read_until_closed(fd, 30000);
    close(fd);
    EXPECT_TRUE(sent) << "the server stopped reading after " << at << " bytes: " << reply;
    EXPECT_GE(ms_since(start), 5000.0); // it did come slowly
    const size_t open = reply.find("data:["), close_at = reply.find(']', open);
    ASSERT_NE(reply.find("CGI OK status:[0]"), std::string::npos) << reply;
    ASSERT_NE(close_at, std::string::npos);
    const std::string kept = reply.substr(open + 6, close_at - open - 6);
    EXPECT_EQ(root.read("/tmp/" + kept), data);
}

// The firmware route takes an image of its largest size (256 MiB): the
// server streams it to webcgi, whose answer comes once it is all sent.
TEST_F(SlowClients, TheFirmwareRouteTakesItsLargestBody) {
    std::string cookie;
    log_in_admin(cookie);
    const size_t length = size_t(CGI_UPLOAD_LIMIT_FIRMWARE);
    RawHttp client;
    ASSERT_TRUE(client.open(server.port(), "POST /cgi-bin/webcgi/1010 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                               "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                               "Content-Length: " + std::to_string(length) +
                                               "\r\nConnection: close\r\n\r\n"));
    size_t sent = 0;
    client.send_body(length, 'f', 60000, &sent);
    client.read_until(SIZE_MAX, 60000);
    EXPECT_EQ(sent, length) << "answered before the whole image: " << client.received().substr(0, 300);
    EXPECT_EQ(client.status(), 200) << client.received().substr(0, 300);
}

} // namespace

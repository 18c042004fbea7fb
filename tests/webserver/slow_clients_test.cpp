// Clients that send their requests slowly, through the deployed lighttpd
// configuration: what they hold of the recorder's processes, memory and
// connections stays within the configuration's bounds
// (config/lighttpd-limits.lua: 40 requests in progress for one address, 64
// in all, and a rate and smaller shares for requests without a session; a
// login's body streams to webcgi, which gives it 2 s), each of their
// requests ends within its time, users are served meanwhile,
// many users at one address are not refused, and a slow but steady upload
// still passes.
#include "attacks.h"

#include "cgi_body.h"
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
constexpr int kPerAddress = 40, kInAll = 64; // config/lighttpd-limits.lua

// The memory one webcgi waiting for a login body may hold: it holds about
// 1.1 MB (a static program and a 4 KiB body buffer); a sanitized one adds
// the sanitizer's own tables.
#ifdef SLOW_SANITIZED
constexpr long kProcessKiB = 96 << 10;
#else
constexpr long kProcessKiB = 8 << 10;
#endif

// A request whose body of `length` bytes is to come slowly: to a route that
// streams its body to webcgi (an OSD name, with a session), or a login.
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

class SlowClients : public WebSystem {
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

// 200 clients from one address, with a session, keep trickling bodies of a
// streaming route open for 16 s (eight of the body's times), each opening
// again 1 s after its request ended: at most 40 of them run at once, and a
// login from another address is answered meanwhile. 200 connections cost
// little: the trickled bytes are 1 000 sends a second, the refused requests
// about 200 answers a second.
TEST_F(SlowClients, OneAddressHoldsAtMostItsShare) {
    std::string cookie;
    log_in_admin(cookie);
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    Trickle t;
    t.sources.assign(200, "127.0.0.1");
    t.head = streamed_head(cookie);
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
    // The first 40 were let in and held until their time was up; the rest
    // were refused before any program started.
    EXPECT_GE(timed_out, kPerAddress);
    EXPECT_GT(refused, 0);
    // The trickling requests' 40 and the login's one.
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

// 160 clients with a session from 8 addresses at once, 20 each: 64 run at
// once in all, whatever the addresses' shares would allow.
TEST_F(SlowClients, AllAddressesHoldAtMostTheServersShare) {
    std::string cookie;
    log_in_admin(cookie);
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    Trickle t;
    for (int a = 10; a < 18; ++a)
        for (int i = 0; i < 20; ++i)
            t.sources.push_back("127.0.0." + std::to_string(a));
    t.head = streamed_head(cookie);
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
    printf("at most %d webcgi at once, %ld KiB RSS (%ld KiB PSS) in all; %d answered 408, %d refused 503\n",
           sampler.most, sampler.most_kib, sampler.most_pss_kib, timed_out, refused);
}

// The server and the test each hold a descriptor per connection: the limit
// is raised as far as this process may, before the server starts (it
// inherits it and raises it to its server.max-fds when it may).
class ManyConnections : public SlowClients {
protected:
    void SetUp() override {
        rlimit l{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &l), 0);
        l.rlim_cur = std::max<rlim_t>(l.rlim_cur, std::min<rlim_t>(l.rlim_max, 8192));
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &l), 0);
        ASSERT_GE(l.rlim_cur, rlim_t(2048)) << "ulimit -n: 1 000 connections need twice as many descriptors";
        SlowClients::SetUp();
    }
};

// While clients without an account hold what they can (login bodies paced
// from 4 addresses, logins trickled from 64 more, headers sent a byte at a
// time on 1 000 connections of one address), a user at an address of its
// own logs in and asks for the account list every second: nearly each is
// answered (on a quiet machine within 2 s, bench/README.md; here within ten
// times that, NVR_TIME_SCALE), and no more webcgi run than the limit in
// all. The login bodies are answered within their time (or refused at
// once), the headers that keep coming are not; a connection that sent half
// a request line and then nothing is closed within its idle time (the
// deployed 20 s).
TEST_F(ManyConnections, UsersAreServedWhileClientsWithoutAnAccountWait) {
    constexpr double kIdleMs = 20000; // server.max-read-idle
    constexpr int kRounds = 30;
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    const ServerMemory idle = server_memory(server.pid());
    std::vector<Holders::Group> groups(4);
    for (int a = 10; a < 14; ++a)
        for (int i = 0; i < 16; ++i)
            groups[0].sources.push_back("127.0.0." + std::to_string(a));
    groups[0].head = login_head(size_t(CGI_BODY_LIMIT_NO_SESSION)); // 50 bytes a second: 80 s
    groups[0].chunk = std::string(10, '0');
    groups[0].every_ms = 200;
    for (int a = 100; a < 164; ++a)
        groups[1].sources.push_back("127.0.0." + std::to_string(a));
    groups[1].head = login_head(1000);
    groups[1].chunk = "0";
    groups[1].every_ms = 1000;
    groups[2].sources.assign(1000, "127.0.0.3");
    groups[2].head = "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    groups[2].chunk = "a";
    groups[2].every_ms = 5000;
    groups[3].sources.assign(1, "127.0.0.4");
    groups[3].head = "POST /cgi-bin/webc";
    Holders holders;
    ASSERT_TRUE(holders.open(server.port(), groups)) << "the server took " << holders.opened() << " connections";
    const auto opened = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ServerMemory held = server_memory(server.pid());
    const int waiting = holders.opened();

    UserRounds user;
    for (int round = 0; round < kRounds && !user.failed(); ++round) {
        std::this_thread::sleep_until(opened + std::chrono::seconds(1 + round));
        user.round(server.port());
    }
    // The idle one's time has passed by now; it is closed within the second
    // the server's check takes, or half its time more at the most.
    while (!user.failed() && holders.closed(3) == 0 && ms_since(opened) < kIdleMs * 1.5)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int slow_closed = holders.closed(2);
    const int paced_closed = holders.closed(0), trickled_closed = holders.closed(1);
    const double idle_closed_after = holders.closed_after_ms(3);
    holders.stop();
    sampler.stop();

    // At least 29 of 30 of each.
    EXPECT_GE(user.logins, kRounds - 1) << user.late_text();
    EXPECT_GE(user.lists, kRounds - 1) << user.late_text();
    printf("%s", user.late_text().c_str());
    EXPECT_LE(sampler.most, kInAll);
    // The login bodies were answered within their time, or refused at once.
    EXPECT_EQ(paced_closed, int(groups[0].sources.size()));
    EXPECT_EQ(trickled_closed, int(groups[1].sources.size()));
    // The headers that keep coming held throughout.
    EXPECT_EQ(slow_closed, 0);
    if (!user.failed()) { // it waited for it
        EXPECT_GE(idle_closed_after, 0.0) << "half a request line was kept past its idle time";
        if (idle_closed_after >= 0) {
            EXPECT_GE(idle_closed_after, kIdleMs - 1000) << "closed before its idle time";
        }
    }
    // What a waiting connection costs the server (about 6 KiB; a tenth of
    // the bound).
    const long per_connection = (held.rss - idle.rss) / waiting;
    EXPECT_LE(per_connection, 64);
    RecordProperty("server_kib_per_connection", int(per_connection));
    printf("lighttpd: %ld KiB RSS (%ld PSS) idle, %ld KiB RSS (%ld PSS) with %d connections waiting; at most "
           "%d webcgi at once; %d of %d logins and %d of %d lists answered in time; the idle connection closed %.0f ms "
           "after its last byte\n",
           idle.rss, idle.pss, held.rss, held.pss, waiting, sampler.most, user.logins, kRounds, user.lists, kRounds,
           idle_closed_after);
}

// Clients without an account that send what costs the server most per
// byte, each opening again once answered: login bodies one byte per packet
// (256 connections of one address, 64 of each of 8 more), login bodies of
// one-byte chunks, login bodies paced at 145 bytes a second from 4
// addresses, requests answered 401 in bursts from 2 addresses, and failed
// logins back to back from 2 more. Meanwhile a user at an address of its
// own logs in and asks for the account list every second: nearly each is
// answered, the server's memory stays within 64 MiB of its idle size, and no
// more webcgi run than the limit in all.
TEST_F(ManyConnections, UsersAreServedWhileClientsWithoutAnAccountSendBodies) {
    constexpr int kRounds = 30;
    constexpr long kServerRoomKiB = 64 << 10;
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    const ServerMemory idle = server_memory(server.pid());
    const double attack_ms = (kRounds + 1) * 1000.0;
    std::vector<Trickle> attacks;
    auto attack = [&](std::vector<std::string> sources, std::string head, std::string chunk, double every_ms,
                      double again_ms) {
        Trickle t;
        t.sources = std::move(sources);
        t.head = std::move(head);
        t.chunk = std::move(chunk);
        t.port = server.port();
        t.every_ms = every_ms;
        t.again_ms = again_ms;
        t.open_for_ms = attack_ms;
        t.limit_ms = attack_ms + kAnswerMs;
        attacks.push_back(std::move(t));
    };
    auto from = [](int first, int addresses, int each) {
        std::vector<std::string> v;
        for (int a = first; a < first + addresses; ++a)
            v.insert(v.end(), size_t(each), "127.0.0." + std::to_string(a));
        return v;
    };
    const std::string login = login_head(size_t(CGI_BODY_LIMIT_NO_SESSION));
    attack(from(20, 1, 256), login, "0", 100, 100);
    attack(from(30, 8, 64), login, "0", 100, 100);
    attack(from(40, 1, 64),
           "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
           "1\r\n0\r\n", 100, 100);
    attack(from(50, 4, 16), login, std::string(29, '0'), 200, 100);
    attack(from(60, 2, 32),
           "POST /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: 1000000\r\nConnection: close\r\n\r\n",
           "", 1e9, 500);
    const std::string wrong = R"({"userName":"admin","md5":")" + std::string(kOtherMd5) + "\"}";
    attack(from(70, 2, 20), post("/1000", "", wrong), "", 1e9, 1);
    std::vector<std::thread> threads;
    for (auto &t : attacks)
        threads.emplace_back([&t] { t.run(); });

    long most_kib = idle.rss;
    UserRounds user;
    const auto start = Clock::now();
    for (int round = 0; round < kRounds && !user.failed(); ++round) {
        std::this_thread::sleep_until(start + std::chrono::seconds(1 + round));
        user.round(server.port());
        most_kib = std::max(most_kib, server_memory(server.pid()).rss);
    }
    for (auto &t : threads)
        t.join();
    sampler.stop();
    most_kib = std::max(most_kib, server_memory(server.pid()).rss);

    // At least 29 of 30 of each.
    EXPECT_GE(user.logins, kRounds - 1) << user.late_text();
    EXPECT_GE(user.lists, kRounds - 1) << user.late_text();
    printf("%s", user.late_text().c_str());
    EXPECT_LE(most_kib - idle.rss, kServerRoomKiB) << "the server's memory grew with what the attack sent";
    EXPECT_LE(sampler.most, kInAll);
    int requests = 0;
    for (const auto &t : attacks)
        requests += int(t.ended.size());
    RecordProperty("server_kib_above_idle", int(most_kib - idle.rss));
    printf("lighttpd: %ld KiB RSS idle, at most %ld KiB under the attack (%d requests answered); at most %d webcgi "
           "at once; %d of %d logins and %d of %d lists answered in time, the slowest in %.0f ms\n",
           idle.rss, most_kib, requests, sampler.most, user.logins, kRounds, user.lists, kRounds, user.slowest_ms);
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
};

// 15 addresses at the firewall's cap send headers a byte every 5 s (3 840
// connections, far below the server's 8 192): a 257th connection of one of
// them is refused by the rule, and a user at an address of its own logs in
// and asks for the account list, each time answered.
TEST_F(Firewalled, SlowHeadersFromAddressesAtTheCapLeaveUsersIn) {
    constexpr int kAddresses = 15, kCap = 256, kRounds = 5;
    const ServerMemory idle = server_memory(server.pid());
    std::vector<Holders::Group> groups(1);
    for (int a = 0; a < kAddresses; ++a)
        groups[0].sources.insert(groups[0].sources.end(), kCap, "127.0.1." + std::to_string(10 + a));
    groups[0].head = "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    groups[0].chunk = "a";
    groups[0].every_ms = 5000;
    Holders holders;
    ASSERT_TRUE(holders.open(server.port(), groups)) << "the server took " << holders.opened() << " connections";
    const int over = connect_from("127.0.1.10", server.port(), 2000);
    if (over >= 0) { // refused by the rule, it gets no answer
        const std::string request = get("/6070", "");
        (void)send(over, request.data(), request.size(), MSG_NOSIGNAL); // the reset may have come
        const std::string got = read_until_closed(over, 2000);
        close(over);
        EXPECT_EQ(got, "") << "a connection past the cap was served";
    }
    UserRounds user;
    for (int round = 0; round < kRounds; ++round)
        user.round(server.port());
    const ServerMemory held = server_memory(server.pid());
    EXPECT_EQ(user.logins, kRounds) << user.late_text();
    EXPECT_EQ(user.lists, kRounds) << user.late_text();
    EXPECT_EQ(holders.closed(0), 0) << "a waiting connection was closed";
    const int waiting = holders.opened();
    const long per_connection = (held.rss - idle.rss) / waiting;
    EXPECT_LE(per_connection, 64);
    holders.stop();
    printf("lighttpd: %ld KiB RSS idle, %ld KiB with %d connections waiting (%ld KiB each)\n", idle.rss, held.rss,
           waiting, per_connection);
}

// A login holds its process from its head on, for at most its body's time:
// with its head in while the server was free, 63 of 64 requests with a
// session that come next start, and the login whose body never comes is
// answered "408" once its 2 s are up.
class FullServer : public SlowClients {
protected:
    FullServer() { cgi_env["NVR_TIME_SCALE"] = "1"; } // the holders' bodies last 20 s
};

TEST_F(FullServer, ALoginHoldsItsProcessForItsBodysTime) {
    std::string cookie;
    log_in_admin(cookie);
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
    // The admin's login has ended: the one webcgi seen next is this login's.
    ASSERT_TRUE(eventually([&] { return sampler.samples > 0 && sampler.now == 0; }, scaled_bound_ms(10000)));
    const int login = connect_from("127.0.0.2", server.port());
    ASSERT_GE(login, 0);
    const std::string head = login_head(kLogin.size());
    const auto sent = Clock::now();
    ASSERT_EQ(send(login, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    // Its head is in and its program runs before the others come: a loaded
    // machine's server may read them in any order once they are all there.
    ASSERT_TRUE(eventually([&] { return sampler.now >= 1; }, scaled_bound_ms(10000)));
    std::vector<Holders::Group> groups(1);
    for (int a = 10; a < 18; ++a)
        for (int i = 0; i < kInAll / 8; ++i)
            groups[0].sources.push_back("127.0.0." + std::to_string(a));
    groups[0].head = streamed_head(cookie);
    groups[0].chunk = "0";
    groups[0].every_ms = 1000;
    Holders holders;
    ASSERT_TRUE(holders.open(server.port(), groups));
    const std::string reply = read_until_closed(login, 30000);
    const double took = ms_since(sent);
    close(login);
    EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 408"), 0) << reply;
    EXPECT_GE(took, CGI_BODY_NO_SESSION_SECONDS * 1000.0);
    // The one refused, before its program started.
    EXPECT_TRUE(eventually([&] { return holders.replies() >= 1; }, scaled_bound_ms(10000)));
    holders.stop();
    sampler.stop();
    EXPECT_LE(sampler.most, kInAll);
}

// 32 clients at one address (users behind one router, or a program polling
// with several requests at once): 12 log in and refresh the account list, 12
// write OSD names, each to a channel of its own, and 8 read them, all at
// once. None is refused, and each channel keeps the last name its writer
// was told was stored (or one it wrote after it).
TEST_F(SlowClients, ManyClientsAtOneAddressAreServed) {
    constexpr int kLoggers = 12, kWriters = 12, kReaders = 8, kRounds = 12;
    constexpr const char *kShared = "127.0.0.50";
    ProcessSampler sampler(server.pid(), built_program("webcgi/webcgi"));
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

// The web server itself refuses a body longer than the limit of the routes
// open without a session by its length, before any program starts: served
// in webcgi's place, a stand-in that records its starts is started for the
// longest body they take and never for one a byte longer, whichever path
// names the route.
TEST_F(SlowClients, ALongerBodyWithoutASessionStartsNoProgram) {
    const std::string standin_root = root.dir() + "/standin";
    ASSERT_EQ(nvr_mkdirs(standin_root + "/var/run/webcgi"), 0);
    WebServer standin;
    std::string error;
    ASSERT_TRUE(standin.start(standin_root, START_RECORDER, &error)) << error;
    const std::string starts = standin_root + "/var/run/webcgi/starts";
    const size_t limit = size_t(CGI_BODY_LIMIT_NO_SESSION);
    // Only the head is sent: a server that waited for the body would hold it.
    auto announcing = [](const std::string &target, size_t length) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    for (const char *target : {"/cgi-bin/webcgi/1000", "/cgi-bin/webcgi/1018", "/cgi-bin//webcgi/./1018"}) {
        SCOPED_TRACE(target);
        unlink(starts.c_str());
        const Reply longer = exchange("127.0.0.1", standin.port(), announcing(target, limit + 1));
        EXPECT_EQ(longer.status, 413) << longer.body;
        EXPECT_NE(longer.body.find("body too large"), std::string::npos) << longer.body;
        std::string started;
        EXPECT_FALSE(nvr_read_file(starts, started)) << "a program started for it: " << started;
        const Reply most = exchange("127.0.0.1", standin.port(), announcing(target, limit) + std::string(limit, ' '));
        EXPECT_EQ(most.status, 200) << most.body;
        EXPECT_TRUE(nvr_read_file(starts, started));
        EXPECT_NE(started.find("/10"), std::string::npos) << started;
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

} // namespace

// Clients without an account that attack the deployed web server (nginx
// with fcgiwrap and the real webcgi), each test on a fresh server, while a
// user at an address of its own logs in and asks for the account list with
// its session every 2 s: it gets at least 29 of 30 answers of each kind
// within the answer's bound, the server with its programs grows by at most
// 64 MiB, and no more webcgi run than the pool holds. Each test is an entry
// of its own (it lasts the user's 30 rounds), run beside the others.
#include "attacks.h"

#include "cgi_form.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
constexpr int kRounds = 30;
constexpr int kLoginsRate = 16, kLoginsBurst = 96; // config/nginx.conf.in, zone "logins"
const std::string kMadeUp = "sessionId=" + std::string(32, 'f');
const std::string kWrongLogin = R"({"userName":"admin","md5":")" + std::string(kOtherMd5) + "\"}";

std::vector<std::string> from(int first, int addresses, int each) {
    std::vector<std::string> v;
    for (int a = first; a < first + addresses; ++a)
        v.insert(v.end(), size_t(each), "127.0.0." + std::to_string(a));
    return v;
}

std::string login_head(size_t length) {
    return "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n{\"userName\":\"admin\",\"md5\":\"";
}

// webcgi's times at a tenth (a request without a session reads the rest of
// its body for 0.2 s at most); the server and the test each hold a
// descriptor per connection.
class Attack : public WebSystem {
protected:
    Attack() { cgi_env["NVR_TIME_SCALE"] = "0.1"; }
    void SetUp() override {
        ASSERT_TRUE(raise_descriptors(16384, 8192)) << "the attacks hold thousands of connections";
        WebSystem::SetUp();
    }
    // The attack's time: the user's rounds and one pace more.
    const double attack_ms = (kRounds + 1) * kUserPaceMs;

    void expect_bars(const Watch &w, const char *attack, bool user_bar = true) {
        expect_attack_bars(w, kRounds, attack, kServerRoomKiB, user_bar);
    }
};

// 80 connections of 2 addresses each send 400 requests for the account
// list with a made-up session at once and never read, opened again every
// 18 s (just within the server's 20 s for an unread answer); 80 more of 2
// other addresses the same without a cookie. Each address gets its rate's
// share of webcgi, its other requests are refused at once; the answers
// nobody reads hold the server's buffers, not the pool.
TEST_F(Attack, UsersAreServedWhileAnswersGoUnread) {
    Watch w(server, built_program("webcgi/webcgi"));
    Pipelines cookie, none;
    cookie.start(server.port(), from(10, 2, 40), keep_alive_get("/6070", kMadeUp), 400, 18000);
    none.start(server.port(), from(12, 2, 40), keep_alive_get("/6070"), 400, 18000);
    w.rounds(server.port(), kRounds);
    cookie.stop();
    none.stop();
    w.stop();
    EXPECT_EQ(cookie.refused_connects() + none.refused_connects(), 0) << "the server refused a connection";
    EXPECT_GE(cookie.fills(), 2);
    expect_bars(w, "unread pipelines with and without a made-up session");
}

// 300 failed logins from one address as fast as it sends them: webcgi
// answers at most the logins' burst and rate for that time, the server
// refuses the rest, the user's logins meanwhile are not. Then, for the
// user's rounds, requests with a made-up session back to back from 2
// addresses (80 connections) and from 3 more (120), and bursts of 128 at
// once from 4 and from 8 addresses, each opening again 3 s after its answer.
TEST_F(Attack, UsersAreServedWhileMadeUpSessionsComeBackToBack) {
    Watch w(server, built_program("webcgi/webcgi"));
    Volley failed;
    std::thread logins([&] { failed.run("127.0.0.30", server.port(), keep_alive_post("/1000", kWrongLogin), 8, 60000, 300); });
    w.user.round(server.port()); // while the failed logins come
    logins.join();
    EXPECT_EQ(failed.answered + failed.refused, 300);
    EXPECT_EQ(failed.other, 0);
    EXPECT_TRUE(failed.every_refusal_says_when);
    EXPECT_LE(failed.answered, 1 + kLoginsBurst + int(std::ceil(kLoginsRate * failed.outer_s())) + 1)
        << "webcgi answered past the logins' rate";
    EXPECT_GE(failed.refused, 300 - (1 + kLoginsBurst + int(std::ceil(kLoginsRate * failed.outer_s())) + 1));
    printf("300 failed logins from one address in %.3f s: %d answered by webcgi, %d refused\n", failed.outer_s(),
           failed.answered, failed.refused);

    std::vector<Volley> back(5);
    std::vector<std::thread> threads;
    for (int a = 0; a < 5; ++a)
        threads.emplace_back([&, a] {
            back[size_t(a)].run(("127.0.0." + std::to_string(31 + a)).c_str(), server.port(),
                                keep_alive_get("/6070", kMadeUp), 40, attack_ms);
        });
    std::vector<Trickle> bursts(2);
    const std::vector<std::string> burst_sources[] = {from(40, 4, 128), from(50, 8, 128)};
    for (size_t b = 0; b < bursts.size(); ++b) {
        Trickle &t = bursts[b];
        t.sources = burst_sources[b];
        t.head = get("/6070", kMadeUp);
        t.chunk = "";
        t.port = server.port();
        t.every_ms = 1e9;
        t.again_ms = 3000;
        t.open_for_ms = attack_ms;
        t.limit_ms = attack_ms + kAnswerMs;
        threads.emplace_back([&t] { t.run(); });
    }
    w.rounds(server.port(), kRounds - 1);
    for (auto &t : threads)
        t.join();
    w.stop();
    int answered = 0, refused = 0, other = 0;
    for (const auto &v : back) {
        answered += v.answered;
        refused += v.refused;
        other += v.other;
    }
    EXPECT_EQ(other, 0) << "a back-to-back request got no answer";
    int burst_answers = 0;
    for (const auto &t : bursts) {
        burst_answers += int(t.ended.size());
        EXPECT_EQ(t.unfinished, 0);
    }
    printf("back to back: %d answered by webcgi, %d refused; bursts: %d answers\n", answered, refused, burst_answers);
    // What this attack costs is CPU: every request let in is a program's
    // start (a few ms of a release webcgi, many times that sanitized). The
    // release build holds the user's bar on 2 cores; a sanitized webcgi
    // cannot keep up with the rates there, so that its users' share is only
    // printed. The refusals, the pool and the memory are checked in both.
#ifdef SLOW_SANITIZED
    expect_bars(w, "failed logins, made-up sessions back to back and in bursts", false);
#else
    expect_bars(w, "failed logins, made-up sessions back to back and in bursts");
#endif
}

// Clients without an account that send what costs the server most per
// byte, each opening again once answered: login bodies one byte per packet
// (256 connections of one address, 64 of each of 4 more), login bodies of
// one-byte chunks, login bodies paced at 145 bytes a second from 4
// addresses, requests without a session in bursts from 4 addresses, and
// failed logins back to back from 2 more. The server holds each body until
// it is whole: none of them holds a program while it comes. At their
// addresses' 40 they hold 472 requests, within the 560 in all (15 such
// addresses would take them all, and users would get "503").
TEST_F(Attack, UsersAreServedWhileClientsWithoutAnAccountSendBodies) {
    Watch w(server, built_program("webcgi/webcgi"));
    std::vector<Trickle> attacks;
    std::vector<std::string> names;
    auto attack = [&](const char *name, std::vector<std::string> sources, std::string head, std::string chunk,
                      double every_ms, double again_ms) {
        Trickle t;
        t.sources = std::move(sources);
        t.head = std::move(head);
        t.chunk = std::move(chunk);
        t.port = server.port();
        t.every_ms = every_ms;
        t.again_ms = again_ms;
        t.open_for_ms = attack_ms;
        t.limit_ms = attack_ms; // the bodies held then are counted unfinished
        attacks.push_back(std::move(t));
        names.push_back(name);
    };
    const std::string login = login_head(size_t(CGI_BODY_LIMIT_NO_SESSION));
    attack("one-byte bodies of one address", from(20, 1, 256), login, "0", 100, 100);
    attack("one-byte bodies of 4 addresses", from(30, 4, 64), login, "0", 100, 100);
    attack("one-byte chunks", from(40, 1, 64),
           "POST /cgi-bin/webcgi/1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
           "1\r\n0\r\n", 100, 100);
    attack("paced bodies", from(50, 4, 16), login, std::string(29, '0'), 200, 100);
    attack("bursts without a session", from(60, 4, 32), get("/6070", ""), "", 1e9, 500);
    attack("failed logins", from(70, 2, 20), post("/1000", "", kWrongLogin), "", 1e9, 1);
    std::vector<std::thread> threads;
    for (auto &t : attacks)
        threads.emplace_back([&t] { t.run(); });
    w.rounds(server.port(), kRounds);
    for (auto &t : threads)
        t.join();
    w.stop();
    for (size_t i = 0; i < attacks.size(); ++i) {
        int statuses[600] = {};
        for (const auto &e : attacks[i].ended)
            if (e.status >= 0 && e.status < 600)
                ++statuses[e.status];
        printf("%s: %zu ended (%d refused 503, %d closed without an answer), %d still open at the end\n",
               names[i].c_str(), attacks[i].ended.size(), statuses[503], statuses[0], attacks[i].unfinished);
    }
    expect_bars(w, "bodies of clients without an account");
}
} // namespace

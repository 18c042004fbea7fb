// Clients that attack the web server from loopback addresses of their own,
// and what the tests and benchmarks read of the server meanwhile: the
// programs it runs, its memory, a user's answers.
#pragma once
#include "web_system.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOW_SANITIZED 1
#endif
#endif

using Clock = std::chrono::steady_clock;
inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The processes of `program` below a server's process (its children and
// theirs: fcgiwrap's programs are its workers' children), sampled until stopped: the most at
// once, the most memory at once (resident, and their share of it: the
// program's pages they share count once), the most one held. A process counts while
// it has memory: one that has ended has given its memory back.
class ProcessSampler {
public:
    ProcessSampler(pid_t server, std::string program);
    ~ProcessSampler() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int most = 0;
    long most_kib = 0, one_kib = 0, most_pss_kib = 0; // RSS; the processes' share of it
    std::atomic<int> now{0};                          // at the last sample
    std::atomic<int> samples{0};

private:
    void sample();
    pid_t server_;
    std::string program_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the peer sends until it closes, or until `wait_ms` passes without
// a byte.
std::string read_until_closed(int fd, int wait_ms);
// A socket from `source` (a loopback address) to 127.0.0.1:port, or -1 when
// the connection is not made within `wait_ms` (a server that takes no more
// connections leaves them to the kernel's queue, and past it unanswered).
// `receive_buffer`: the socket's receive buffer in bytes (0: the kernel's),
// small for a client that is to stop reading without the kernel taking
// megabytes of the answer for it.
int connect_from(const char *source, int port, int wait_ms = 10000, int receive_buffer = 0);

// How one trickling request ended.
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
    std::string head, chunk = "0";
    int port = 0;
    double every_ms = 0, again_ms = 0, open_for_ms = -1, limit_ms = 0;
    std::vector<Ended> ended;
    int unfinished = 0, refused_connects = 0;

    void run();
};

// One request from `source` on a connection of its own, read until the server
// closes it or `wait_ms` passes without a byte: the reply's status (0 when
// none came) and body, and its time from the connect.
struct Reply {
    int status = 0;
    std::string body;
    double ms = 0;
    std::string head; // the status line and header lines
};
Reply exchange(const char *source, int port, const std::string &request, int wait_ms = 10000);

std::string post(const std::string &path, const std::string &cookie, const std::string &body);
std::string get(const std::string &path, const std::string &cookie);
extern const std::string kLogin; // the administrator's login body
std::string session_of(const Reply &r);

// Connections held open by clients that send slowly, each group from its
// own addresses: once opened, each sends its head, then `chunk` every
// `every_ms` (never when empty), while a thread of its own runs. What the
// server sends them is read and dropped; when it closes one, the time since
// its last byte is noted.
class Holders {
public:
    struct Group {
        std::vector<std::string> sources; // one connection per entry
        std::string head, chunk;
        double every_ms = 0;
    };
    // false when a connection cannot be opened or its head not sent.
    bool open(int port, const std::vector<Group> &groups);
    ~Holders() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (auto &c : conns_)
            if (c.fd >= 0)
                close(c.fd);
        conns_.clear();
    }
    // Of group g: the connections the server closed, and the longest time
    // one of them waited after its last byte before it was closed.
    int closed(size_t g) const {
        int n = 0;
        for (auto &c : conns_)
            n += c.group == g && c.closed_after_ms >= 0;
        return n;
    }
    double closed_after_ms(size_t g) const {
        double most = -1;
        for (auto &c : conns_)
            if (c.group == g)
                most = std::max(most, c.closed_after_ms.load());
        return most;
    }
    int opened() const { return int(conns_.size()); }
    // Replies the server sent them (it answers none while it waits).
    int replies() const { return replies_; }

private:
    struct Conn {
        size_t group = 0;
        int fd = -1;
        Clock::time_point last, next;
        std::atomic<double> closed_after_ms{-1};
        Conn() = default;
        Conn(const Conn &o)
            : group(o.group), fd(o.fd), last(o.last), next(o.next), closed_after_ms(o.closed_after_ms.load()) {}
    };
    void run();
    std::vector<Group> groups_;
    std::vector<Conn> conns_;
    std::atomic<bool> stop_{false};
    std::atomic<int> replies_{0};
    std::thread thread_;
};

// The memory a process holds (KiB): its resident pages, and its share of
// them; tree_memory adds its children's and theirs.
struct ServerMemory {
    long rss = 0, pss = 0;
};
ServerMemory server_memory(pid_t pid);
ServerMemory tree_memory(pid_t pid);

// The bound of a user's answer while clients without an account attack: ten
// times the 2 s it takes at most on a quiet machine, scaled for a slow one.
// A sanitized webcgi takes several times the CPU of a release one, and the
// attack's first seconds run up to 48 of them at once beside the user's
// (a loaded machine: 6 s at the most in the release build, 17 s sanitized).
#ifdef SLOW_SANITIZED
constexpr double kSanitizedSlower = 3;
#else
constexpr double kSanitizedSlower = 1;
#endif
extern const int kAnswerMs;

// A user at an address of its own, round after round: a login, then the
// account list with its session; what was answered within the bound, what
// was not, and the slowest answer.
struct UserRounds {
    // An answer counts within `within_ms`; each is awaited `wait_ms` at most.
    int within_ms = kAnswerMs, wait_ms = kAnswerMs;
    int logins = 0, lists = 0;
    double slowest_ms = 0;
    std::vector<std::string> late;
    // Past the one miss allowed a test has failed: it ends its rounds there.
    bool failed() const { return late.size() >= 2; }
    std::string late_text() const {
        std::string text;
        for (const auto &l : late)
            text += "not answered in time: " + l + "\n";
        return text;
    }
    void round(int port);
};


// One connection from `source` that sends request after request and reads
// each reply whole: its status (0 when the connection ended before a whole
// reply), whether it says when to come back, its body.
class KeepAlive {
public:
    KeepAlive(const char *source, int port) : fd_(connect_from(source, port)) {}
    ~KeepAlive();
    KeepAlive(const KeepAlive &) = delete;
    KeepAlive &operator=(const KeepAlive &) = delete;
    int ask(const std::string &request, bool *retry_after = nullptr, std::string *body = nullptr);

private:
    bool more();
    int fd_;
    std::string in_;
};
// A GET of /cgi-bin/webcgi<path> that keeps its connection; keep_alive_post
// the same for a POST of a JSON body.
std::string keep_alive_get(const std::string &path, const std::string &cookie = "");
std::string keep_alive_post(const std::string &path, const std::string &body);

// Requests sent back to back from one address on `threads` connections
// for `ms`, or until `count` have been answered in all (0: no count): what
// was answered by a program and what refused (503), and the window the
// server's own count lies in: from the first reply to the last send at
// least, from the first send to the last reply at most. A connection the
// server ends (after its 1 000th request) is opened again.
struct Volley {
    int answered = 0, refused = 0, other = 0;
    bool every_refusal_says_when = true; // each 503 with Retry-After: 5
    Clock::time_point first_sent = Clock::time_point::max(), first_reply = Clock::time_point::max(), last_sent{},
                      last_reply{};
    double inner_s() const { return std::chrono::duration<double>(last_sent - first_reply).count(); }
    double outer_s() const { return std::chrono::duration<double>(last_reply - first_sent).count(); }
    void run(const char *source, int port, const std::string &request, int threads, double ms, int count = 0);
};

// Connections that each send `per_connection` requests at once and never
// read what comes back; every `refill_ms` each is closed and opened again
// with as many, while a thread of its own runs.
class Pipelines {
public:
    ~Pipelines() { stop(); }
    void start(int port, std::vector<std::string> sources, const std::string &request, int per_connection,
               double refill_ms);
    void stop();
    int fills() const { return fills_; }
    int refused_connects() const { return refused_; } // connections not made, or their requests not taken

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> fills_{0}, refused_{0};
    std::thread thread_;
};

// What an attack's test reads of the server while a user is served: the
// webcgi running at once, the memory of nginx and fcgiwrap with their
// workers and programs (KiB) before the attack and at most during it, and
// the user's rounds. Of the memory, the resident pages (RSS: each program
// counts the pages it shares with the others, its static code) and their
// share of them (PSS: what the machine gives them, shared pages once).
class Watch {
public:
    Watch(const WebServer &server, const std::string &program);
    ServerMemory memory() const;
    // Memory sampled now; done at each round.
    void sample() {
        const ServerMemory m = memory();
        most_.rss = std::max(most_.rss, m.rss);
        most_.pss = std::max(most_.pss, m.pss);
    }
    // `count` rounds of the user, one every kUserPaceMs from now (ended
    // early once the user has failed).
    void rounds(int port, int count);
    void stop() {
        programs.stop();
        sample();
    }
    const ServerMemory &idle() const { return idle_; }
    ServerMemory grown() const { return {most_.rss - idle_.rss, most_.pss - idle_.pss}; }
    UserRounds user;
    ProcessSampler programs;

private:
    pid_t nginx_, fcgiwrap_;
    ServerMemory idle_, most_;
};
// The user's pace: a round every 2 s, scaled (NVR_TIME_SCALE).
extern const double kUserPaceMs;
// The bars of an attack: the web server with its programs grows by at most
// this much (KiB, their share of the resident pages: a sanitized or a slow
// machine's run has more programs at once, each with the same shared code;
// a sanitized webcgi's own pages, its allocator's and shadow's, are several
// times a release one's: 40 of them took 78 MiB).
constexpr long kServerRoomKiB = long(kSanitizedSlower * (64 << 10));

// Raises this process's descriptor limit to `want` as far as it may (the
// server started after inherits it): false, with the test failed, when it
// stays below `least`.
bool raise_descriptors(rlim_t want, rlim_t least);
// The bars of an attack, checked once it has ended: the user got all its
// `rounds` logins and lists but one of each in time, the server with its
// programs grew by at most `room_kib`, no more programs ran than the pool;
// what was measured is printed for the figures.
// `user_bar` false: the user's answers are printed, not checked (an attack
// that only a machine's CPU bounds, in a sanitized build).
void expect_attack_bars(const Watch &w, int rounds, const char *attack, long room_kib = kServerRoomKiB,
                        bool user_bar = true);

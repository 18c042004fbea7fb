/*
 * Loopback TCP clients for web server load tests, each bound to a chosen 127.0.0.x source so that
 * per-address limits apply to each group separately. Trickle, Holders, Volley and Pipelines each
 * drive a different pattern of connections and count the outcomes. UserRounds plays one logged-in
 * user at 127.0.0.2. Watch paces that user's rounds while a ProcessSampler thread counts the
 * program's processes under fcgiwrap every 20 ms, and tree_memory sums the memory of nginx and
 * fcgiwrap with their descendants. expect_attack_bars checks the results a Watch gathered against
 * the test's bars.
 */
#include "attacks.h"

#include "nvr_path.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {
// The children of a process, and theirs, to `depth` levels.
void descendants(pid_t pid, int depth, std::vector<pid_t> &out) {
    // This file lists only the children of the process's main thread; each child is descended into
    // until depth reaches 1. For example, depth 3 reaches children, grandchildren and
    // great-grandchildren.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (long child; children >> child;) {
        out.push_back(pid_t(child));
        if (depth > 1)
            descendants(pid_t(child), depth - 1, out);
    }
}
} // namespace

// The path is resolved so it can match the /proc/<pid>/exe link target exactly; if realpath fails,
// the path is kept as given.
ProcessSampler::ProcessSampler(pid_t server, std::string program) : server_(server), program_(std::move(program)) {
    char real[PATH_MAX];
    if (realpath(program_.c_str(), real))
        program_ = real;
    // Samples until stop_ is set, with each pass spaced by 20 ms plus the time the sample takes.
    thread_ = std::thread([this] {
        while (!stop_) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

// Only processes whose executable is the program are counted, and RSS and PSS are read from
// smaps_rollup in KiB.
void ProcessSampler::sample() {
    std::vector<pid_t> below;
    descendants(server_, 3, below);
    int count = 0;
    long kib = 0, pss = 0;
    for (const pid_t pid : below) {
        char exe[PATH_MAX];
        const std::string dir = "/proc/" + std::to_string(pid);
        // readlink does not terminate the string, so it is built from the returned length.
        const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, size_t(n)) != program_)
            continue;
        std::ifstream rollup(dir + "/smaps_rollup");
        long rss = -1;
        // Pss is added only once this process's Rss line has been seen, so a process counts toward
        // PSS only if it is counted; one_kib keeps the largest single process RSS.
        for (std::string line; std::getline(rollup, line);)
            if (line.compare(0, 4, "Rss:") == 0) {
                rss = atol(line.c_str() + 4);
                ++count;
                kib += rss;
                one_kib = std::max(one_kib, rss);
            } else if (rss >= 0 && line.compare(0, 4, "Pss:") == 0) {
                pss += atol(line.c_str() + 4);
            }
    }
    // now is this sample's count; the most values are maxima over all samples.
    now = count;
    most = std::max(most, count);
    most_kib = std::max(most_kib, kib);
    most_pss_kib = std::max(most_pss_kib, pss);
    ++samples;
}

// Each poll waits up to wait_ms for more data, so the total time can exceed wait_ms. Reading ends
// when the peer closes, on an error, or after wait_ms of silence.
std::string read_until_closed(int fd, int wait_ms) {
    std::string got;
    for (char buf[4096];;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// The connect is non-blocking so it can be bounded by wait_ms; the socket is then made blocking
// again. On any failure the socket is closed and -1 is returned.
int connect_from(const char *source, int port, int wait_ms, int receive_buffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // The receive buffer must be set before the connect, because the window is offered during the
    // handshake.
    if (receive_buffer > 0) // before the connect: the window is offered then
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool made = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (made && connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // EINPROGRESS is the expected non-blocking result; the outcome is read from SO_ERROR once
        // the socket turns writable.
        made = errno == EINPROGRESS && poll(&p, 1, wait_ms) == 1 &&
               getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (!made || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}


// Keeps one connection per entry of sources. Each sends head, then chunk every every_ms, and is
// opened again again_ms after the server closes it, until open_for_ms. The loop ends when nothing
// is open past that window; at limit_ms the rest are closed and counted as unfinished.
void Trickle::run() {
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
        // Resetting clears reopen_ms, so a client whose connect or head send fails stays closed
        // and is never reopened.
        c = Client{};
        c.fd = connect_from(sources[i].c_str(), port);
        if (c.fd < 0) {
            ++refused_connects;
            return;
        }
        c.opened = Clock::now();
        // With every_ms at 1e9, no chunk is ever sent after the head.
        c.next_ms = ms_since(start) + every_ms;
        if (send(c.fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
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
                // The server may have answered.
                (void)send(c.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
        // The added 1 ms covers fractions truncated by int and keeps a zero wait from spinning.
        poll(p.data(), nfds_t(p.size()), int(std::max(0.0, wait)) + 1);
        for (size_t k = 0; k < p.size(); ++k) {
            if (!p[k].revents)
                continue;
            Client &c = clients[who[k]];
            char buf[4096];
            const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0 && c.status == 0) {
                const std::string got(buf, size_t(n));
                // Only the first read of an answer is parsed: a status after "HTTP/1.1 ", or -1
                // for anything else.
                c.status = got.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(buf + 9) : -1;
                ended.push_back({c.status, ms_since(c.opened), got.find("\r\nRetry-After: 5\r\n") != got.npos});
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // A close with no answer is recorded as status 0.
                if (c.status == 0)
                    ended.push_back({0, ms_since(c.opened)});
                close(c.fd);
                c.fd = -1;
                c.reopen_ms = ms_since(start) + again_ms;
            }
        }
    }
}

// Sends one request on a fresh connection and reads until the server closes it. A failed connect
// returns r untouched. ms runs from before the connect to after the close; head keeps the final
// CRLF of the headers.
Reply exchange(const char *source, int port, const std::string &request, int wait_ms) {
    Reply r;
    const auto start = Clock::now();
    const int fd = connect_from(source, port, wait_ms);
    if (fd < 0)
        return r;
    bool sent = true;
    for (size_t at = 0; sent && at < request.size();) {
        const ssize_t n = send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        sent = n > 0;
        at += sent ? size_t(n) : 0;
    }
    const std::string got = sent ? read_until_closed(fd, wait_ms) : std::string();
    close(fd);
    r.ms = ms_since(start);
    if (got.compare(0, 9, "HTTP/1.1 ") == 0)
        r.status = atoi(got.c_str() + 9);
    const size_t body = got.find("\r\n\r\n");
    if (body != std::string::npos) {
        r.head = got.substr(0, body + 2);
        r.body = got.substr(body + 4);
    }
    return r;
}

std::string post(const std::string &path, const std::string &cookie, const std::string &body) {
    // "Connection: close" makes the server end the connection after its answer, which lets
    // read_until_closed return without waiting out its poll.
    return "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
std::string get(const std::string &path, const std::string &cookie) {
    // Unlike post, this always sends a Cookie header, even when the cookie is empty.
    return "GET /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
           "\r\nConnection: close\r\n\r\n";
}
const std::string kLogin = R"({"userName":"admin","md5":")" + std::string(kSecretMd5) + "\"}";
std::string session_of(const Reply &r) {
    const size_t at = r.body.find("\"sessionId\": \"");
    // 14 is the length of "sessionId": " including its space, and 32 characters are taken. The
    // result is empty on a status other than 200 or a missing id.
    return r.status != 200 || at == std::string::npos ? "" : "sessionId=" + r.body.substr(at + 14, 32);
}


// Stops at the first failed connect or short head send and returns false, leaving earlier
// connections open and no thread started.
bool Holders::open(int port, const std::vector<Group> &groups) {
    groups_ = groups;
    for (size_t g = 0; g < groups_.size(); ++g)
        for (const auto &src : groups_[g].sources) {
            Conn c;
            c.group = g;
            c.fd = connect_from(src.c_str(), port);
            if (c.fd < 0)
                return false;
            conns_.push_back(c);
            const std::string &h = groups_[g].head;
            if (send(c.fd, h.data(), h.size(), MSG_NOSIGNAL) != ssize_t(h.size()))
                return false;
            conns_.back().last = Clock::now();
            conns_.back().next = conns_.back().last + std::chrono::microseconds(long(groups_[g].every_ms * 1000));
        }
    thread_ = std::thread([this] { run(); });
    return true;
}

// Runs on its own thread until stop_ is set. replies_ counts reads that returned data, not whole
// answers. closed_after_ms is the time from the last successful send to the noticed close; a
// connection that has closed is not polled again.
void Holders::run() {
    std::vector<pollfd> p;
    std::vector<size_t> who;
    while (!stop_) {
        const auto now = Clock::now();
        p.clear();
        who.clear();
        for (size_t i = 0; i < conns_.size(); ++i) {
            Conn &c = conns_[i];
            if (c.fd < 0 || c.closed_after_ms >= 0)
                continue;
            const Group &g = groups_[c.group];
            if (!g.chunk.empty() && now >= c.next) {
                if (send(c.fd, g.chunk.data(), g.chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
                    c.last = now;
                c.next = now + std::chrono::microseconds(long(g.every_ms * 1000));
            }
            p.push_back({c.fd, POLLIN, 0});
            who.push_back(i);
        }
        poll(p.data(), nfds_t(p.size()), 50);
        for (size_t k = 0; k < p.size(); ++k) {
            if (!p[k].revents)
                continue;
            Conn &c = conns_[who[k]];
            char buf[4096];
            const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                ++replies_;
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                c.closed_after_ms = std::chrono::duration<double, std::milli>(Clock::now() - c.last).count();
        }
    }
}

// Values are in KiB; a process that is gone leaves m at its defaults.
ServerMemory server_memory(pid_t pid) {
    ServerMemory m;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.compare(0, 4, "Rss:") == 0)
            m.rss = atol(line.c_str() + 4);
        else if (line.compare(0, 4, "Pss:") == 0)
            m.pss = atol(line.c_str() + 4);
    }
    return m;
}


// Covers the pid and four levels below it; the RSS sum counts shared pages once per process, while
// PSS divides them.
ServerMemory tree_memory(pid_t pid) {
    std::vector<pid_t> all{pid};
    descendants(pid, 4, all);
    ServerMemory sum;
    for (const pid_t p : all) {
        const ServerMemory m = server_memory(p);
        sum.rss += m.rss;
        sum.pss += m.pss;
    }
    return sum;
}

// For example, at a time scale of 0.1 with no sanitizer slowdown, this is 2000 ms.
const int kAnswerMs = int(20000 * kSanitizedSlower * nvr_time_scale());

void UserRounds::round(int port) {
    const Reply in = exchange("127.0.0.2", port, post("/1000", "", kLogin), wait_ms);
    const std::string cookie = session_of(in);
    if (!cookie.empty() && in.ms < within_ms)
        ++logins;
    else
        late.push_back("login " + std::to_string(in.status) + " after " + std::to_string(int(in.ms)) + " ms");
    const Reply list = exchange("127.0.0.2", port, get("/6070", cookie), wait_ms);
    // A list counts only with status 200, "admin" in the body, and an answer within within_ms.
    if (list.status == 200 && list.body.find("\"admin\"") != std::string::npos && list.ms < within_ms)
        ++lists;
    else
        late.push_back("list " + std::to_string(list.status) + " after " + std::to_string(int(list.ms)) + " ms");
    slowest_ms = std::max({slowest_ms, in.ms, list.ms});
}

KeepAlive::~KeepAlive() {
    if (fd_ >= 0)
        close(fd_);
}

// Reads one answer from the persistent connection, keeping any extra bytes in in_ for the next
// call. It returns 0 on a failed send, a close or a 30 s silence, and -1 for a reply that is not
// HTTP.
int KeepAlive::ask(const std::string &request, bool *retry_after, std::string *body) {
    if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return 0;
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
        if (!more())
            return 0;
    const std::string head = in_.substr(0, end + 2);
    in_.erase(0, end + 4);
    const size_t length = head.find("\r\nContent-Length: ");
    if (length != std::string::npos) {
        // 18 is the length of "\r\nContent-Length: ".
        const size_t n = size_t(atol(head.c_str() + length + 18));
        while (in_.size() < n)
            if (!more())
                return 0;
        if (body)
            *body = in_.substr(0, n);
        in_.erase(0, n);
    } else { // chunked
        size_t last;
        while ((last = in_.find("\r\n0\r\n\r\n")) == std::string::npos)
            if (!more())
                return 0;
        if (body)
            *body = in_.substr(0, last);
        // 7 is the length of the chunked terminator "\r\n0\r\n\r\n"; the body keeps its chunk size
        // lines.
        in_.erase(0, last + 7);
    }
    if (retry_after)
        *retry_after = head.find("\r\nRetry-After: 5\r\n") != std::string::npos;
    return head.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(head.c_str() + 9) : -1;
}

bool KeepAlive::more() {
    char buf[4096];
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1)
        return false;
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    in_.append(buf, size_t(n));
    return true;
}

std::string keep_alive_get(const std::string &path, const std::string &cookie) {
    // Without "Connection: close" the server may keep the connection for more requests; no Cookie
    // header is sent when the cookie is empty.
    return "GET /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}
std::string keep_alive_post(const std::string &path, const std::string &body) {
    return "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs threads connections from one source until ms runs out, sharing a budget of count requests
// (none when count is 0 or less). On a used connection, status 0 is taken as the server dropping
// it: the thread reconnects and the request is not counted. On a fresh connection, status 0 counts
// as other and ends that thread.
void Volley::run(const char *source, int port, const std::string &request, int threads, double ms, int count) {
    std::mutex m;
    const auto until = Clock::now() + std::chrono::microseconds(long(ms * 1000));
    std::atomic<int> sent_in_all{0};
    std::vector<std::thread> all;
    for (int t = 0; t < threads; ++t)
        all.emplace_back([&] {
            auto c = std::make_unique<KeepAlive>(source, port);
            for (bool fresh = true; Clock::now() < until;) {
                // fetch_add claims a slot before sending, so no more than count requests are
                // counted across all threads.
                if (count > 0 && sent_in_all.fetch_add(1) >= count)
                    break;
                const auto sent = Clock::now();
                bool retry_after = false;
                const int status = c->ask(request, &retry_after);
                const auto got = Clock::now();
                if (status == 0 && !fresh) {
                    c = std::make_unique<KeepAlive>(source, port);
                    fresh = true;
                    if (count > 0)
                        --sent_in_all; // sent again
                    continue;
                }
                fresh = false;
                std::lock_guard<std::mutex> lock(m);
                answered += status != 503 && status > 0;
                refused += status == 503;
                other += status <= 0;
                // Stays true only if every 503 carried "Retry-After: 5".
                every_refusal_says_when = every_refusal_says_when && (status != 503 || retry_after);
                first_sent = std::min(first_sent, sent);
                first_reply = std::min(first_reply, got);
                last_sent = std::max(last_sent, sent);
                last_reply = std::max(last_reply, got);
                if (status == 0)
                    break;
            }
        });
    for (auto &t : all)
        t.join();
}

void Pipelines::start(int port, std::vector<std::string> sources, const std::string &request, int per_connection,
                      double refill_ms) {
    std::string batch;
    for (int i = 0; i < per_connection; ++i)
        batch += request;
    // Each refill closes every connection and opens each source again with the whole batch. A
    // failed connect or a batch not fully taken adds to refused_. The 20 ms sleep slices let
    // stop() return soon after the current fill ends.
    thread_ = std::thread([this, port, sources = std::move(sources), batch, refill_ms] {
        std::vector<int> fds;
        auto close_all = [&] {
            for (int fd : fds)
                close(fd);
            fds.clear();
        };
        while (!stop_) {
            close_all();
            for (const auto &src : sources) {
                const int fd = connect_from(src.c_str(), port);
                if (fd < 0) {
                    ++refused_;
                    continue;
                }
                fds.push_back(fd);
                // Taken by the kernel's buffers while the server reads one at a time.
                size_t at = 0;
                for (ssize_t n = 1; n > 0 && at < batch.size(); at += size_t(std::max<ssize_t>(n, 0)))
                    n = send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
                if (at < batch.size())
                    ++refused_;
            }
            ++fills_;
            const auto next = Clock::now() + std::chrono::microseconds(long(refill_ms * 1000));
            while (!stop_ && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close_all();
    });
}

void Pipelines::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// 2000 ms at time scale 1, and 200 ms at 0.1.
const double kUserPaceMs = 2000 * nvr_time_scale();

Watch::Watch(const WebServer &server, const std::string &program)
    : programs(server.fcgiwrap_pid(), program), nginx_(server.pid()), fcgiwrap_(server.fcgiwrap_pid()) {
    // The idle memory is measured here, so a Watch must be built before any load starts.
    idle_ = most_ = memory();
}

ServerMemory Watch::memory() const {
    const ServerMemory a = tree_memory(nginx_), b = tree_memory(fcgiwrap_);
    return {a.rss + b.rss, a.pss + b.pss};
}

void Watch::rounds(int port, int count) {
    const auto start = Clock::now();
    for (int round = 0; round < count && !user.failed(); ++round) {
        // Rounds are due at fixed offsets from start, so a slow round does not delay later ones.
        // Rounds stop early once user.failed() returns true.
        std::this_thread::sleep_until(start + std::chrono::microseconds(long(round * kUserPaceMs * 1000)));
        user.round(port);
        sample();
    }
}

// The soft limit is raised toward want, capped at the hard limit, and never lowered. For example,
// with a hard limit of 4096, want 16384 and least 8192, the soft limit becomes 4096 and the call
// fails.
bool raise_descriptors(rlim_t want, rlim_t least) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) {
        ADD_FAILURE() << "getrlimit: " << strerror(errno);
        return false;
    }
    l.rlim_cur = std::max<rlim_t>(l.rlim_cur, std::min<rlim_t>(l.rlim_max, want));
    if (setrlimit(RLIMIT_NOFILE, &l) != 0) {
        ADD_FAILURE() << "setrlimit: " << strerror(errno);
        return false;
    }
    if (l.rlim_cur < least) {
        ADD_FAILURE() << "ulimit -n: the test holds many connections, and needs " << least << " descriptors";
        return false;
    }
    return true;
}

void expect_attack_bars(const Watch &w, int rounds, const char *attack, long room_kib, bool user_bar) {
    SCOPED_TRACE(attack);
    if (user_bar) {
        // The user may miss one round's login and one round's list.
        EXPECT_GE(w.user.logins, rounds - 1) << w.user.late_text();
        EXPECT_GE(w.user.lists, rounds - 1) << w.user.late_text();
    }
    // Growth is judged by PSS above the idle value, which does not count shared pages more than
    // once.
    EXPECT_LE(w.grown().pss, room_kib) << "the server and its programs grew with the attack";
    EXPECT_LE(w.programs.most, WEB_SERVER_PROGRAMS);
    ::testing::Test::RecordProperty("server_kib_above_idle", int(w.grown().pss));
    printf("%s: the user got %d of %d logins and %d of %d lists in time, the slowest in %.0f ms; nginx and "
           "fcgiwrap with their programs %ld KiB RSS (%ld PSS) idle, at most %ld KiB RSS (%ld PSS) more; at most "
           "%d webcgi at once (%ld KiB RSS, %ld PSS)\n%s",
           attack, w.user.logins, rounds, w.user.lists, rounds, w.user.slowest_ms, w.idle().rss, w.idle().pss,
           w.grown().rss, w.grown().pss, w.programs.most, w.programs.most_kib, w.programs.most_pss_kib,
           w.user.late_text().c_str());
}

// lighttpd's own CPU time per request (the server process's, not its
// programs'), as deployed against the same configuration without the limit
// script (config/lighttpd-limits.lua), both servers in the same root taking
// turns in each round: failed logins of an unknown user and requests
// without a session (401), one after another, each from another loopback
// address so that no address's rate refuses any; then the same with W
// connections awaiting their headers on both servers (the script counts the
// requests in progress by one pass over the server's requests).
//   lighttpd_limits [-n requests] [-R rounds] [-W waiting]
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "lighttpd_server.h"
#include "process.h"
#include "temp_root.h"

#include "fsutil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// The server's own user + system time (s), its programs' not counted.
double server_cpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind(')');
    if (at == std::string::npos)
        return 0;
    std::vector<std::string> f;
    std::string word;
    for (size_t i = at + 2; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ' ') {
            f.push_back(word);
            word.clear();
        } else {
            word += text[i];
        }
    // utime and stime are the 14th and 15th fields; f[0] is the 3rd.
    return f.size() > 12 ? double(atoll(f[11].c_str()) + atoll(f[12].c_str())) / double(sysconf(_SC_CLK_TCK)) : 0;
}

int connect_from(const std::string &source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{}, to{};
    a.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &a.sin_addr);
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
                    connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own, read until the server closes it:
// the reply's status, 0 when none came.
int exchange(const std::string &source, int port, const std::string &request) {
    const int fd = connect_from(source, port);
    if (fd < 0)
        return 0;
    std::string got;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
        for (char buf[4096];;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
    close(fd);
    return got.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(got.c_str() + 9) : 0;
}

std::string request(const std::string &path, const std::string &body) {
    return "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
    int n = 200, rounds = 5, waiting = 2000;
    for (int opt; (opt = getopt(argc, argv, "n:R:W:")) != -1;) {
        if (opt == 'n')
            n = atoi(optarg);
        else if (opt == 'R')
            rounds = atoi(optarg);
        else if (opt == 'W')
            waiting = atoi(optarg);
        else {
            fprintf(stderr, "usage: %s [-n requests] [-R rounds] [-W waiting]\n", argv[0]);
            return 2;
        }
    }
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = std::min<rlim_t>(l.rlim_max, rlim_t(2 * waiting + 256));
    setrlimit(RLIMIT_NOFILE, &l);

    TempRoot root;
    bench_make_store(root);
    Coresvc core(root, false);
    if (!core.start()) {
        fprintf(stderr, "coresvc did not start\n");
        return 1;
    }
    // The deployed template without the script's two lines, beside copies of
    // the files it names.
    std::string conf_dir = lighttpd_template(), deployed, bare;
    conf_dir.erase(conf_dir.rfind('/'));
    const std::string bare_dir = root.dir() + "/bare";
    nvr_mkdirs(bare_dir);
    if (!nvr_read_file(lighttpd_template(), deployed))
        return 1;
    for (size_t at = 0; at < deployed.size();) {
        size_t end = deployed.find('\n', at);
        end = end == std::string::npos ? deployed.size() : end + 1;
        if (deployed.compare(at, 7, "magnet.") != 0)
            bare.append(deployed, at, end - at);
        at = end;
    }
    for (const char *file : {"lighttpd-limits.lua", "lighttpd-error-413.html"}) {
        std::string text;
        if (!nvr_read_file(conf_dir + "/" + file, text) || nvr_write_file_atomic(bare_dir + "/" + file, text) != 0)
            return 1;
    }
    if (nvr_write_file_atomic(bare_dir + "/lighttpd.conf.in", bare) != 0)
        return 1;

    struct Case {
        const char *name;
        LighttpdServer server;
        std::vector<double> login_ms, refused_ms;
    } cases[2] = {{"as deployed", {}, {}, {}}, {"without the script", {}, {}, {}}};
    cases[1].server.use_template(bare_dir + "/lighttpd.conf.in");
    for (int c = 0; c < 2; ++c) {
        std::string error;
        // Both serve the one root: each has read its configuration once it is up.
        if (!cases[c].server.start(root.dir(), built_program("webcgi/webcgi"), &error)) {
            fprintf(stderr, "%s: %s\n", cases[c].name, error.c_str());
            return 1;
        }
    }
    const std::string login = request("/1000", R"({"userName":"nobody","md5":"795f3202b17cb6bc3d4b771d8c6c9eaf"})");
    const std::string list = request("/6070", "{}");
    int sent = 0;
    auto source = [&] {
        ++sent;
        return "127.0." + std::to_string(1 + sent / 250 % 250) + "." + std::to_string(2 + sent % 250);
    };
    auto run = [&](const char *label) {
        for (auto &c : cases)
            c.login_ms.clear(), c.refused_ms.clear();
        for (int round = 0; round < rounds; ++round)
            for (auto &c : cases) {
                for (int kind = 0; kind < 2; ++kind) {
                    const double before = server_cpu(c.server.pid());
                    int wrong = 0;
                    for (int i = 0; i < n; ++i)
                        wrong += exchange(source(), c.server.port(), kind ? list : login) != (kind ? 401 : 200);
                    if (wrong) {
                        fprintf(stderr, "%s: %d of %d answers were not the route's own\n", c.name, wrong, n);
                        exit(1);
                    }
                    (kind ? c.refused_ms : c.login_ms).push_back((server_cpu(c.server.pid()) - before) * 1000 / n);
                }
            }
        printf("%s: lighttpd's CPU ms per request (median of %d rounds of %d)\n", label, rounds, n);
        printf("  %-20s %10s %10s\n", "", "failed login", "401");
        for (auto &c : cases)
            printf("  %-20s %10.3f %10.3f\n", c.name, median(c.login_ms), median(c.refused_ms));
        printf("  %-20s %10.2f %10.2f\n", "ratio", median(cases[0].login_ms) / median(cases[1].login_ms),
               median(cases[0].refused_ms) / median(cases[1].refused_ms));
    };
    run("no connection waiting");
    std::vector<int> held;
    for (auto &c : cases)
        for (int i = 0; i < waiting; ++i) {
            const int fd = connect_from("127.0.0.1", c.server.port());
            const std::string head = "GET /cgi-bin/webcgi/6070 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (fd < 0 || send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
                fprintf(stderr, "cannot hold %d connections\n", waiting);
                return 1;
            }
            held.push_back(fd);
        }
    const std::string label = std::to_string(waiting) + " connections waiting on each server";
    run(label.c_str());
    for (int fd : held)
        close(fd);
    return 0;
}

// Requests per second through one lighttpd with ab: (a) webcgi on a route
// that needs neither store nor core service, with a session that has the
// route's right, (b) webcgi refusing a request without a session, (c) a
// minimal C CGI. The three run in turn in every round; a/c and b/c are the
// medians of the rounds' ratios. Each case is first checked to give its own
// reply, and a timed run counts only when every answer is that reply (ab:
// no failed and, but for (b), no non-2xx responses).
//   cgi_overhead [-n requests] [-c concurrency] [-R rounds] [-w webcgi] [-r route] [-e expected body]
#include "lighttpd_server.h"
#include "process.h"
#include "rights.h"
#include "session.h"
#include "temp_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::vector<std::string> ab_args(int n, int c, const std::string &cookie) {
    std::vector<std::string> args = {"-q", "-n", std::to_string(n), "-c", std::to_string(c)};
    if (!cookie.empty())
        args.insert(args.end(), {"-H", "Cookie: " + cookie});
    return args;
}

int count_after(const std::string &out, const char *label) {
    const char *p = strstr(out.c_str(), label);
    return p ? atoi(p + strlen(label)) : 0;
}

struct Case {
    const char *what;
    std::string url, cookie, status, body; // the reply every request must get
    bool ok_status;                        // a 2xx status
    std::vector<double> rps;
};

// One request, its status line and body shown by ab, against the expected
// reply.
void check_reply(const Case &k) {
    std::vector<std::string> args = ab_args(1, 1, k.cookie);
    args.insert(args.begin(), {"-v", "4"});
    args.push_back(k.url);
    auto res = run_process("/usr/bin/ab", args, {{"PATH", "/usr/bin:/bin"}}, "", 60000);
    size_t status = res.out.find("header received:\nHTTP/1.0 " + k.status + " ");
    size_t head = res.out.find("\r\n\r\n", status);
    bool ok = res.exit_code == 0 && status != std::string::npos && head != std::string::npos &&
              res.out.compare(head + 4, k.body.size(), k.body) == 0;
    if (!ok) {
        fprintf(stderr, "%s: not the reply \"%s\" / \"%s\":\n%s%s\n", k.what, k.status.c_str(), k.body.c_str(),
                res.out.c_str(), res.err.c_str());
        exit(1);
    }
}

double requests_per_second(const Case &k, int n, int c) {
    std::vector<std::string> args = ab_args(n, c, k.cookie);
    args.push_back(k.url);
    auto res = run_process("/usr/bin/ab", args, {{"PATH", "/usr/bin:/bin"}}, "", 600000);
    const char *p = strstr(res.out.c_str(), "Requests per second:");
    if (res.exit_code != 0 || !p) {
        fprintf(stderr, "ab failed for %s:\n%s%s\n", k.url.c_str(), res.out.c_str(), res.err.c_str());
        exit(1);
    }
    int failed = count_after(res.out, "Failed requests:"), non2xx = count_after(res.out, "Non-2xx responses:");
    if (failed != 0 || non2xx != (k.ok_status ? 0 : n)) {
        fprintf(stderr, "%s: %d failed and %d non-2xx answers of %d: not every answer is the case's reply\n", k.what,
                failed, non2xx, n);
        exit(1);
    }
    return atof(p + strlen("Requests per second:"));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long file_size(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}
} // namespace

int main(int argc, char **argv) {
    int n = 1000, c = 8, rounds = 5;
    std::string webcgi = built_program("bench/cgi_overhead/bench_webcgi"), route = "/2058", body = "2058[]";
    for (int opt; (opt = getopt(argc, argv, "n:c:R:w:r:e:")) != -1;) {
        if (opt == 'n')
            n = atoi(optarg);
        else if (opt == 'c')
            c = atoi(optarg);
        else if (opt == 'R')
            rounds = std::max(1, atoi(optarg));
        else if (opt == 'w')
            webcgi = optarg;
        else if (opt == 'r')
            route = optarg;
        else if (opt == 'e')
            body = optarg;
        else
            return 2;
    }
    if (access("/usr/bin/ab", X_OK) != 0) {
        fprintf(stderr, "/usr/bin/ab is missing: install apache2-utils\n");
        return 1;
    }
    TempRoot root;
    std::string cookie;
    {
        ScopedRootEnv env(root.dir());
        SessionInfo s;
        s.user = "admin";
        s.rights = (1u << RIGHT_FLAG_COUNT) - 1; // every right group, the route's included
        if (session_create(s) != 0) {
            fprintf(stderr, "cannot create a session\n");
            return 1;
        }
        cookie = "sessionId=" + s.id;
    }
    LighttpdServer server;
    server.add_program(built_program("bench/cgi_overhead/bench_min_cgi"), "fixed");
    std::string error;
    if (!server.start(root.dir(), webcgi, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string base = server.url("/cgi-bin/");
    Case cases[] = {
        {"(a) webcgi, route with a session", base + "webcgi" + route, cookie, "200", body, true, {}},
        {"(b) webcgi, refused (no session)", base + "webcgi" + route, "", "401", "login required", false, {}},
        {"(c) minimal C CGI", base + "fixed", "", "200", "OK", true, {}},
    };
    for (const Case &k : cases) {
        check_reply(k);
        requests_per_second(k, 50, 1); // warm the page cache and the session store
    }
    std::vector<double> ac, bc;
    for (int r = 0; r < rounds; ++r) {
        for (Case &k : cases)
            k.rps.push_back(requests_per_second(k, n, c));
        ac.push_back(cases[0].rps.back() / cases[2].rps.back());
        bc.push_back(cases[1].rps.back() / cases[2].rps.back());
    }
    printf("requests %d, concurrency %d, rounds %d, webcgi %s (%ld bytes), route %s\n", n, c, rounds, webcgi.c_str(),
           file_size(webcgi), route.c_str());
    for (const Case &k : cases)
        printf("%-34s %9.1f req/s (median)\n", k.what, median(k.rps));
    printf("a/c = %.3f (median of rounds; target >= 0.8)\nb/c = %.3f (median of rounds; target >= 0.9)\n", median(ac),
           median(bc));
    return 0;
}

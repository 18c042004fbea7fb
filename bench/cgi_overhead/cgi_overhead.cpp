// Requests per second through one lighttpd with ab, the webcgi program users
// run against a minimal C CGI: (a) webcgi on a route that needs neither store
// nor core service, with a session that has the route's right, (b) webcgi
// refusing a request without a session, (c) the minimal C CGI, (d) the same
// C CGI busy 1 and 3 ms first (what a CGI's own work costs here), and one row
// per representative route (PTZ command, alarm inputs, interfaces, interface
// status, a plate added to a list) with the store, coresvc and a session.
// Each case also shows its CPU time per request: the CGI's and lighttpd's.
// Every case runs in turn in every round; each ratio to (c) is the median of
// the rounds' ratios. Each case is first checked to give its own reply, and a
// timed run counts only when every answer is that reply (ab: no failed answer,
// which includes one of another length, and, but for (b), no non-2xx one).
//   cgi_overhead [-n requests] [-c concurrency] [-R rounds] [-w webcgi] [-r route] [-e expected body] [-q]
// -q leaves out the route rows.
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "lighttpd_server.h"
#include "process.h"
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
struct Case {
    std::string what, url, cookie, status, body; // the reply every request must begin with
    bool ok_status;                              // a 2xx status
    std::string post;                            // a file with the JSON body to post, or none
    std::vector<double> rps, ratio;
    double cgi_cpu = 0, server_cpu = 0; // seconds over the timed runs
};

// The server's own CPU time and that of its children it has waited for
// (the CGI processes), in seconds.
struct ServerCpu {
    double own = 0, children = 0;
};
ServerCpu server_cpu(pid_t pid) {
    ServerCpu c;
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return c;
    char line[1024];
    const char *fields = fgets(line, sizeof line, f) ? strrchr(line, ')') : nullptr;
    fclose(f);
    unsigned long long utime = 0, stime = 0, cutime = 0, cstime = 0;
    // After the name: state, then fields 4 to 13, then utime, stime, cutime, cstime.
    if (fields && sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu", &utime,
                         &stime, &cutime, &cstime) == 4) {
        const double tick = double(sysconf(_SC_CLK_TCK));
        c.own = double(utime + stime) / tick;
        c.children = double(cutime + cstime) / tick;
    }
    return c;
}

std::vector<std::string> ab_args(const Case &k, int n, int c) {
    std::vector<std::string> args = {"-q", "-n", std::to_string(n), "-c", std::to_string(c)};
    if (!k.cookie.empty())
        args.insert(args.end(), {"-H", "Cookie: " + k.cookie});
    if (!k.post.empty())
        args.insert(args.end(), {"-p", k.post, "-T", "application/json"});
    args.push_back(k.url);
    return args;
}

int count_after(const std::string &out, const char *label) {
    const char *p = strstr(out.c_str(), label);
    return p ? atoi(p + strlen(label)) : 0;
}

// One request, its status line and body shown by ab, against the expected
// reply.
void check_reply(const Case &k) {
    std::vector<std::string> args = ab_args(k, 1, 1);
    args.insert(args.begin(), {"-v", "4"});
    auto res = run_process("/usr/bin/ab", args, {{"PATH", "/usr/bin:/bin"}}, "", 60000);
    size_t status = res.out.find("header received:\nHTTP/1.0 " + k.status + " ");
    size_t head = res.out.find("\r\n\r\n", status);
    bool ok = res.exit_code == 0 && status != std::string::npos && head != std::string::npos &&
              res.out.compare(head + 4, k.body.size(), k.body) == 0;
    if (!ok) {
        fprintf(stderr, "%s: not the reply \"%s\" / \"%s\":\n%s%s\n", k.what.c_str(), k.status.c_str(),
                k.body.c_str(), res.out.c_str(), res.err.c_str());
        exit(1);
    }
}

double requests_per_second(const Case &k, int n, int c) {
    auto res = run_process("/usr/bin/ab", ab_args(k, n, c), {{"PATH", "/usr/bin:/bin"}}, "", 600000);
    const char *p = strstr(res.out.c_str(), "Requests per second:");
    if (res.exit_code != 0 || !p) {
        fprintf(stderr, "ab failed for %s:\n%s%s\n", k.url.c_str(), res.out.c_str(), res.err.c_str());
        exit(1);
    }
    int failed = count_after(res.out, "Failed requests:"), non2xx = count_after(res.out, "Non-2xx responses:");
    if (failed != 0 || non2xx != (k.ok_status ? 0 : n)) {
        fprintf(stderr, "%s: %d failed and %d non-2xx answers of %d: not every answer is the case's reply\n",
                k.what.c_str(), failed, non2xx, n);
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
    bool routes = true;
    std::string webcgi = built_program("webcgi/webcgi"), route = "/dw.cgi", body = "NG download";
    for (int opt; (opt = getopt(argc, argv, "n:c:R:w:r:e:q")) != -1;) {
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
        else if (opt == 'q')
            routes = false;
        else
            return 2;
    }
    if (access("/usr/bin/ab", X_OK) != 0) {
        fprintf(stderr, "/usr/bin/ab is missing: install apache2-utils\n");
        return 1;
    }
    TempRoot root;
    bench_make_store(root);
    Coresvc core(root);
    const std::string cookie = bench_session(root); // every right group, the routes' included
    LighttpdServer server;
    server.add_program(built_program("bench/cgi_overhead/bench_min_cgi"), "fixed");
    std::string error;
    if (!server.start(root.dir(), webcgi, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string base = server.url("/cgi-bin/"), web = base + "webcgi";
    std::vector<Case> cases = {
        {"(c) minimal C CGI", base + "fixed", "", "200", "OK", true, "", {}, {}},
        {"(a) webcgi, route with a session", web + route, cookie, "200", body, true, "", {}, {}},
        {"(b) webcgi, refused (no session)", web + route, "", "401", "login required", false, "", {}, {}},
        // The ruler: the same C CGI busy 1 and 3 ms before its reply.
        {"(d) C CGI busy 1 ms", base + "fixed?1", "", "200", "OK", true, "", {}, {}},
        {"(d) C CGI busy 3 ms", base + "fixed?3", "", "200", "OK", true, "", {}, {}},
    };
    if (routes) {
        struct Row {
            const char *route, *body, *reply;
        } rows[] = {
            {"/5000", R"({"channelId": 1, "action": 3, "panSpeed": 4})", "OK"},
            {"/6060", "", "[ { \"id\": 0"},
            {"/7040", "0", "{ \"mode\": "},
            {"/8000", "", "{ \"netif\": [ "},
            {"/6184", R"({"cnt":1,"plate":[["black","AB123"]]})", "{ \"count\": 1 }"},
        };
        for (const Row &r : rows) {
            std::string post = *r.body ? bench_body_file(root, std::string("body") + (r.route + 1), r.body) : "";
            cases.push_back({std::string("route ") + r.route, web + r.route, cookie, "200", r.reply, true, post, {}, {}});
        }
    }
    for (const Case &k : cases) {
        check_reply(k);
        requests_per_second(k, 50, 1); // warm the page cache and the stores
    }
    for (int r = 0; r < rounds; ++r)
        for (Case &k : cases) {
            const ServerCpu before = server_cpu(server.pid());
            k.rps.push_back(requests_per_second(k, n, c));
            const ServerCpu after = server_cpu(server.pid());
            k.cgi_cpu += after.children - before.children;
            k.server_cpu += after.own - before.own;
            k.ratio.push_back(k.rps.back() / cases[0].rps.back());
        }
    printf("requests %d, concurrency %d, rounds %d, webcgi %s (%ld bytes)\n", n, c, rounds, webcgi.c_str(),
           file_size(webcgi));
    printf("%-34s %9s  %11s  %s\n", "", "", "", "CPU ms per request: the CGI, lighttpd");
    const double requests = double(n) * rounds;
    for (const Case &k : cases) {
        printf("%-34s %9.1f req/s", k.what.c_str(), median(k.rps));
        if (&k != &cases[0])
            printf("  / (c) = %.3f", median(k.ratio));
        else
            printf("  %13s", "");
        printf("  %6.2f %6.2f\n", 1e3 * k.cgi_cpu / requests, 1e3 * k.server_cpu / requests);
    }
    printf("a/c = %.3f (target >= 0.95), b/c = %.3f (medians of rounds)\n", median(cases[1].ratio),
           median(cases[2].ratio));
    return 0;
}

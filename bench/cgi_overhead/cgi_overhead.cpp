// Requests per second through one lighttpd with ab: (a) webcgi on a route
// that needs neither store nor core service, (b) webcgi refusing a request
// without a session, (c) a minimal C CGI. Prints a/c and b/c.
//   cgi_overhead [-n requests] [-c concurrency] [-w webcgi] [-r route]
#include "lighttpd_server.h"
#include "process.h"
#include "session.h"
#include "temp_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
double requests_per_second(const std::string &url, int n, int c, const std::string &cookie) {
    std::vector<std::string> args = {"-q", "-n", std::to_string(n), "-c", std::to_string(c)};
    if (!cookie.empty())
        args.insert(args.end(), {"-H", "Cookie: " + cookie});
    args.push_back(url);
    auto res = run_process("/usr/bin/ab", args, {{"PATH", "/usr/bin:/bin"}}, "", 600000);
    const char *p = strstr(res.out.c_str(), "Requests per second:");
    if (res.exit_code != 0 || !p) {
        fprintf(stderr, "ab failed for %s:\n%s%s\n", url.c_str(), res.out.c_str(), res.err.c_str());
        exit(1);
    }
    const char *failed = strstr(res.out.c_str(), "Failed requests:");
    if (failed && atoi(failed + strlen("Failed requests:")) != 0)
        fprintf(stderr, "warning: failed requests for %s\n", url.c_str());
    return atof(p + strlen("Requests per second:"));
}
} // namespace

int main(int argc, char **argv) {
    int n = 2000, c = 8;
    std::string webcgi = built_program("tests/upload/webcgi_uploadroutes"), route = "/2058";
    for (int opt; (opt = getopt(argc, argv, "n:c:w:r:")) != -1;) {
        if (opt == 'n')
            n = atoi(optarg);
        else if (opt == 'c')
            c = atoi(optarg);
        else if (opt == 'w')
            webcgi = optarg;
        else if (opt == 'r')
            route = optarg;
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
    // Warm the page cache and the session store before measuring.
    requests_per_second(base + "webcgi" + route, 50, 1, cookie);
    double a = requests_per_second(base + "webcgi" + route, n, c, cookie);
    double b = requests_per_second(base + "webcgi" + route, n, c, "");
    double f = requests_per_second(base + "fixed", n, c, "");
    printf("requests %d, concurrency %d, webcgi %s, route %s\n", n, c, webcgi.c_str(), route.c_str());
    printf("(a) webcgi, route with a session  %9.1f req/s\n", a);
    printf("(b) webcgi, refused (no session)  %9.1f req/s\n", b);
    printf("(c) minimal C CGI                 %9.1f req/s\n", f);
    printf("a/c = %.3f\nb/c = %.3f\n", a / f, b / f);
    return 0;
}

// Requests per second through the web server (nginx in front of fcgiwrap,
// as deployed) with ab, the webcgi program users
// run against a minimal C CGI: (a) webcgi on a route that needs neither store
// nor core service, with a session that has the route's right, (b) webcgi
// refusing a request without a session, (c) the minimal C CGI (static, as
// webcgi is), (f) the floor of a request with a session: a static C program
// doing only the session check (the two limits from the settings store, the
// session row, the last-use refresh) and a short reply, (d) the minimal C CGI
// busy 1 and 3 ms first (what a CGI's own work costs here), and one row per
// representative route (PTZ command, alarm inputs, interfaces, interface
// status, a plate added to a list) with the store, coresvc and a session.
// Each case also shows the web server's own CPU time per request (nginx's
// and fcgiwrap's processes; the CGI's own is counted only when spawned).
// Every case runs in turn in every round, at each concurrency; each ratio is
// the median of the rounds' ratios. Each case is first checked to give its
// own reply, and a timed run counts only when every answer is that reply (ab:
// no failed answer, which includes one of another length, and, but for (b),
// no non-2xx one).
// Then the same cases but the routes without a web server: spawned one after
// another (fork, exec, wait4), the cases taking turns spawn by spawn, the
// medians of each spawn's CPU time (from wait4) and wall time.
//   cgi_overhead [-n requests] [-c 1,2,8] [-R rounds] [-S spawns] [-w webcgi] [-r route] [-e expected body] [-q]
// -q leaves out the route rows; -S 0 the spawned runs.
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "web_server.h"
#include "process.h"
#include "temp_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct Case {
    std::string what, url, cookie, status, body; // the reply every request must begin with
    bool ok_status;                              // a 2xx status
    std::string post;                            // a file with the JSON body to post, or none
    std::string program, path_info, query;       // how it is spawned without a server (no program: not)
    std::vector<double> rps = {};
    double server_cpu = 0; // seconds over the timed runs
    std::vector<double> spawn_cpu = {}, spawn_wall = {}; // ms per spawn
    std::vector<double> spawn_faults = {};               // minor + major page faults per spawn
};

// A process's own CPU time, in seconds.
double process_cpu(pid_t pid) {
    double c = 0;
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return c;
    char line[1024];
    const char *fields = fgets(line, sizeof line, f) ? strrchr(line, ')') : nullptr;
    fclose(f);
    unsigned long long utime = 0, stime = 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    if (fields && sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
        c = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return c;
}

// The web server's own CPU time: nginx's processes, fcgiwrap's and its
// workers'. That of the CGI processes is counted nowhere: fcgiwrap ignores
// SIGCHLD, so that its programs are reaped without a wait and their times
// are not added to its workers' (the spawned runs measure them).
double server_cpu(const WebServer &server) {
    double sum = 0;
    for (const pid_t top : {server.pid(), server.fcgiwrap_pid()}) {
        std::vector<pid_t> all{top};
        std::ifstream children("/proc/" + std::to_string(top) + "/task/" + std::to_string(top) + "/children");
        for (long child; children >> child;)
            all.push_back(pid_t(child));
        for (const pid_t p : all)
            sum += process_cpu(p);
    }
    return sum;
}

// The deployed configuration without its rates of requests per address:
// ab sends every request from one address, far past them (each would be
// "503" at once). Its other limits stay; ab keeps at most 8 requests in
// progress. The template's path, written into the root; "" when the
// deployed one cannot be read.
std::string without_rates(const TempRoot &root) {
    std::ifstream in(web_server_template());
    std::string text;
    for (std::string line; std::getline(in, line);)
        if (line.find("limit_req zone=") == std::string::npos)
            text += line + "\n";
    if (text.empty())
        return "";
    const std::string path = root.dir() + "/nginx-without-rates.conf.in";
    std::ofstream(path) << text;
    return path;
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

// The server of the run: ended before the program gives up, so that
// fcgiwrap's workers, which are not tied to this program, do not outlive it.
WebServer *g_server = nullptr;
[[noreturn]] void give_up() {
    if (g_server)
        g_server->stop();
    exit(1);
}

// One request, its status line and body shown by ab, against the expected
// reply.
void check_reply(const Case &k) {
    std::vector<std::string> args = ab_args(k, 1, 1);
    args.insert(args.begin(), {"-v", "4"});
    auto res = run_process("/usr/bin/ab", args, {{"PATH", "/usr/bin:/bin"}}, "", 60000);
    // ab asks in HTTP/1.0; nginx answers in HTTP/1.1.
    size_t status = res.out.find("header received:\nHTTP/1.1 " + k.status + " ");
    if (status == std::string::npos)
        status = res.out.find("header received:\nHTTP/1.0 " + k.status + " ");
    size_t head = res.out.find("\r\n\r\n", status);
    bool ok = res.exit_code == 0 && status != std::string::npos && head != std::string::npos &&
              res.out.compare(head + 4, k.body.size(), k.body) == 0;
    if (!ok) {
        fprintf(stderr, "%s: not the reply \"%s\" / \"%s\":\n%s%s\n", k.what.c_str(), k.status.c_str(),
                k.body.c_str(), res.out.c_str(), res.err.c_str());
        give_up();
    }
}

double requests_per_second(const Case &k, int n, int c) {
    auto res = run_process("/usr/bin/ab", ab_args(k, n, c), {{"PATH", "/usr/bin:/bin"}}, "", 600000);
    const char *p = strstr(res.out.c_str(), "Requests per second:");
    if (res.exit_code != 0 || !p) {
        fprintf(stderr, "ab failed for %s:\n%s%s\n", k.url.c_str(), res.out.c_str(), res.err.c_str());
        give_up();
    }
    int failed = count_after(res.out, "Failed requests:"), non2xx = count_after(res.out, "Non-2xx responses:");
    if (failed != 0 || non2xx != (k.ok_status ? 0 : n)) {
        fprintf(stderr, "%s: %d failed and %d non-2xx answers of %d: not every answer is the case's reply\n",
                k.what.c_str(), failed, non2xx, n);
        give_up();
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


// One spawn of a case as a web server starts a CGI, its reply written to
// `out_fd`: user + system CPU ms and page faults (wait4) and wall ms; false
// when it failed.
bool spawn_once(const Case &k, const std::string &root, int out_fd, double &cpu_ms, double &wall_ms,
                double &faults) {
    std::vector<std::string> env = {"NVR_ROOT=" + root,         "PATH=/usr/bin:/bin",
                                    "GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1",
                                    "REQUEST_METHOD=GET",        "REMOTE_ADDR=127.0.0.1",
                                    "SERVER_ADDR=127.0.0.1",     "HTTP_HOST=127.0.0.1",
                                    "PATH_INFO=" + k.path_info,  "QUERY_STRING=" + k.query};
    if (!k.cookie.empty())
        env.push_back("HTTP_COOKIE=" + k.cookie);
    std::vector<char *> envp, argv = {const_cast<char *>(k.program.c_str()), nullptr};
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_fd, 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return false;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    faults = double(ru.ru_minflt + ru.ru_majflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The spawned runs: each case once in turn, `spawns` times; each reply
// checked to hold the case's body.
void spawn_cases(std::vector<Case *> &cases, const std::string &root, int spawns) {
    const std::string out = root + "/spawn-reply";
    for (int i = 0; i < spawns; ++i)
        for (Case *k : cases) {
            int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            double cpu = 0, wall = 0, faults = 0;
            bool ok = fd >= 0 && spawn_once(*k, root, fd, cpu, wall, faults);
            std::string reply(4096, '\0');
            ssize_t got = fd >= 0 ? pread(fd, reply.data(), reply.size(), 0) : -1;
            if (fd >= 0)
                close(fd);
            reply.resize(got > 0 ? size_t(got) : 0);
            if (!ok || reply.find("\r\n\r\n" + k->body) == std::string::npos) {
                fprintf(stderr, "%s spawned: not its reply \"%s\":\n%s\n", k->what.c_str(), k->body.c_str(),
                        reply.c_str());
                give_up();
            }
            k->spawn_cpu.push_back(cpu);
            k->spawn_wall.push_back(wall);
            k->spawn_faults.push_back(faults);
        }
}

std::vector<int> concurrency_list(const char *text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (int c = atoi(item.c_str()); c > 0)
            out.push_back(c);
    return out;
}
} // namespace

int main(int argc, char **argv) {
    int n = 1000, rounds = 5, spawns = 200;
    std::vector<int> concurrencies = {1, 2, 8};
    bool routes = true;
    std::string webcgi = built_program("webcgi/webcgi"), route = "/dw.cgi", body = "NG download";
    for (int opt; (opt = getopt(argc, argv, "n:c:R:S:w:r:e:q")) != -1;) {
        if (opt == 'n')
            n = atoi(optarg);
        else if (opt == 'c')
            concurrencies = concurrency_list(optarg);
        else if (opt == 'S')
            spawns = std::max(0, atoi(optarg));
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
    WebServer server;
    g_server = &server;
    const std::string min_cgi = built_program("bench/cgi_overhead/bench_min_cgi"),
                      floor_cgi = built_program("bench/cgi_overhead/bench_session_floor");
    server.add_program(min_cgi, "fixed");
    server.add_program(floor_cgi, "floor");
    const std::string conf = without_rates(root);
    if (conf.empty()) {
        fprintf(stderr, "cannot read %s\n", web_server_template());
        return 1;
    }
    server.use_template(conf);
    std::string error;
    if (!server.start(root.dir(), webcgi, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string base = server.url("/cgi-bin/"), web = base + "webcgi";
    // The first three are the anchors of the ratios: (c), (a), (b), (f).
    std::vector<Case> cases = {
        {"(c) minimal C CGI", base + "fixed", "", "200", "OK", true, "", min_cgi, "", ""},
        {"(a) webcgi, route with a session", web + route, cookie, "200", body, true, "", webcgi, route, ""},
        {"(b) webcgi, refused (no session)", web + route, "", "401", "login required", false, "", webcgi, route, ""},
        {"(f) C floor: the session check", base + "floor", cookie, "200", "OK", true, "", floor_cgi, "", ""},
        // The ruler: the same C CGI busy 1 and 3 ms before its reply.
        {"(d) C CGI busy 1 ms", base + "fixed?1", "", "200", "OK", true, "", min_cgi, "", "1"},
        {"(d) C CGI busy 3 ms", base + "fixed?3", "", "200", "OK", true, "", min_cgi, "", "3"},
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
            cases.push_back({std::string("route ") + r.route, web + r.route, cookie, "200", r.reply, true, post, "", "", ""});
        }
    }
    for (const Case &k : cases) {
        check_reply(k);
        requests_per_second(k, 50, 1); // warm the page cache and the stores
    }
    printf("webcgi %s (%ld bytes), requests %d per run, rounds %d\n", webcgi.c_str(), file_size(webcgi), n, rounds);
    const double requests = double(n) * rounds;
    for (int c : concurrencies) {
        std::vector<std::vector<double>> ratio(cases.size());
        for (Case &k : cases) {
            k.rps.clear();
            k.server_cpu = 0;
        }
        for (int r = 0; r < rounds; ++r) {
            for (Case &k : cases) {
                const double before = server_cpu(server);
                k.rps.push_back(requests_per_second(k, n, c));
                k.server_cpu += server_cpu(server) - before;
            }
            for (size_t i = 1; i < cases.size(); ++i)
                ratio[i].push_back(cases[i].rps.back() / cases[0].rps.back());
        }
        std::vector<double> af;
        for (int r = 0; r < rounds; ++r)
            af.push_back(cases[1].rps[size_t(r)] / cases[3].rps[size_t(r)]);
        printf("\nthrough the web server, concurrency %d%37s server CPU ms per request\n", c, "");
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case &k = cases[i];
            printf("%-34s %9.1f req/s", k.what.c_str(), median(k.rps));
            if (i)
                printf("  / (c) = %.3f", median(ratio[i]));
            else
                printf("  %13s", "");
            printf("  %6.2f\n", 1e3 * k.server_cpu / requests);
        }
        printf("concurrency %d, requests/s (medians of rounds): a/c = %.3f, a/f = %.3f, b/c = %.3f\n", c,
               median(ratio[1]), median(af), median(ratio[2]));
    }
    if (spawns > 0) {
        std::vector<Case *> spawned;
        for (Case &k : cases)
            if (!k.program.empty())
                spawned.push_back(&k);
        spawn_cases(spawned, root.dir(), spawns);
        printf("\nspawned one after another, no web server (%d spawns each, taking turns; medians)\n", spawns);
        printf("%-34s %12s %12s %12s\n", "", "CPU ms", "wall ms", "page faults");
        for (const Case *k : spawned)
            printf("%-34s %12.2f %12.2f %12.0f\n", k->what.c_str(), median(k->spawn_cpu), median(k->spawn_wall),
                   median(k->spawn_faults));
        auto cpu = [&](int i) { return median(cases[size_t(i)].spawn_cpu); };
        auto wall = [&](int i) { return median(cases[size_t(i)].spawn_wall); };
        printf("spawned, CPU per request: a/c = %.2f, a/f = %.2f, b/c = %.2f; wall: a/c = %.2f, a/f = %.2f, "
               "b/c = %.2f\n",
               cpu(1) / cpu(0), cpu(1) / cpu(3), cpu(2) / cpu(0), wall(1) / wall(0), wall(1) / wall(3),
               wall(2) / wall(0));
    }
    return 0;
}

// The record search's largest reply: webcgi answering "/4000" while coresvc
// replies with as many sections as one message holds (209 715 of 80 bytes,
// 16 MiB), against one section. Printed: webcgi's peak resident size, and its
// CPU time per section (user + system, the one-section run subtracted)
// against printf writing the same bytes. The reply is first compared byte
// for byte with what printf writes.
//   search_reply_bench [rounds]
#include "coresvc_fixture.h"
#include "kx_wire.h"
#include "playback_records.h"
#include "process.h"
#include "session.h"
#include "temp_root.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
constexpr int kMost = int(KX_WIRE_MAX_DATA / sizeof(record_section)); // one message at most

record_section section(int i) {
    record_section s{};
    s.camId = 2;
    s.sid = 5;
    s.lock = i % 2;
    s.recordType = 1 + i % 4;
    snprintf(s.startTime, sizeof s.startTime, "2024-05-01 %02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
    snprintf(s.endTime, sizeof s.endTime, "2024-05-01 %02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, (i + 1) % 60);
    return s;
}

std::string hex_of(const void *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    const auto *b = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 15];
    }
    return out;
}

// The reply of `count` sections as printf writes it.
void printf_reply(FILE *out, const std::vector<record_section> &sections) {
    fprintf(out, "Content-type: application/json\r\n\r\n{ \"status\": \"OK\", \"camId\": %d, \"sectionNum\": %d, "
                 "\"sid\": %d, \"section\": [",
            sections.back().camId, int(sections.size()), sections.front().sid);
    for (size_t i = 0; i < sections.size(); ++i) {
        const record_section &s = sections[i];
        fprintf(out, "%s{ \"startTime\": \"%s\", \"endTime\": \"%s\", \"recordType\": %d, \"lock\": %d }",
                i ? ", " : " ", s.startTime, s.endTime, s.recordType, s.lock);
    }
    fputs(" ] }", out);
}

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Run {
    long max_rss_kib = 0;
    double cpu = 0;
    int status = -1;
};

Run run_search(const TempRoot &root, const std::string &cookie, const std::string &out_path) {
    const std::string body = R"({"channelId": 2, "sid": -1, "streamType": 0, "time": "2024-05-01 00:00:00", )"
                             R"("endTime": "2024-05-01 23:59:59"})";
    const std::string body_file = root.dir() + "/body.json";
    FILE *b = fopen(body_file.c_str(), "wb");
    fputs(body.c_str(), b);
    fclose(b);
    const std::string program = built_program("webcgi/webcgi");
    std::vector<std::string> env = {"NVR_ROOT=" + root.dir(), "PATH=/usr/bin:/bin", "REQUEST_METHOD=POST",
                                    "PATH_INFO=/4000", "CONTENT_TYPE=application/json",
                                    "CONTENT_LENGTH=" + std::to_string(body.size()), "HTTP_COOKIE=" + cookie,
                                    "REMOTE_ADDR=127.0.0.1", "HTTP_HOST=nvr.local", "GATEWAY_INTERFACE=CGI/1.1"};
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(body_file.c_str(), O_RDONLY), out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    Run r;
    struct rusage ru {};
    wait4(pid, &r.status, 0, &ru);
    r.max_rss_kib = ru.ru_maxrss;
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return r;
}

std::string read_file(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, k);
    fclose(f);
    return s;
}
} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    TempRoot root;
    EnvMap env{{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}};
    auto made = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, env, "");
    if (made.exit_code != 0) {
        fprintf(stderr, "nvr-store create: %s\n", made.err.c_str());
        return 1;
    }
    Coresvc core(root);
    std::string cookie;
    {
        ScopedRootEnv scoped(root.dir());
        SessionInfo s;
        s.user = "admin";
        s.rights = 0xffffffffu;
        session_create(s);
        cookie = "sessionId=" + s.id;
    }
    std::vector<record_section> all;
    for (int i = 0; i < kMost; ++i)
        all.push_back(section(i));
    const std::string out = root.dir() + "/reply.out", expect_path = root.dir() + "/expect.out";

    struct Size {
        int count;
        Run best;
    } sizes[] = {{1, {}}, {kMost, {}}};
    for (Size &z : sizes) {
        std::vector<record_section> part(all.begin(), all.begin() + z.count);
        core.script(REQUEST_SEARCH_RECORD, "data=" + hex_of(part.data(), part.size() * sizeof(record_section)));
        FILE *e = fopen(expect_path.c_str(), "wb");
        printf_reply(e, part);
        fclose(e);
        run_search(root, cookie, out);
        if (read_file(out) != read_file(expect_path)) {
            fprintf(stderr, "%d sections: the reply is not the bytes printf writes\n", z.count);
            return 1;
        }
        z.best.cpu = 1e9;
        for (int r = 0; r < rounds; ++r) {
            Run run = run_search(root, cookie, "/dev/null");
            z.best.cpu = std::min(z.best.cpu, run.cpu);
            z.best.max_rss_kib = std::max(z.best.max_rss_kib, run.max_rss_kib);
        }
    }
    double printf_cpu = 1e9;
    for (int r = 0; r < rounds; ++r) {
        FILE *devnull = fopen("/dev/null", "wb");
        double t0 = cpu_now();
        printf_reply(devnull, all);
        fclose(devnull);
        printf_cpu = std::min(printf_cpu, cpu_now() - t0);
    }
    const double per_section = (sizes[1].best.cpu - sizes[0].best.cpu) / (kMost - 1);
    printf("search reply of 1 section: webcgi CPU %.3f s, peak RSS %ld KiB\n", sizes[0].best.cpu,
           sizes[0].best.max_rss_kib);
    printf("search reply of %d sections (%zu bytes of reply): webcgi CPU %.3f s, peak RSS %ld KiB (target < 32768)\n",
           kMost, read_file(expect_path).size(), sizes[1].best.cpu, sizes[1].best.max_rss_kib);
    printf("CPU per section: webcgi %.3f us, printf %.3f us, ratio %.2f (target <= 3)\n", per_section * 1e6,
           printf_cpu / kMost * 1e6, per_section / (printf_cpu / kMost));
    return 0;
}

// Timing of the core-service channel against a running coresvc in a
// temporary root: median and 90th percentile over many runs.
//   ipc_bench [runs]
#include "cgi_ipc.h"
#include "coresvc.h"
#include "fsutil.h"
#include "nvr_path.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// The request code whose reply the callback matches; kCode + 1 (1002) is sent as a notice, and
// main writes a reply file of "none" for it.
const int kCode = 1001;
const int32_t kPayload = 1;
// Counts requests whose reply never set the flag, across every report; the total is printed once
// at the end instead of stopping a run.
int g_missed = 0;

// Sets the shared done flag only for the reply to kCode that carries data, so a stray message or a
// reply to another code leaves a waiting round trip waiting.
void on_bench_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (data && header->code == kCode + REQUEST_REPLY_OFFSET)
        g_callback_done.store(1, std::memory_order_release);
}

// Runs `once` `runs` times, timing each call on its own, then prints the middle and
// 90th-percentile elements of the sorted times; with 2000 runs these are indexes 1000 and 1800.
// main keeps runs at 10 or more, so neither index falls outside the vector.
void report(const char *what, int runs, const std::function<void()> &once) {
    std::vector<double> us;
    us.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        once();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    printf("%-62s median %9.1f us   p90 %9.1f us   (%d runs)\n", what, us[us.size() / 2], us[us.size() * 9 / 10],
           runs);
}

// Spawns coresvc with NVR_ROOT as its only environment variable and returns its pid once its
// socket accepts a connection, or -1 when it never does.
pid_t start_coresvc(const std::string &root) {
    std::string program = std::string(NVR_BUILD_DIR) + "/platform/coresvc/coresvc";
    std::string env_root = "NVR_ROOT=" + root;
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    char *envp[] = {const_cast<char *>(env_root.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) != 0)
        return -1;
    // Resolved in this process, so NVR_ROOT must already be set and reloaded, as main does before
    // calling.
    std::string path = nvr_path(CORESVC_SOCKET);
    // Polls about once a millisecond and gives up after 5000 tries, at least five seconds; each
    // probe connection is closed at once.
    for (int i = 0; i < 5000; ++i) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (up)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops and reaps the child so that a failed start leaves no process running.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}
} // namespace

int main(int argc, char **argv) {
    // A given count is raised to at least 10; with no argument it is 2000.
    int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    char tmpl[] = "/tmp/ipc_bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    setenv("NVR_ROOT", root.c_str(), 1);
    setenv("NVR_TIME_SCALE", "1", 1);
    // Must come before start_coresvc and the reply files, whose paths nvr_path builds from the
    // temporary root.
    nvr_env_reload();
    pid_t pid = start_coresvc(root);
    // Reply files for the two codes: 1001's carries data, which the callback needs before it sets
    // the flag; 1002's is "none".
    if (pid < 0 || nvr_write_file_atomic(nvr_path(CORESVC_REPLIES "/1001"), "data=01000000\n") != 0 ||
        nvr_write_file_atomic(nvr_path(CORESVC_REPLIES "/1002"), "none\n") != 0) {
        fprintf(stderr, "ipc_bench: coresvc did not start\n");
        return 1;
    }

    // Transport only: one open connection, send and wait for the builder.
    kx_sock_init(on_bench_ipc_callback, 0, 3, CGI_IPC_SOCKET);
    report("round trip, open connection (no pause, no init)", runs, [] {
        g_callback_done.store(0);
        kx_sock_send_msg(1, kCode, &kPayload, sizeof kPayload, 0);
        if (!g_callback_done.wait_nonzero_for(std::chrono::seconds(5)))
            ++g_missed;
    });
    report("notice, open connection (kx_sock_send_msg only)", runs,
           [] { kx_sock_send_msg(1, kCode + 1, &kPayload, sizeof kPayload, 0); });
    kx_sock_uninit();

    // What cgi_start_ipc + cgi_stop_ipc do, without the send pause.
    report("waited request, send pause excluded (init+send+wait+uninit)", runs, [] {
        kx_sock_init(on_bench_ipc_callback, 0, 3, CGI_IPC_SOCKET);
        g_callback_done.store(0);
        kx_sock_send_msg(1, kCode, &kPayload, sizeof kPayload, 0);
        if (!g_callback_done.wait_nonzero_for(std::chrono::seconds(5)))
            ++g_missed;
        kx_sock_uninit();
    });
    report("notice, send pause excluded (init+send+uninit)", runs, [] {
        kx_sock_init(on_bench_ipc_callback, 0, 3, CGI_IPC_SOCKET);
        kx_sock_send_msg(1, kCode + 1, &kPayload, sizeof kPayload, 0);
        kx_sock_uninit();
    });

    // What a handler pays, the 10 ms pause after the accepted send included.
    int n = std::min(runs, 300);
    report("waited request, cgi_start_ipc + cgi_stop_ipc (10 ms pause)", n, [] {
        cgi_start_ipc(on_bench_ipc_callback, kCode, sizeof kPayload, &kPayload, 0);
        if (g_callback_done.load() == 0)
            ++g_missed;
        cgi_stop_ipc();
    });
    report("notice (flag 1), cgi_start_ipc + cgi_stop_ipc (10 ms pause)", n, [] {
        cgi_start_ipc(on_bench_ipc_callback, kCode + 1, sizeof kPayload, &kPayload, CGI_IPC_NO_WAIT);
        cgi_stop_ipc();
    });
    if (g_missed)
        fprintf(stderr, "ipc_bench: %d requests got no reply\n", g_missed);

    // coresvc is stopped and reaped before its root is removed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    nvr_remove_tree(root);
    return 0;
}

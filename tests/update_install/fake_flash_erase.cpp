// Stands for the recorder's flash_erase in a test root: "flash_erase DEV 0 0"
// erases every good block of the file-backed device DEV. A power cut that
// the device's fault injection makes during an erase stops the caller too,
// as it would stop the whole recorder.
//
// A test holds an erase inside its run: while "/flash_erase.hold" exists
// under the root, the erase writes "<caller's pid> <own pid>" to
// "/flash_erase.held" and waits (at most a minute) before it erases anything.
#include "flash.h"
#include "fsutil.h"
#include "nvr_path.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
void wait_while_held() {
    const std::string hold = nvr_path("/flash_erase.hold");
    if (::access(hold.c_str(), F_OK) != 0)
        return;
    std::string pids = std::to_string(::getppid()) + " " + std::to_string(::getpid()) + "\n";
    if (nvr_write_file_atomic(nvr_path("/flash_erase.held"), pids) != 0)
        return;
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access(hold.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flash_erase DEV 0 0\n");
        return 2;
    }
    wait_while_held();
    pid_t pid = ::fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        auto f = flash_open(argv[1], true);
        FlashInfo fi;
        if (!f || f->info(fi) != 0 || fi.erasesize == 0)
            ::_exit(1);
        for (uint64_t off = 0; off < fi.size; off += fi.erasesize) {
            int bad = f->is_bad(off);
            if (bad < 0)
                ::_exit(1);
            if (bad) {
                std::printf("Skipping bad block at %08llx\n", static_cast<unsigned long long>(off));
                continue;
            }
            if (f->erase(off, fi.erasesize) != 0)
                ::_exit(1);
        }
        std::fflush(stdout);
        ::_exit(0);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid)
        return 1;
    if (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) {
        ::kill(::getppid(), SIGKILL);
        ::raise(SIGKILL);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

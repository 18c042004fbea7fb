#include "request_programs.h"

#include "request_files.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The program is registered under a hold taken before the spawn, so a
// termination finds it either not yet started or registered; it is
// released once it has ended, before the runner reaps it.
struct TiedToRequest final : RunWatch {
    std::optional<RequestFilesHold> hold;
    bool tied = false;
    void starting() override { hold.emplace(); }
    void started(int pid) override {
        tied = pid > 0 && request_child_own(pid);
        if (pid > 0 && !tied)
            kill(pid, SIGKILL); // untied it could outlive the request: it does not run
        hold.reset();
    }
    void ending(int pid) override {
        if (tied)
            request_child_release(pid);
    }
};
} // namespace

int request_run(const std::vector<std::string> &argv, const RunOptions &opts) {
    TiedToRequest tie;
    RunOptions o = opts;
    o.watch = &tie;
    const int status = nvr_run(argv, o);
    return tie.tied ? status : -1;
}

int request_run_ok(const std::vector<std::string> &argv, const RunOptions &opts) {
    const int st = request_run(argv, opts);
    return st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}

RequestEndDeferred::RequestEndDeferred() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0)
        request_files_delegate(pipe_[1]);
    else
        pipe_[0] = pipe_[1] = -1;
}

bool RequestEndDeferred::signalled() {
    char c;
    while (pipe_[0] >= 0 && read(pipe_[0], &c, 1) == 1)
        signalled_ = true;
    return signalled_;
}

void RequestEndDeferred::finish() {
    if (pipe_[0] < 0)
        return;
    request_files_delegate(-1);
    const bool end = signalled();
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    if (end) {
        raise(SIGTERM); // the termination path: the programs and the files go, the process ends
        request_files_exit(128 + SIGTERM); // SIGTERM left ignored by the web server
    }
}

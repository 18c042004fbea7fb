#include "request_programs.h"

#include "request_files.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace {
// The program is registered under a hold taken before the spawn, so a
// termination finds it either not yet started or registered; it is
// released once it has ended, before the runner reaps it.
struct TiedToRequest : RunWatch {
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

// Tied as above, and watched by a thread of its own while it runs: the
// first termination byte kills it. The thread is joined before the pid is
// reaped, so what it kills is the program or its zombie.
struct StoppedByEnd final : TiedToRequest {
    int signals = -1;            // the deferral's read end
    std::atomic<bool> *noted;    // the deferral's flag
    int stop[2] = {-1, -1};
    std::thread watcher;
    void started(int pid) override {
        TiedToRequest::started(pid);
        if (!tied || pipe2(stop, O_CLOEXEC) != 0)
            return;
        watcher = std::thread([this, pid] {
            pollfd fds[2] = {{signals, POLLIN, 0}, {stop[0], POLLIN, 0}};
            for (;;) {
                if (poll(fds, 2, -1) < 0)
                    continue;
                char c;
                if ((fds[0].revents & POLLIN) && read(signals, &c, 1) == 1) {
                    noted->store(true);
                    kill(pid, SIGKILL);
                    return;
                }
                if (fds[1].revents)
                    return;
            }
        });
    }
    void end_watch() {
        if (watcher.joinable()) {
            (void)!write(stop[1], "s", 1);
            watcher.join();
        }
        for (int &fd : stop)
            if (fd >= 0)
                close(std::exchange(fd, -1));
    }
    void ending(int pid) override {
        end_watch();
        TiedToRequest::ending(pid);
    }
    ~StoppedByEnd() { end_watch(); }
};
} // namespace

int request_run(const std::vector<std::string> &argv, const RunOptions &opts) {
    TiedToRequest tie;
    RunOptions o = opts;
    o.watch = &tie;
    const int status = nvr_run(argv, o);
    return tie.tied ? status : -1;
}

int request_run_stoppable(RequestEndDeferred &deferred, const std::vector<std::string> &argv, const RunOptions &opts) {
    if (!deferred.ok() || deferred.signalled())
        return -1;
    StoppedByEnd watch;
    watch.signals = deferred.pipe_[0];
    watch.noted = &deferred.signalled_;
    RunOptions o = opts;
    o.watch = &watch;
    const int status = nvr_run(argv, o);
    return watch.tied ? status : -1;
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
        signalled_.store(true);
    return signalled_.load();
}

void RequestEndDeferred::finish() {
    if (pipe_[0] < 0)
        return;
    request_files_delegate(-1);
    const bool end = signalled();
    signalled_.store(false);
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    if (end) {
        // The termination path: the programs and the files go, and the
        // process ends as the signal ends it.
        const int sig = request_files_delegated_signal() > 0 ? request_files_delegated_signal() : SIGTERM;
        raise(sig);
        request_files_exit(128 + sig);
    }
}

// Programs a request starts, tied to how the request ends.
#pragma once
#include "runner.h"

#include <atomic>
#include <string>
#include <vector>

// Runs the program as nvr_run does, ended with the request: a termination
// signal while it runs kills it and waits for it (request_child_own) before
// the request's files go. The wait status, or -1.
int request_run(const std::vector<std::string> &argv, const RunOptions &opts = {});

// While an object lives, a termination signal (SIGTERM, SIGHUP, SIGINT,
// SIGPIPE) does not end the request: it is noted, and finish() (or the
// destructor) ends the request then, as the signal would, once what was
// begun under it is complete, e.g. a program's run and the commit that
// depends on its result. For work bounded in time only. Not nested, and
// not beside another request_files_delegate user.
class RequestEndDeferred {
public:
    RequestEndDeferred();
    ~RequestEndDeferred() { finish(); }
    RequestEndDeferred(const RequestEndDeferred &) = delete;
    RequestEndDeferred &operator=(const RequestEndDeferred &) = delete;
    // false when the deferral could not be set up (no signal is held back).
    bool ok() const { return pipe_[0] >= 0; }
    // true once a termination signal came.
    bool signalled();
    // Ends the deferral; returns only when no termination signal came.
    void finish();

private:
    friend int request_run_stoppable(RequestEndDeferred &, const std::vector<std::string> &, const RunOptions &);
    int pipe_[2] = {-1, -1};
    std::atomic<bool> signalled_{false};
};

// Runs the program under `deferred` (tied to the request as request_run
// does): a termination signal while it runs kills it (SIGKILL) at once,
// and one that came before it starts starts none (-1); deferred.signalled()
// then tells, and the caller makes its state match what the program did
// before deferred.finish() ends the request. The wait status, or -1.
int request_run_stoppable(RequestEndDeferred &deferred, const std::vector<std::string> &argv,
                          const RunOptions &opts = {});

// The one way programs are run: an argument vector, never a command text.
// Under NVR_ROOT a program is looked up only inside the root (bin/, sbin/,
// usr/bin/, usr/sbin/, or its absolute path under the root); a program that
// is missing there is a failure, never a fall-back to the host.
#pragma once
#include <string>
#include <vector>

// A caller that must end the program with itself (or wait for it) follows
// it here: starting() runs just before the spawn, started(pid) just after it
// (pid -1 when it failed), ending(pid) once the program has ended but before
// its pid is given back (the program is a zombie until then). The program
// starts with no signal blocked, whatever the caller blocks meanwhile, and
// cannot outlive the thread that started it: the kernel kills it (SIGKILL)
// when that thread ends, a SIGKILL of the caller included.
struct RunWatch {
    virtual void starting() = 0;
    virtual void started(int pid) = 0;
    virtual void ending(int pid) = 0;

protected:
    ~RunWatch() = default;
};

struct RunOptions {
    const std::string *stdin_data = nullptr; // fed to the program's input
    std::string *stdout_data = nullptr;      // collects the program's output
    std::string stdout_file;                 // recorder path the output goes to
    bool discard_output = false;             // send output to /dev/null
    size_t max_output = 1 << 20;             // bytes kept in stdout_data
    RunWatch *watch = nullptr;               // follows the program's start and end
};

// Finds argv0 as described above; "" when it cannot be run.
std::string nvr_find_program(const std::string &argv0);

// Runs the program and waits. Result: the wait status (as waitpid gives it),
// or -1 when it could not be started.
int nvr_run(const std::vector<std::string> &argv, const RunOptions &opts = {});

// 0 only when the program ran and exited normally with status 0, else -1.
int nvr_run_ok(const std::vector<std::string> &argv, const RunOptions &opts = {});

// Starts the program in the background and does not wait for it: its own
// session, input from /dev/null, output and errors discarded. The pid, or -1
// when it could not be started.
int nvr_run_background(const std::vector<std::string> &argv);

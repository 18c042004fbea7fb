// Runs a built program the way a web server runs a CGI program: a chosen
// environment (nothing inherited but what is asked, and a sanitizer
// build's options), a body on standard
// input, standard output and error captured, the exit status returned.
#pragma once
#include "spawn_tied.h"

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_code = -1;   // exit status, or -1 when killed/not started
    int signal = 0;       // terminating signal, 0 when it exited
    std::string out;
    std::string err;
};

using EnvMap = std::map<std::string, std::string>;

// read_out: standard output is read up to that many bytes and then closed,
// as by a reader that went away.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args, const EnvMap &env,
                          const std::string &input, int timeout_ms = 30000, bool close_stdin = true,
                          size_t read_out = std::string::npos);

// The pipe read end `fd` holds all the pipe takes but a page: its writer's
// writes are held.
bool pipe_nearly_full(int fd);
// Reads `fd` to its end (a failed read other than EINTR ends it too).
std::string read_to_end(int fd);

// In a sanitizer build the test's own sanitizer options (ASAN_OPTIONS, ...;
// NVR_CHILD_ASAN_OPTIONS in place of ASAN_OPTIONS when set) reach every
// program it starts, unless the environment given sets them, and a sanitizer
// report in a program's standard error fails the test.
void add_sanitizer_options(std::vector<std::string> &env);

// The environment `env` as posix_spawn takes it, sanitizer options added.
class SpawnEnv {
public:
    explicit SpawnEnv(const EnvMap &env);
    char **envp() { return ptrs_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char *> ptrs_;
};
void expect_no_sanitizer_report(const std::string &program, const std::string &err);


// Absolute path of a program built by this project (from NVR_BUILD_DIR
// compiled in by CMake for the test targets).
std::string built_program(const std::string &relative);

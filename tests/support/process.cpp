/*
 * Runs a built program the way a CGI child is run in tests: run_process builds argv and an
 * environment through SpawnEnv, which appends the test's own sanitizer options, starts the program
 * with spawn_tied on three pipes, then polls them in one loop that feeds the input and collects
 * standard output and error until both close or the deadline passes. Afterwards the program's
 * process group is ended and reaped with reap_group, and standard error is searched for a
 * sanitizer summary, which fails the running test. pipe_nearly_full and read_to_end serve tests
 * that drive pipes themselves.
 */
#include "process.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef NVR_BUILD_DIR
#define NVR_BUILD_DIR "."
#endif

// Plain concatenation: with NVR_BUILD_DIR at its default "." the result is relative, e.g.
// "./webcgi/webcgi".
std::string built_program(const std::string &relative) { return std::string(NVR_BUILD_DIR) + "/" + relative; }

namespace {
const char *const kSanitizerOptions[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};
const char *const kSanitizerReports[] = {"SUMMARY: AddressSanitizer", "SUMMARY: LeakSanitizer",
                                         "SUMMARY: UndefinedBehaviorSanitizer"};
} // namespace

void add_sanitizer_options(std::vector<std::string> &env) {
    for (const char *name : kSanitizerOptions) {
        const std::string key = std::string(name) + "=";
        bool set = false;
        // A variable the caller already gave wins: the prefix match on "NAME=" sets `set`, and
        // nothing is added for that name.
        for (const std::string &e : env)
            set = set || e.compare(0, key.size(), key) == 0;
        // NVR_CHILD_ASAN_OPTIONS, when set, stands for ASAN_OPTIONS in the children.
        const char *value = ::getenv(name);
        if (key == "ASAN_OPTIONS=")
            if (const char *child = ::getenv("NVR_CHILD_ASAN_OPTIONS"))
                value = child;
        if (value && !set)
            env.push_back(key + value);
    }
}

SpawnEnv::SpawnEnv(const EnvMap &env) {
    for (const auto &[k, v] : env)
        text_.push_back(k + "=" + v);
    add_sanitizer_options(text_);
    // Pointers are taken only once text_ is complete, since a later push_back could reallocate and
    // move short strings' buffers; envp() stays valid while this object lives.
    for (auto &e : text_)
        ptrs_.push_back(e.data());
    ptrs_.push_back(nullptr);
}

void expect_no_sanitizer_report(const std::string &program, const std::string &err) {
    for (const char *report : kSanitizerReports)
        if (err.find(report) != std::string::npos) {
            ADD_FAILURE() << program << " reported a fault:\n" << err;
            return;
        }
}

bool pipe_nearly_full(int fd) {
    int queued = 0, size = fcntl(fd, F_GETPIPE_SZ);
    // FIONREAD gives the bytes queued; with a 65536-byte pipe this is true from 61440 bytes on. A
    // failed fcntl or ioctl yields false.
    return size > 0 && ioctl(fd, FIONREAD, &queued) == 0 && queued >= size - 4096;
}

std::string read_to_end(int fd) {
    std::string got;
    char buf[65536];
    // On a non-blocking descriptor EAGAIN also ends the loop, returning what was read so far.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;)
        if (n > 0)
            got.append(buf, size_t(n));
        else if (errno != EINTR)
            break;
    return got;
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args, const EnvMap &env,
                          const std::string &input, int timeout_ms, bool close_stdin, size_t read_out) {
    ProcessResult res;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    SpawnEnv spawn_env(env);

    // SIGPIPE as a web server leaves it for its programs: this process
    // ignores it once it has fed a program, and an ignored signal would
    // stay ignored in every program started after that.
    int rc = 0;
    const pid_t pid = spawn_tied(program, argv.data(), spawn_env.envp(), {{in[0], 0}, {out[1], 1}, {err[1], 2}},
                                 true, &rc);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the child's ends were closed just above, so end of file on stdout and
    // stderr arrives once the program and its children let go of them; on a failed spawn exit_code
    // stays -1 and err holds the reason.
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        res.err = std::string("spawn failed: ") + strerror(rc);
        return res;
    }
    ::signal(SIGPIPE, SIG_IGN);
    int in_fd = in[1];
    for (int fd : {in[1], out[0], err[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t in_off = 0;
    int held_stdin = -1; // kept open until the program ends, when asked
    // With empty input stdin is closed at once, or held open unwritten when close_stdin is false,
    // so the program's read waits until it is ended.
    if (input.empty()) {
        if (close_stdin)
            ::close(in_fd);
        else
            held_stdin = in_fd;
        in_fd = -1;
    }
    int out_fd = out[0], err_fd = err[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[8192];
    bool killed = false;
    // The loop ends once both output pipes are closed; stdin may still be open then and is closed
    // after the loop.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is checked before every poll, so a program that keeps writing is still
        // killed; the negative pid targets the group spawn_tied made.
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL); // and whatever it started
            killed = true;
            break;
        }
        int pr = ::poll(fds, n, int(left.count()));
        if (pr < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = ::write(in_fd, input.data() + in_off, input.size() - in_off);
                if (w > 0)
                    in_off += size_t(w);
                // A hard write error such as EPIPE, when the program closed its stdin, ends
                // feeding the same way as writing all of input does.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_off >= input.size()) {
                    if (close_stdin)
                        ::close(in_fd);
                    else
                        held_stdin = in_fd;
                    in_fd = -1;
                }
            } else {
                int &fd = fds[i].fd == out_fd ? out_fd : err_fd;
                std::string &dst = fds[i].fd == out_fd ? res.out : res.err;
                ssize_t r = ::read(fd, buf, sizeof buf);
                if (r > 0)
                    dst.append(buf, size_t(r));
                // Stdout also closes once read_out bytes have arrived: with read_out 100 and a
                // first read of 8192 bytes, all 8192 are kept and later writes by the program meet
                // a closed pipe.
                if ((r > 0 && fd == out_fd && res.out.size() >= read_out) ||
                    (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN))) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0)
            ::close(fd);
    // A program it started and left running is ended with it.
    const int status = reap_group(pid);
    // The held stdin is closed only after reaping, so the program never saw end of file on it.
    if (held_stdin >= 0)
        ::close(held_stdin);
    if (killed)
        res.err += "\n[killed after timeout]";
    // -1 means reap_group failed; otherwise exit_code or signal is taken from the wait status.
    if (status == -1)
        res.err += "\n[not reaped]";
    else if (WIFEXITED(status))
        res.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.signal = WTERMSIG(status);
    expect_no_sanitizer_report(program, res.err);
    return res;
}

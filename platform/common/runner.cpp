#include "runner.h"

#include "nvr_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
bool is_executable(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};
} // namespace

std::string nvr_find_program(const std::string &argv0) {
    if (argv0.empty())
        return {};
    const std::string &root = nvr_root();
    if (argv0.find('/') != std::string::npos) {
        if (argv0.front() != '/')
            return root.empty() && is_executable(argv0) ? argv0 : std::string();
        std::string p = nvr_path(argv0);
        return is_executable(p) ? p : std::string();
    }
    if (!root.empty()) {
        for (const char *dir : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
            std::string p = root + dir + argv0;
            if (is_executable(p))
                return p;
        }
        return {};
    }
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string p = dir + "/" + argv0;
            if (is_executable(p))
                return p;
        }
        start = end + 1;
    }
    return {};
}

namespace {
// The program argv[0] names and the argument vector posix_spawn takes
// (pointing into argv); prog is empty when argv is or no program is found.
struct SpawnArgs {
    std::string prog;
    std::vector<char *> args;
};

SpawnArgs spawn_args(const std::vector<std::string> &argv) {
    SpawnArgs sp;
    if (argv.empty())
        return sp;
    sp.prog = nvr_find_program(argv[0]);
    if (sp.prog.empty())
        return sp;
    sp.args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        sp.args.push_back(const_cast<char *>(a.c_str()));
    sp.args.push_back(nullptr);
    return sp;
}
// What the child of a watched run sets up before its exec, as the spawn's
// file actions do for the others: standard input from `in` (or /dev/null),
// output to `out`, to the file `out_file`, to /dev/null or left as it is.
struct ChildSetup {
    int in = -1;
    int out = -1;
    std::string out_file;
    bool out_null = false;
};

// Starts the program so that it cannot outlive the calling thread (the
// kernel kills it, SIGKILL, when the thread that started it ends: a
// SIGKILL of the caller included), with no signal blocked and no handler of
// the caller's in place. Only async-signal-safe calls between fork and exec.
// The pid, or -1.
pid_t spawn_ending_with_caller(const SpawnArgs &sp, const ChildSetup &setup) {
    sigset_t all, old;
    sigfillset(&all);
    // No handler of this process runs in the child before its exec.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction sa {};
            if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN) {
                sa.sa_handler = SIG_DFL;
                sa.sa_flags = 0;
                sigaction(sig, &sa, nullptr);
            }
        }
        // A caller that died before the request was made is no longer the
        // parent: the child ends as the signal would have ended it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        int in = setup.in >= 0 ? setup.in : open("/dev/null", O_RDONLY);
        if (in < 0 || (in != 0 && dup2(in, 0) != 0))
            _exit(127);
        if (in != 0 && in != setup.in)
            close(in);
        int out = setup.out;
        if (out < 0 && !setup.out_file.empty())
            out = open(setup.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        else if (out < 0 && setup.out_null)
            out = open("/dev/null", O_WRONLY);
        if ((out < 0 && (setup.out >= 0 || !setup.out_file.empty() || setup.out_null)) ||
            (out >= 0 && out != 1 && dup2(out, 1) != 1))
            _exit(127);
        if (out >= 0 && out != 1 && out != setup.out)
            close(out);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(sp.prog.c_str(), sp.args.data(), environ);
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return pid;
}
} // namespace

int nvr_run(const std::vector<std::string> &argv, const RunOptions &opts) {
    const SpawnArgs sp = spawn_args(argv);
    if (sp.prog.empty())
        return -1;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    Fd in_r, in_w, out_r, out_w;
    int p[2];
    if (opts.stdin_data) {
        if (::pipe2(p, O_CLOEXEC) != 0)
            return posix_spawn_file_actions_destroy(&fa), -1;
        in_r.fd = p[0];
        in_w.fd = p[1];
        posix_spawn_file_actions_adddup2(&fa, in_r.fd, 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    if (opts.stdout_data) {
        if (::pipe2(p, O_CLOEXEC) != 0)
            return posix_spawn_file_actions_destroy(&fa), -1;
        out_r.fd = p[0];
        out_w.fd = p[1];
        posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    } else if (!opts.stdout_file.empty()) {
        std::string f = nvr_path(opts.stdout_file);
        posix_spawn_file_actions_addopen(&fa, 1, f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    } else if (opts.discard_output) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }

    pid_t pid = -1;
    int rc = 0;
    if (opts.watch) {
        posix_spawn_file_actions_destroy(&fa);
        ChildSetup setup;
        setup.in = in_r.fd;
        setup.out = out_w.fd;
        if (out_w.fd < 0 && !opts.stdout_file.empty())
            setup.out_file = nvr_path(opts.stdout_file);
        setup.out_null = out_w.fd < 0 && opts.stdout_file.empty() && opts.discard_output;
        opts.watch->starting();
        pid = spawn_ending_with_caller(sp, setup);
        rc = pid > 0 ? 0 : -1;
        opts.watch->started(rc == 0 ? int(pid) : -1);
    } else {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        rc = ::posix_spawn(&pid, sp.prog.c_str(), &fa, &attr, sp.args.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
    }
    in_r.reset();
    out_w.reset();
    if (rc != 0)
        return -1;

    // Feed input and collect output together so neither pipe can block the other.
    // A program that ends without reading all its input makes the write fail;
    // SIGPIPE is ignored meanwhile so that it cannot end this process (set
    // after the spawn: the program keeps the default disposition).
    struct SigpipeIgnored {
        struct sigaction old {};
        bool set = false;
        explicit SigpipeIgnored(bool on) {
            if (!on)
                return;
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            set = ::sigaction(SIGPIPE, &ignore, &old) == 0;
        }
        ~SigpipeIgnored() {
            if (set)
                ::sigaction(SIGPIPE, &old, nullptr);
        }
    } sigpipe(in_w.fd >= 0);
    size_t in_off = 0;
    const std::string *in = opts.stdin_data;
    for (int fd : {in_w.fd, out_r.fd})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (in && in->empty())
        in_w.reset();
    char buf[4096];
    while (in_w.fd >= 0 || out_r.fd >= 0) {
        pollfd fds[2];
        int n = 0;
        if (in_w.fd >= 0)
            fds[n++] = {in_w.fd, POLLOUT, 0};
        if (out_r.fd >= 0)
            fds[n++] = {out_r.fd, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].fd == in_w.fd && fds[i].revents) {
                ssize_t w = ::write(in_w.fd, in->data() + in_off, in->size() - in_off);
                if (w > 0)
                    in_off += size_t(w);
                if (w < 0 && errno != EINTR && errno != EAGAIN)
                    in_w.reset();
                else if (in_off >= in->size())
                    in_w.reset();
            } else if (fds[i].fd == out_r.fd && fds[i].revents) {
                ssize_t r = ::read(out_r.fd, buf, sizeof buf);
                if (r > 0) {
                    size_t room = opts.max_output - std::min(opts.max_output, opts.stdout_data->size());
                    opts.stdout_data->append(buf, std::min(room, size_t(r)));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    out_r.reset();
                }
            }
        }
    }

    if (opts.watch) {
        siginfo_t ended {};
        while (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR)
                break;
        }
        opts.watch->ending(int(pid));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int nvr_run_ok(const std::vector<std::string> &argv, const RunOptions &opts) {
    int st = nvr_run(argv, opts);
    return st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}

int nvr_run_background(const std::vector<std::string> &argv) {
    const SpawnArgs sp = spawn_args(argv);
    if (sp.prog.empty())
        return -1;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, sp.prog.c_str(), &fa, &attr, sp.args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? int(pid) : -1;
}

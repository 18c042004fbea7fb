#include "spawn_tied.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// What the child of spawn_tied does between vfork and execve. It runs on the
// parent's memory and stack while the parent's thread waits: system calls
// only, nothing allocated, nothing returned.
struct ChildPlan {
    const char *path;
    char *const *argv;
    char *const *envp;
    const std::pair<int, int> *fds;
    size_t nfds;
    bool default_sigpipe;
    pid_t parent;
    sigset_t mask; // the starting thread's, restored just before execve
    volatile int exec_errno;
};

[[noreturn]] __attribute__((noinline)) void exec_child(ChildPlan *plan) {
    // Signals are held until just before execve; one that arrives then must
    // not run a handler of the test on the test's memory: caught signals back
    // to their default (execve would do that a moment later), SIGPIPE too
    // when asked.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &sa) != 0)
            continue;
        const bool caught = sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
        if (caught || (sig == SIGPIPE && plan->default_sigpipe)) {
            sa.sa_handler = SIG_DFL;
            sa.sa_flags = 0;
            ::sigaction(sig, &sa, nullptr);
        }
    }
    // A parent that died before the request would never send the signal:
    // the child then has another parent already.
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan->parent) {
        plan->exec_errno = ECHILD;
        ::_exit(127);
    }
    for (size_t i = 0; i < plan->nfds; ++i) {
        const auto [from, to] = plan->fds[i];
        if (from == to ? ::fcntl(to, F_SETFD, 0) != 0 : ::dup2(from, to) != to) {
            plan->exec_errno = errno;
            ::_exit(127);
        }
    }
    ::sigprocmask(SIG_SETMASK, &plan->mask, nullptr);
    ::execve(plan->path, plan->argv, plan->envp);
    plan->exec_errno = errno;
    ::_exit(127);
}
} // namespace

bool on_main_thread() { return ::gettid() == ::getpid(); }

// vfork, as posix_spawn does, not fork: the test programs are large and start
// thousands of programs, each of which would copy their page tables.
pid_t spawn_tied(const std::string &program, char *const argv[], char *const envp[],
                 std::initializer_list<std::pair<int, int>> fds, bool default_sigpipe, int *error) {
    ChildPlan plan{program.c_str(), argv, envp, fds.begin(), fds.size(), default_sigpipe, ::getpid(), {}, 0};
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &plan.mask);
    const pid_t pid = ::vfork();
    if (pid == 0)
        exec_child(&plan);
    const int vfork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
    if (pid < 0 || plan.exec_errno != 0) {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        *error = pid < 0 ? vfork_errno : plan.exec_errno;
        return -1;
    }
    return pid;
}

int reap_group(pid_t leader) {
    siginfo_t info{};
    // Not reaped yet: the group keeps its number while the leader is a zombie.
    while (::waitid(P_PID, id_t(leader), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return -1;
    ::kill(-leader, SIGKILL);
    int status = 0;
    while (::waitpid(leader, &status, 0) != leader)
        if (errno != EINTR)
            return -1;
    return status;
}


#include "request_files.h"

#include "fsutil.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The list is what the signal handler reads, so it is plain fixed storage:
// no allocation, nothing freed, each slot a path buffer of its own. The
// handler uses only lstat, unlink, write, sigaction, raise and _exit.
//
// Every change of the list is made under one lock, taken with the
// termination signals blocked in the changing thread. The handler takes the
// same lock: on another thread it waits the few instructions of a change;
// on the changing thread it cannot run, as the signals are blocked there.
// Once the handler has the lock it never gives it back: the process ends.
namespace {
static_assert(std::atomic<int>::is_always_lock_free);

// A slot's state apart from its path, all slots together: a look through
// the list reads one small table and the paths of the slots in use only.
struct OwnedSlot {
    bool used;
    bool known; // the identity below is the file's
    dev_t dev;
    ino_t ino;
};

OwnedSlot g_owned[REQUEST_FILES_MAX];
char g_owned_path[REQUEST_FILES_MAX][REQUEST_FILE_PATH_SIZE];
std::atomic<int> g_owned_lock{0};
std::atomic<int> g_end_delegate{-1};
std::atomic<int> g_delegated_signal{0}; // the last signal a delegate was told of
std::atomic<pid_t> g_owner_pid{0};
// The termination path is installed by the first hold, before anything is
// created under it: a request that never owns a file makes no call for it.
// Changed under the lock only.
bool g_end_installed;
// Set at the first registration: a request that never owned a file ends
// without a system call for its list.
std::atomic<bool> g_any_owned{false};

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};

// Programs to end with the request, 0 in a free slot; changed under the
// list's lock like the files.
pid_t g_children[REQUEST_CHILDREN_MAX];

// Kills each registered program and waits for it (kill and waitpid are
// async-signal-safe): a pid is released only before it is reaped, so each
// one here is the request's program or its zombie.
void end_children() {
    for (pid_t &pid : g_children) {
        if (pid <= 0)
            continue;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }
}

thread_local int t_hold_depth;
thread_local sigset_t t_hold_saved;

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals)
        sigaddset(&set, s);
    return set;
}

void take_owned_lock() {
    for (int expected = 0; !g_owned_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
        sched_yield();
}

void give_owned_lock() { g_owned_lock.store(0, std::memory_order_release); }

char *slot_path(const OwnedSlot &s) { return g_owned_path[&s - g_owned]; }

OwnedSlot *find_owned(const char *path) {
    for (OwnedSlot &s : g_owned)
        if (s.used && !strcmp(slot_path(s), path))
            return &s;
    return nullptr;
}

// Removes what the slot names: the file registered when its identity is
// known and still stands at the name, else whatever stands there.
void remove_owned(OwnedSlot &s) {
    struct stat st {};
    const char *path = slot_path(s);
    if (!s.known || (lstat(path, &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino))
        unlink(path);
    s.used = false;
}

void sweep_owned() {
    for (OwnedSlot &s : g_owned)
        if (s.used)
            remove_owned(s);
}

// Ends the process as the signal ends it by default.
[[noreturn]] void end_as_signal(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
}

void on_termination(int sig) {
    // A child between fork and exec owns nothing of the request.
    if (getpid() != g_owner_pid.load())
        end_as_signal(sig);
    const int saved = errno;
    take_owned_lock();
    const int delegate = g_end_delegate.load();
    if (delegate >= 0) {
        g_delegated_signal.store(sig);
        const char c = 'T';
        (void)!write(delegate, &c, 1);
        give_owned_lock();
        errno = saved;
        return;
    }
    end_children();
    sweep_owned();
    end_as_signal(sig);
}

bool own_slot(const char *path, int fd) {
    const size_t n = strlen(path);
    if (!*path || n >= REQUEST_FILE_PATH_SIZE)
        return false;
    OwnedSlot *slot = find_owned(path);
    for (OwnedSlot &s : g_owned)
        if (!slot && !s.used)
            slot = &s;
    if (!slot)
        return false;
    struct stat st {};
    slot->known = (fd >= 0 ? fstat(fd, &st) : lstat(path, &st)) == 0;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
    memcpy(slot_path(*slot), path, n + 1);
    slot->used = true;
    g_any_owned.store(true, std::memory_order_relaxed);
    return true;
}

// Called under the lock with the signals blocked in this thread: a signal
// taken on another thread from here on waits for the lock.
void install_end_path() {
    g_end_installed = true;
    g_owner_pid.store(getpid());
    struct sigaction act {};
    act.sa_handler = on_termination;
    act.sa_mask = end_signal_set();
    act.sa_flags = SA_RESTART;
    for (int s : kEndSignals) {
        struct sigaction old {};
        // A signal the web server had this process ignore stays ignored.
        if (sigaction(s, &act, &old) == 0 && old.sa_handler == SIG_IGN)
            sigaction(s, &old, nullptr);
    }
}

// The atomic writer's temporary file, the request's from its creation.
int create_owned_temp(char *tmpl) { return request_file_mkstemp(tmpl, 0); }

const NvrTempFileOwner kTempFileOwner = {create_owned_temp, request_file_release, request_file_remove};
} // namespace

RequestFilesHold::RequestFilesHold() {
    if (t_hold_depth++ > 0)
        return;
    const sigset_t set = end_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &t_hold_saved);
    take_owned_lock();
    if (!g_end_installed)
        install_end_path();
}

RequestFilesHold::~RequestFilesHold() {
    if (--t_hold_depth > 0)
        return;
    give_owned_lock();
    pthread_sigmask(SIG_SETMASK, &t_hold_saved, nullptr);
}

void request_files_start() { nvr_set_temp_file_owner(&kTempFileOwner); }

bool request_file_own(const char *path, int fd) {
    if (!path)
        return false;
    RequestFilesHold hold;
    return own_slot(path, fd);
}

int request_file_mkstemp(char *tmpl, int flags) {
    RequestFilesHold hold;
    const int fd = mkostemp(tmpl, flags | O_CLOEXEC); // made anew (O_EXCL): never blocks
    if (fd >= 0 && !own_slot(tmpl, fd)) {
        close(fd);
        unlink(tmpl);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

void request_file_release(const char *path) {
    if (!path)
        return;
    RequestFilesHold hold;
    if (OwnedSlot *s = find_owned(path))
        s->used = false;
}

bool request_file_moved(const char *from, const char *to) {
    if (!from || !to)
        return false;
    RequestFilesHold hold;
    OwnedSlot *s = find_owned(from);
    const size_t n = strlen(to);
    if (s && n < REQUEST_FILE_PATH_SIZE && !find_owned(to)) {
        memcpy(slot_path(*s), to, n + 1);
        return true;
    }
    if (s)
        s->used = false;
    return own_slot(to, -1);
}

void request_file_remove(const char *path) {
    if (!path)
        return;
    RequestFilesHold hold;
    if (OwnedSlot *s = find_owned(path))
        remove_owned(*s);
    else
        unlink(path);
}

int request_files_count() {
    RequestFilesHold hold;
    int n = 0;
    for (const OwnedSlot &s : g_owned)
        n += s.used;
    return n;
}

void request_files_sweep() {
    if (!g_any_owned.load(std::memory_order_relaxed))
        return;
    RequestFilesHold hold;
    sweep_owned();
}

void request_files_exit(int status) {
    // The hold is never given back: no signal handler runs after this, and
    // nothing changes the list any more.
    const sigset_t set = end_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (t_hold_depth++ == 0)
        take_owned_lock();
    end_children();
    sweep_owned();
    _exit(status);
}

bool request_child_own(int pid) {
    if (pid <= 0)
        return false;
    RequestFilesHold hold;
    for (pid_t &slot : g_children)
        if (slot == 0) {
            slot = pid_t(pid);
            return true;
        }
    return false;
}

void request_child_release(int pid) {
    RequestFilesHold hold;
    for (pid_t &slot : g_children)
        if (pid > 0 && slot == pid)
            slot = 0;
}

unsigned long long request_process_start(int pid) {
    if (pid <= 0)
        return 0;
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // "pid (comm) state ppid ...": the start is the 22nd field, counted after
    // the name's closing parenthesis (the name may hold blanks and ')').
    char line[1024];
    ssize_t n;
    while ((n = read(fd, line, sizeof line - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n <= 0)
        return 0;
    line[n] = '\0';
    const char *p = strrchr(line, ')');
    for (int field = 2; p && field < 22; ++field)
        p = strchr(p + 1, ' ');
    if (!p)
        return 0;
    char *end = nullptr;
    errno = 0;
    const unsigned long long start = strtoull(p + 1, &end, 10);
    return errno == 0 && end != p + 1 && (*end == ' ' || *end == '\n' || !*end) ? start : 0;
}

bool request_owner_gone(int pid, unsigned long long start) {
    if (pid <= 0)
        return false;
    if (kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    if (start == 0)
        return false;
    const unsigned long long now = request_process_start(pid);
    return now != 0 && now != start;
}

int request_files_delegated_signal() { return g_delegated_signal.load(); }

void request_files_delegate(int fd) {
    RequestFilesHold hold;
    g_end_delegate.store(fd);
}

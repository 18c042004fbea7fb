// A change of the accounts (an edit, a delete, a configuration import) that
// the web server ends (SIGTERM) while the change's commit is being synced:
// afterwards the stored change and the sessions agree, the change standing
// with its sessions ended. The sync is held by strace's delay injection on
// the settings store's log, so the end lands between the change's write and
// the sessions' commit every time. And a request whose end waits for its
// commits is not held for good by a core service that takes no connection.
#include "admin_fixture.h"
#include "coresvc.h"
#include "eventually.h"
#include "field_text.h"
#include "nvr_path.h"
#include "started_request.h"
#include "syscall_trace.h"
#include "vodaved.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ended_change {

// The processes below `pid` (its children, theirs, ...).
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> out, todo{pid};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        std::ifstream f("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
        for (pid_t c; f >> c;) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

std::string comm_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

// `pid` is inside a sync call (held there by the tracer's delay).
bool in_sync(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long nr = -1;
    return f >> nr && (nr == SYS_fdatasync || nr == SYS_fsync);
}

// The bytes `pid` has written so far.
long long written(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; f >> key;) {
        long long n = 0;
        if (key == "wchar:" && f >> n)
            return n;
    }
    return -1;
}

// The process named `name` below `pid` held in the sync of a commit: one
// that wrote at least a page first (a new log's header is synced alone,
// before any page), or 0.
pid_t held_in_commit(pid_t pid, const std::string &name) {
    for (pid_t p : descendants(pid))
        if (comm_of(p) == name && in_sync(p) && written(p) >= 4096)
            return p;
    return 0;
}

class EndedChange : public StartedAdminTest {
protected:
    CgiRequest json(const std::string &path, const std::string &body) {
        return {.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = admin};
    }
    // The request run under strace, each sync of the settings store's log
    // delayed by `delay_ms` (scaled) before it runs; null when strace
    // cannot trace here.
    std::unique_ptr<Started> start_synced_slowly(const CgiRequest &req, int delay_ms) {
        const std::string strace = strace_program(why_);
        if (strace.empty())
            return nullptr;
        const long us = long(delay_ms * nvr_time_scale()) * 1000;
        const std::vector<std::string> args{"-f", "-qq", "-o", "/dev/null", "-P", root.path(VODAVED_DB) + "-wal",
                                            "-e", "trace=fsync,fdatasync", "-e",
                                            "inject=fsync,fdatasync:delay_enter=" + std::to_string(us), program};
        return std::make_unique<Started>(strace, request_env(req), req.body, args);
    }
    std::string export_store() {
        const ProcessResult r = run(json("/1007", "{}"));
        EXPECT_EQ(r.out.rfind(kText + "OK", 0), 0u) << r.out;
        const std::string note = root.read("/tmp/.export_down_file");
        const std::string file = root.read(note);
        ::unlink(root.path(note).c_str());
        return file;
    }
    std::string why_;
};

// The end lands while the change's commit is held in its sync: the change
// stands (its log was written), and so must the end of bob's sessions.
TEST_F(EndedChange, AChangeEndedInItsCommitsSyncEndsItsSessions) {
    const std::string without_bob = export_store();
    const struct Case {
        const char *what;
        std::function<CgiRequest()> change;
        const char *process; // the one whose sync is held
        std::function<bool(const user &)> changed;
    } cases[] = {
        {"password", [&] { return json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}"); },
         "webcgi", [](const user &u) { return field_string(u.password) == kOtherMd5; }},
        {"delete", [&] { return json("/6073", "{\"id\":2,\"type\":1}"); }, "webcgi",
         [](const user &u) { return u.enable == 0; }},
        {"import", [&] { return import_request(without_bob); }, "kxprofile",
         [](const user &u) { return u.enable == 0 || field_string(u.name) != "bob"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seed(2, "bob", kSecretMd5, 1);
        const std::string bob = login("bob", kSecretMd5);
        ASSERT_FALSE(bob.empty());
        auto r = start_synced_slowly(c.change(), 2000);
        if (!r)
            GTEST_SKIP() << why_;
        pid_t held = 0;
        ASSERT_TRUE(eventually([&] { return (held = held_in_commit(r->pid(), c.process)) > 0; }, kStartedReachMs));
        pid_t request = held;
        if (std::string(c.process) != "webcgi")
            for (pid_t p : descendants(r->pid()))
                if (comm_of(p) == "webcgi")
                    request = p;
        ASSERT_EQ(kill(request, SIGTERM), 0);
        r->reply();
        const user now = slot(2);
        EXPECT_TRUE(c.changed(now)) << "the change's log was written before its sync: it stands";
        EXPECT_EQ(sessions_of("bob"), c.changed(now) ? 0 : 1);
        if (c.changed(now)) {
            EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out, k401);
        }
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
}

// A listening socket at the core service's name whose backlog is full: a
// connect to it waits until one is taken, which never happens.
class NeverAccepting {
public:
    explicit NeverAccepting(const std::string &path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path)
            return;
        path.copy(addr.sun_path, path.size());
        ::unlink(path.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listener_, 0) != 0)
            return;
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return;
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                full_ = errno == EAGAIN;
                ::close(fd);
                return;
            }
            clients_.push_back(fd);
        }
    }
    ~NeverAccepting() {
        for (int fd : clients_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool full() const { return full_; }

private:
    int listener_ = -1;
    std::vector<int> clients_;
    bool full_ = false;
};

// The import's tool is ended by the request's end: the import may have
// been made, so its log entry is sent before the request ends, to a core
// service that takes no connection. The request ends all the same, within
// the channel's bounded wait.
TEST_F(EndedChange, AnEndedImportDoesNotWaitForACoreServiceThatTakesNoConnection) {
    const std::string file = export_store();
    core.stop();
    NeverAccepting never(root.path(CORESVC_SOCKET));
    ASSERT_TRUE(never.full());
    // The tool waits for the settings store until the request ends.
    StoreWriteHeld settings(root.path(VODAVED_DB));
    ASSERT_TRUE(settings.ok());
    auto r = start(import_request(file));
    ASSERT_TRUE(eventually(
        [&] {
            for (pid_t p : descendants(r->pid()))
                if (comm_of(p) == "kxprofile")
                    return true;
            return false;
        },
        kStartedReachMs));
    ASSERT_EQ(kill(r->pid(), SIGTERM), 0);
    // The channel waits about 2 s (scaled) for a connection; the request
    // to end makes one try of its log entry (after the connect of its start).
    r->reply(int(30000 * nvr_time_scale()));
    EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
}
} // namespace ended_change

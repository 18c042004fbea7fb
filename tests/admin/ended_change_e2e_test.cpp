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
#include "session.h"
#include "started_request.h"
#include "syscall_trace.h"
#include "vodaved.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

// What the core service was told since the journal was cleared: the
// accounts' notices (3505) with their payloads, and the operation log's
// entries of the accounts and the configuration (sub-types 204, 214).
struct Told {
    std::vector<std::string> notices;
    std::vector<int64_t> logged; // sub-type * 1000 + parameter
};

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
    // What the core service is told from here on is what told() returns.
    void forget_told() {
        core.clear_journal();
        logged_before_ = core.oplog().size();
    }
    Told told() {
        Told t;
        for (const JournalEntry &e : core.journal(3505))
            t.notices.push_back(e.data);
        const std::vector<OplogRow> rows = core.oplog();
        for (size_t i = logged_before_; i < rows.size(); ++i)
            if (rows[i].sub_type == 204 || rows[i].sub_type == 214)
                t.logged.push_back(rows[i].sub_type * 1000 + rows[i].parameter);
        return t;
    }
    // The request has taken the session store's write lock for its change
    // and waits for the settings store, which the test holds.
    bool waits_in_its_window(const Started &r) { return write_locked(root.path(SESSION_DB)) && r.sleeping(); }
    std::string why_;
    size_t logged_before_ = 0;
};

// The end lands while the change's commit is held in its sync: the change
// stands (its log was written), and so must the end of bob's sessions; the
// core service is told of it before the request ends, by its signal.
TEST_F(EndedChange, AChangeEndedInItsCommitsSyncEndsItsSessions) {
    const std::string without_bob = export_store();
    const std::string bob_id("\x02\0\0\0", 4);
    const struct Case {
        const char *what;
        std::function<CgiRequest()> change;
        const char *process; // the one whose sync is held
        std::function<bool(const user &)> changed;
        std::vector<std::string> notices; // what the core service is told then
        std::vector<int64_t> logged;
    } cases[] = {
        {"password", [&] { return json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}"); },
         "webcgi", [](const user &u) { return field_string(u.password) == kOtherMd5; }, {bob_id}, {}},
        {"delete", [&] { return json("/6073", "{\"id\":2,\"type\":1}"); }, "webcgi",
         [](const user &u) { return u.enable == 0; }, {bob_id}, {204922}},
        {"import", [&] { return import_request(without_bob); }, "kxprofile",
         [](const user &u) { return u.enable == 0 || field_string(u.name) != "bob"; }, {}, {214900}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seed(2, "bob", kSecretMd5, 1);
        const std::string bob = login("bob", kSecretMd5);
        ASSERT_FALSE(bob.empty());
        forget_told();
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
        EXPECT_EQ(r->reply(), "") << "the ended request answered";
        // strace ends as its program ended, by the same signal
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
        const user now = slot(2);
        EXPECT_TRUE(c.changed(now)) << "the change's log was written before its sync: it stands";
        EXPECT_EQ(sessions_of("bob"), c.changed(now) ? 0 : 1);
        if (c.changed(now)) {
            EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out, k401);
        }
        const Told t = told();
        EXPECT_EQ(t.notices, c.notices) << "the core service was not told of the change";
        EXPECT_EQ(t.logged, c.logged);
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
}

// Ended while the change waits for the settings store (the test holds it),
// the session store's lock taken: the change is made once the store is
// free, its sessions end, the core service is told, and only then does the
// request end, by its signal and with no answer.
TEST_F(EndedChange, AnAccountChangeEndedInItsWindowIsToldAndEndsByItsSignal) {
    const std::string bob_id("\x02\0\0\0", 4);
    const struct Case {
        const char *what;
        CgiRequest change;
        std::function<bool(const user &)> changed;
        std::vector<int64_t> logged;
    } cases[] = {
        {"password", json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}"),
         [](const user &u) { return field_string(u.password) == kOtherMd5; }, {}},
        {"delete", json("/6073", "{\"id\":2,\"type\":1}"), [](const user &u) { return u.enable == 0; }, {204922}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seed(2, "bob", kSecretMd5, 1);
        const std::string bob = login("bob", kSecretMd5);
        ASSERT_FALSE(bob.empty());
        forget_told();
        auto settings = std::make_unique<StoreWriteHeld>(root.path(VODAVED_DB));
        ASSERT_TRUE(settings->ok());
        auto r = start(c.change);
        ASSERT_TRUE(eventually([&] { return waits_in_its_window(*r); }, kStartedReachMs));
        ASSERT_EQ(kill(r->pid(), SIGTERM), 0);
        settings.reset();
        EXPECT_EQ(r->reply(), "") << "the ended request answered";
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
        EXPECT_TRUE(c.changed(slot(2)));
        EXPECT_EQ(sessions_of("bob"), 0);
        EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out, k401);
        const Told t = told();
        EXPECT_EQ(t.notices, std::vector<std::string>{bob_id}) << "the core service was not told of the change";
        EXPECT_EQ(t.logged, c.logged);
    }
}

// Ended while it waits for the session store (another connection writes
// it), before its window: nothing is changed yet, so the request ends at
// once, and nothing changes once the store is free.
TEST_F(EndedChange, AnAccountChangeEndedBeforeItsWindowChangesNothing) {
    const struct Case {
        const char *what;
        CgiRequest change;
    } cases[] = {
        {"password", json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}")},
        {"delete", json("/6073", "{\"id\":2,\"type\":1}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seed(2, "bob", kSecretMd5, 1);
        const std::string bob = login("bob", kSecretMd5);
        ASSERT_FALSE(bob.empty());
        // A fresh session: the request's own check of it writes nothing.
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
        const user before = slot(2);
        const int bob_sessions = sessions_of("bob");
        forget_told();
        auto sessions = std::make_unique<SessionStoreHeld>(root);
        ASSERT_TRUE(sessions->ok());
        CgiRequest req = c.change;
        req.cookie = admin;
        req.env["NVR_TIME_SCALE"] = "4"; // it waits 20 s for the session store
        auto r = start(req);
        // Its one wait: for the session store's write lock, the hold.
        ASSERT_TRUE(eventually([&] { return r->sleeping(); }, kStartedReachMs));
        ASSERT_EQ(kill(r->pid(), SIGTERM), 0);
        sessions.reset();
        EXPECT_EQ(r->reply(), "");
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
        const user after = slot(2);
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "the ended request changed the account";
        EXPECT_EQ(sessions_of("bob"), bob_sessions);
        EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out.rfind(kJson, 0), 0u);
        const Told t = told();
        EXPECT_TRUE(t.notices.empty());
        EXPECT_TRUE(t.logged.empty());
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

// The changes below ended in their windows: the import while its tool
// waits for the settings store (the tool is stopped; the import may have
// been made, so its log entry is sent), the edit and the delete while they
// wait for it (made once it is free, so they tell the core service).
class EndedInWindow : public EndedChange {
protected:
    void SetUp() override {
        EndedChange::SetUp();
        file_ = export_store();
    }
    struct Case {
        const char *what;
        CgiRequest change;
        bool tool; // the window is the tool's run
    };
    std::vector<Case> cases() {
        return {{"import", import_request(file_), true},
                {"password", json("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}"), false},
                {"delete", json("/6073", "{\"id\":2,\"type\":1}"), false}};
    }
    // Starts the change with the settings store held and ends it (SIGTERM)
    // inside its window; the store is free again on return.
    std::unique_ptr<Started> end_in_window(const Case &c, const std::string &scale = "") {
        seed(2, "bob", kSecretMd5, 1);
        auto settings = std::make_unique<StoreWriteHeld>(root.path(VODAVED_DB));
        EXPECT_TRUE(settings->ok());
        CgiRequest req = c.change;
        if (!scale.empty())
            req.env["NVR_TIME_SCALE"] = scale;
        auto r = start(req);
        const bool reached = eventually(
            [&] {
                if (!c.tool)
                    return waits_in_its_window(*r);
                for (pid_t p : descendants(r->pid()))
                    if (comm_of(p) == "kxprofile")
                        return true;
                return false;
            },
            kStartedReachMs);
        EXPECT_TRUE(reached) << "the change did not reach its window";
        EXPECT_EQ(kill(r->pid(), SIGTERM), 0);
        return r;
    }
    std::string file_;
};

// A core service that takes no connection: the ended request's messages
// (the import's log entry, the delete's notice and log entry; the edit's
// notice is sent as the delete's) do not hold it past the channel's bounded
// wait for a connection.
TEST_F(EndedInWindow, AnEndedChangeDoesNotWaitForACoreServiceThatTakesNoConnection) {
    core.stop();
    NeverAccepting never(root.path(CORESVC_SOCKET));
    ASSERT_TRUE(never.full());
    for (const Case &c : cases()) {
        if (std::string(c.what) == "password")
            continue; // its one message is the delete's first
        SCOPED_TRACE(c.what);
        auto r = end_in_window(c);
        // The channel waits about 2 s (scaled, at least 1 s) for a
        // connection; a request to end makes one try of each message (after
        // the connect of its start).
        r->reply(int(30000 * nvr_time_scale()));
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
    }
}

// With no core service at all each try of a message fails at once, and a
// request whose end is noted makes one: it does not go on trying for the
// 30 s (scaled) the channel gives a service that is not yet up. At the
// request's time scale of one at least, the ended request ends within a
// third of those 30 s, many times what one try takes.
TEST_F(EndedInWindow, AnEndedChangeTriesItsMessagesOnce) {
    core.stop();
    ::unlink(root.path(CORESVC_SOCKET).c_str());
    const double scale = scaled_bound_ms(1000) / 1000.0;
    char text[32];
    snprintf(text, sizeof text, "%g", scale);
    const auto bound = std::chrono::milliseconds(int(10000 * scale));
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        auto r = end_in_window(c, text);
        const auto ended_at = std::chrono::steady_clock::now();
        r->reply(int(4 * 30000 * scale));
        const auto took = std::chrono::steady_clock::now() - ended_at;
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
        EXPECT_LT(took, bound) << "the ended request went on trying for "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}
} // namespace ended_change

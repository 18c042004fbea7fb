// A request ended by a signal (SIGTERM, as a web server ends a request whose
// client left) removes what it made, at every point of its work: the upload
// parts in "/tmp", the log export's marker and data file, the exported store,
// the diagnosis file and its note, the capture archive and its members, the
// private copies in the run folder. Each point is reached for sure before
// the signal: a body sent in part and held until the program has taken it
// and made what it makes there, a reply nobody reads until its pipe is full,
// a core-service request never answered. What the request leaves is compared
// with what the same request left when it ended by itself; the next request
// of the same kind is served as that one was.
#include "coresvc_fixture.h"
#include "eventually.h"
#include "log_record.h"
#include "reply_heads.h"
#include "request_files.h"
#include "webcgi_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// Upper bounds of waits for what the program does at once: reached in
// milliseconds, bounded far beyond.
constexpr int kReachMs = 60000;
constexpr int kGoneMs = 10000;
// Core-service requests.
constexpr int kExportDiagnosis = 3528, kInstallCert = 3318;

// webcgi started as a web server starts it, with its standard input and
// output pipes held by the test: the body is sent piece by piece, and the
// output is read only when asked (a client that does not read).
class Held {
public:
    // `ignored`: signals the program starts with ignored, as a web server
    // that ignores them passes them on.
    Held(const std::string &program, const EnvMap &env, std::string err_file, const std::vector<int> &ignored = {})
        : err_file_(std::move(err_file)) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        SpawnEnv spawn_env(env);
        std::string argv0 = program;
        char *argv[] = {argv0.data(), nullptr};
        std::vector<struct sigaction> kept(ignored.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < ignored.size(); ++i)
            sigaction(ignored[i], &ignore, &kept[i]);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, spawn_env.envp()) != 0) {
            ADD_FAILURE() << "spawn " << program;
            pid_ = -1;
        }
        for (size_t i = 0; i < ignored.size(); ++i)
            sigaction(ignored[i], &kept[i], nullptr);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Held() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_})
            if (fd >= 0)
                close(fd);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    pid_t pid() const { return pid_; }
    // Sends `data` whole (the program reads as it goes).
    bool send(const std::string &data) {
        for (size_t at = 0; at < data.size();) {
            const ssize_t n = write(in_, data.data() + at, data.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }
    void end_input() {
        close(in_);
        in_ = -1;
    }
    // The program has taken every byte sent so far.
    bool input_taken() const {
        int queued = 0;
        return in_ < 0 || (ioctl(in_, FIONREAD, &queued) == 0 && queued == 0);
    }
    // The output pipe holds all it takes but a page: the program's writes
    // are held.
    bool output_full() const {
        return pipe_nearly_full(out_);
    }
    // Reads the output to its end.
    std::string drain() { return read_to_end(out_); }
    // Waits for the end: the wait status, or -1 when it ran on (then killed).
    int wait(int ms) {
        int status = -1;
        const bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms);
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status = -1;
        }
        pid_ = -1;
        std::ifstream f(err_file_);
        expect_no_sanitizer_report("webcgi", std::string(std::istreambuf_iterator<char>(f), {}));
        return status;
    }

private:
    std::string err_file_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

const std::string kMultipart = "multipart/form-data; boundary=XyZ";

// Waits on the inotify descriptor `watch` for an event of a name beginning
// with `prefix` (any event of a watched file itself when it is empty): false
// when none came within kReachMs.
bool await_event(int watch, std::string_view prefix) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReachMs);
         std::chrono::steady_clock::now() < end;) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (prefix.empty() ? e->len == 0 : e->len > 0 && std::string_view(e->name).starts_with(prefix))
                return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

std::string part_head(const std::string &name, const std::string &file_name) {
    std::string p = "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!file_name.empty())
        p += "; filename=\"" + file_name + "\"";
    return p + "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

class RequestEnd : public WebcgiTest {
protected:
    Coresvc core{root};
    std::string cookie;
    std::vector<std::string> folders = {"/tmp", "/dev/shm", "/var/run/webcgi"};

    void SetUp() override {
        cookie = login_cookie();
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
        // The core service answers before its marker for the web pages is
        // in place: a listing is taken once that is written.
        ASSERT_TRUE(eventually([&] { return root.exists("/tmp/kxcore"); }, kReachMs));
    }

    // Every name under the folders, the session store's own files aside
    // (every request refreshes them).
    std::set<std::string> left() const {
        std::set<std::string> names;
        for (const auto &f : folders)
            names.merge(names_below(root.path(f), "websession"));
        return names;
    }

    CgiRequest request(const std::string &path, const std::string &type, const std::string &body,
                       const std::string &query = "") {
        return {.method = "POST", .path = path, .query = query, .body = body, .content_type = type,
                .cookie = cookie, .env = {{"TZ", "UTC"}}};
    }
    // The request held: its body announced whole, nothing of it sent yet. The
    // waits run at full length, so that none of them ends it.
    std::unique_ptr<Held> held(const CgiRequest &req, const std::vector<int> &ignored = {}) {
        EnvMap env = request_env(req);
        env["NVR_TIME_SCALE"] = "1";
        return std::make_unique<Held>(program, env, root.path("/mnt/held.err"), ignored);
    }
    // Ends `h` with SIGTERM; it must end by that signal at once, its files
    // gone and nothing else of it left. A failure is fatal (callers wrap it
    // in ASSERT_NO_FATAL_FAILURE): a file left would be met again by every
    // later case, each waiting out its time.
    void terminate(Held &h, const std::set<std::string> &before, int sig = SIGTERM) {
        ASSERT_EQ(kill(h.pid(), sig), 0);
        const int status = h.wait(kGoneMs);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        std::set<std::string> now;
        const bool gone = eventually([&] { return (now = left()) == before; }, kGoneMs);
        for (const auto &n : now)
            EXPECT_TRUE(before.count(n)) << "left: " << n;
        for (const auto &n : before)
            EXPECT_TRUE(now.count(n)) << "removed: " << n;
        ASSERT_TRUE(gone);
    }
    // The core service answers the diagnosis export with `path`.
    void script_diagnosis(const std::string &path) {
        std::string reply(8, '\0'); // status 0
        reply += path + '\0';
        std::string hex;
        for (unsigned char c : reply) {
            char b[3];
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        core.script(kExportDiagnosis, "data=" + hex);
    }
    bool exists_like(const std::string &dir, const std::string &prefix) const {
        for (const auto &n : left())
            if (n.starts_with(root.path(dir) + "/" + prefix))
                return true;
        return false;
    }
};

// Every upload route, ended before its part is made (its header not yet
// whole), while it is written (half the content sent) and after it is
// whole (the next part's header begun); SIGHUP and SIGINT end it as SIGTERM
// does.
TEST_F(RequestEnd, UploadEndedAtEachPointLeavesNothing) {
    constexpr size_t kKiB = 1024;
    struct Route {
        const char *path, *file_name, *query;
        size_t size; // within the route's body limit
    } routes[] = {
        {"/6082", "ipc.bin", "", 256 * kKiB}, {"/2079", "ipc.bin", "", 256 * kKiB},
        {"/1008", "config.db", "", 256 * kKiB}, {"/dw.cgi", "x.bin", "", 256 * kKiB},
        {"/6321", "bell.wav", "", 256 * kKiB}, {"/7084", "cert.pem", "", 32 * kKiB},
        {"/oem", "oem.pkg", "aes=k", 256 * kKiB}, {"/1019", "lang.bin", "", 256 * kKiB},
    };
    std::string data;
    struct Point {
        const char *what;
        std::function<std::string(const std::string &head)> sent; // the body's bytes sent before the signal
        bool part_made;                                           // a part file stands by then
        int sig = SIGTERM;
    } points[] = {
        {"before the part", [](const std::string &head) { return head.substr(0, head.size() / 2); }, false},
        {"while the part is written", [&](const std::string &head) { return head + data.substr(0, data.size() / 2); },
         true},
        {"after the part", [&](const std::string &head) { return head + data + "\r\n--XyZ\r\nContent-Disp"; }, true},
        {"while the part is written, SIGHUP",
         [&](const std::string &head) { return head + data.substr(0, data.size() / 2); }, true, SIGHUP},
        {"while the part is written, SIGINT",
         [&](const std::string &head) { return head + data.substr(0, data.size() / 2); }, true, SIGINT},
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(r.path);
        data.assign(r.size, 'd');
        const std::string head = part_head("file", r.file_name);
        const std::string body = head + data + "\r\n" + part_head("note", "") + "n\r\n--XyZ--\r\n";
        const CgiRequest req = request(r.path, kMultipart, body, r.query);
        // Ended by itself first: what that leaves (a kept image, a sound
        // waiting for its adding) is what an ended one may leave.
        const ProcessResult first = run(req);
        ASSERT_EQ(first.exit_code, 0) << first.err;
        const std::set<std::string> before = left();
        for (const auto &p : points) {
            SCOPED_TRACE(p.what);
            auto h = held(req);
            ASSERT_TRUE(h->send(p.sent(head)));
            ASSERT_TRUE(eventually([&] { return h->input_taken() && (!p.part_made || exists_like("/tmp", "cgic")); },
                                   kReachMs));
            ASSERT_NO_FATAL_FAILURE(terminate(*h, before, p.sig));
            const ProcessResult next = run(req);
            EXPECT_EQ(next.out, first.out);
            ASSERT_EQ(left(), before);
        }
    }
}

// A signal the web server had the program ignore (SIGHUP, from a server
// started immune to hangups) stays ignored: sent while the part is written
// it ends nothing, and the request is served as when it came at once.
TEST_F(RequestEnd, AnIgnoredSignalEndsNothing) {
    const std::string data(256 * 1024, 'd'), head = part_head("file", "bell.wav");
    const std::string body = head + data + "\r\n" + part_head("note", "") + "n\r\n--XyZ--\r\n";
    const CgiRequest req = request("/6321", kMultipart, body);
    const ProcessResult first = run(req);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::set<std::string> before = left();

    auto h = held(req, {SIGHUP});
    const size_t half = head.size() + data.size() / 2;
    ASSERT_TRUE(h->send(body.substr(0, half)));
    ASSERT_TRUE(eventually([&] { return h->input_taken() && exists_like("/tmp", "cgic"); }, kReachMs));
    ASSERT_EQ(kill(h->pid(), SIGHUP), 0);
    ASSERT_TRUE(h->send(body.substr(half)));
    h->end_input();
    const std::string out = h->drain();
    const int status = h->wait(kGoneMs);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(out, first.out);
    EXPECT_EQ(left(), before);
}

// "/1008" hands its tool a private copy of the placed upload: ended while
// the tool runs, the placed file and the copy go.
TEST_F(RequestEnd, ImportEndedWhileItsToolRunsLeavesNothing) {
    root.fake_program("kxprofile", "#!/bin/sh\n"
                                   "[ -e \"$NVR_ROOT/mnt/hold\" ] || exit 1\n"
                                   "echo $$ > \"$NVR_ROOT/mnt/tool.pid\"\nexec sleep 120\n");
    const std::string body = part_head("file", "config.db") + "not a store\r\n--XyZ--\r\n";
    const CgiRequest req = request("/1008", kMultipart, body);
    const ProcessResult first = run(req);
    ASSERT_EQ(first.exit_code, 0);
    const std::set<std::string> before = left();

    root.write("/mnt/hold", "");
    auto h = held(req);
    ASSERT_TRUE(h->send(body));
    pid_t tool = 0;
    ASSERT_TRUE(eventually([&] { return std::ifstream(root.path("/mnt/tool.pid")) >> tool; }, kReachMs));
    EXPECT_TRUE(root.exists("/tmp/config.db"));
    EXPECT_TRUE(exists_like("/var/run/webcgi", "config_import."));
    // The tool goes however the checks below end.
    std::unique_ptr<pid_t, void (*)(pid_t *)> tool_ends(&tool, [](pid_t *p) { kill(*p, SIGKILL); });
    ASSERT_NO_FATAL_FAILURE(terminate(*h, before));
    tool_ends.reset();
    unlink(root.path("/mnt/hold").c_str());
    EXPECT_EQ(run(req).out, first.out);
}

// Downloads ended while their reply is held by a reader that does not read
// (and the export also while it waits for the core service).
TEST_F(RequestEnd, DownloadEndedMidReplyLeavesNothing) {
    folders.push_back("/mnt/sda1/cap");
    root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /mnt/sda1 ext4 rw 0 0\n");
    mkdir(root.path("/mnt/sda1/cap").c_str(), 0755);
    root.link_program("/usr/bin/tar", "tar");
    // A reply of about 0.5 MB, far more than the output pipe and the reply's
    // own buffer hold together: the export is held while its data file is
    // still being read.
    std::vector<log_info> entries(12000);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].mainType = 4;
        entries[i].subType = 201;
        entries[i].pts = 1700000000 + int32_t(i);
    }
    ASSERT_TRUE(core.add_oplog(entries));
    const std::string big(1 << 20, 'b');
    const std::string export_body = "{\"language\":\"en-US\",\"startTime\":\"2000-01-01T00:00:00\",\"endTime\":"
                                    "\"2037-12-31T23:59:59\",\"mainType\":4,\"subTypeArr\":[10],\"curPageNum\":1,"
                                    "\"ch\":\"0\",\"na\":1}";
    const std::string capture = "/mnt/sda1/cap/qtpcap-20240102030405";
    struct Case {
        const char *what, *path;
        std::string body;
        std::function<void(bool held)> prepare; // before each run
        std::function<bool(Held &)> reached;
        std::string reply_start;
    } cases[] = {
        {"log export, waiting for the core service", "/1003", export_body,
         [&](bool held) {
             if (held)
                 core.script(REQUEST_EXPORT_LOG, "none");
             else
                 core.remove_script(REQUEST_EXPORT_LOG);
         },
         [&](Held &) { return root.exists("/tmp/log/log_web") && !core.journal(REQUEST_EXPORT_LOG).empty(); },
         "Content-Type:application/octet-stream"},
        {"log export, its rows written", "/1003", export_body, [&](bool held) {
             if (!held)
                 core.remove_script(REQUEST_EXPORT_LOG);
         },
         [&](Held &h) { return h.output_full() && exists_like("/tmp", "coresvc-log-"); },
         "Content-Type:application/octet-stream"},
        {"configuration download", "/1013", "",
         [&](bool) {
             root.write("/tmp/.export_down_file", "/tmp/config_1.db");
             root.write("/tmp/config_1.db", big);
         },
         [&](Held &h) { return h.output_full(); }, "Content-Type:application/octet-stream"},
        {"diagnosis file", "/6311", "%2Ftmp%2Fdiag.tgz",
         [&](bool) {
             root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tgz");
             chmod(root.path("/var/run/webcgi").c_str(), 0700);
             root.write("/tmp/diag.tgz", big);
         },
         [&](Held &h) { return h.output_full(); }, "Content-Type:application/octet-stream"},
        {"capture archive", "/8007", capture,
         [&](bool) {
             root.write(capture + "0", big);
             root.write(capture + "1", big);
         },
         [&](Held &h) { return h.output_full(); }, "Content-Type:application/octet-stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CgiRequest req = request(c.path, "application/json", c.body);
        c.prepare(false);
        const ProcessResult first = run(req);
        ASSERT_EQ(first.out.substr(0, c.reply_start.size()), c.reply_start);
        const std::set<std::string> before = left();

        c.prepare(true);
        auto h = held(req);
        ASSERT_TRUE(h->send(c.body));
        h->end_input();
        ASSERT_TRUE(eventually([&] { return c.reached(*h); }, kReachMs));
        ASSERT_NO_FATAL_FAILURE(terminate(*h, before));

        c.prepare(false);
        const ProcessResult next = run(req);
        EXPECT_EQ(next.out.substr(0, c.reply_start.size()), c.reply_start);
        EXPECT_EQ(next.out.size(), first.out.size());
        ASSERT_EQ(left(), before);
    }
    // No export is reported running.
    EXPECT_EQ(run(request("/1022", "application/json", "")).out, "Content-type: text/plain\r\n\r\nNO");
}

// The atomic writes of "/7084" (the certificate, the saved copy first) and
// "/6310" (the note naming the diagnosis file), ended the moment their
// temporary file appears in its folder: nothing of it is left. The
// certificate's request then waits for a core service that never answers,
// so it is still running when the signal comes; the note's may have ended by
// itself by then, which leaves nothing either.
TEST_F(RequestEnd, AtomicWriteEndedAsItsTemporaryFileAppearsLeavesNothing) {
    folders.push_back("/mnt/nand/ssl");
    root.write("/mnt/nand/ssl/ssl_cert.pem", "OLD CERT\n");
    root.write("/tmp/diag.tgz", "DIAG");
    script_diagnosis("/tmp/diag.tgz");
    const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBnew\n-----END CERTIFICATE-----\n";
    const std::string cert_body = part_head("file", "new.pem") + cert + "\r\n--XyZ--\r\n";
    struct Case {
        const char *what, *folder, *temp_prefix;
        CgiRequest req;
        bool held_by_core; // waits for the core service after the write
    } cases[] = {
        {"saved certificate", "/mnt/nand/ssl", "ssl_cert_save.pem.tmp", request("/7084", kMultipart, cert_body), true},
        {"certificate", "/mnt/nand/ssl", "ssl_cert.pem.tmp", request("/7084", kMultipart, cert_body), true},
        {"diagnosis note", "/var/run/webcgi", "diagnosis.tmp", request("/6310", "application/json", ""), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.script(kInstallCert, "data=01000000"); // installed
        const ProcessResult first = run(c.req);
        ASSERT_EQ(first.exit_code, 0) << first.err;
        ASSERT_NE(first.out.find("OK"), std::string::npos) << first.out;
        const std::set<std::string> before = left();
        core.script(kInstallCert, "none");
        for (int round = 0; round < 3; ++round) {
            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, root.path(c.folder).c_str(), IN_CREATE), 0);
            auto h = held(c.req);
            ASSERT_TRUE(h->send(c.req.body));
            h->end_input();
            // The first event of the temporary file, then the signal at once.
            const bool seen = await_event(watch, c.temp_prefix);
            close(watch);
            ASSERT_TRUE(seen) << "no temporary file " << c.temp_prefix;
            if (c.held_by_core) {
                terminate(*h, before);
                continue;
            }
            ASSERT_EQ(kill(h->pid(), SIGTERM), 0);
            const int status = h->wait(kGoneMs);
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << status;
            std::set<std::string> now;
            EXPECT_TRUE(eventually([&] { return (now = left()) == before; }, kGoneMs));
            for (const auto &n : now)
                EXPECT_TRUE(before.count(n)) << "left: " << n;
        }
        core.script(kInstallCert, "data=01000000");
        EXPECT_EQ(run(c.req).out, first.out);
    }
}

// A body of 64 file parts fills the request's file list before its handler
// runs: each route that would make or take over a file answers its error
// form instead, and nothing is made, taken or removed.
TEST_F(RequestEnd, AFullFileListMakesNothing) {
    folders.push_back("/mnt/nand/ssl");
    root.write("/mnt/nand/ssl/ssl_cert.pem", "OLD CERT\n");
    root.write("/tmp/.export_down_file", "/tmp/config_1.db");
    root.write("/tmp/config_1.db", "every account's digest");
    root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tgz");
    chmod(root.path("/var/run/webcgi").c_str(), 0700);
    root.write("/tmp/diag.tgz", "DIAG");
    script_diagnosis("/tmp/diag.tgz");
    // The lock of the pending sounds' note, which every sound request leaves.
    root.write("/var/run/webcgi/sound_upload.lock", "");
    // Only the first part is the upload; the others fill the list.
    auto parts = [](const std::string &file_name, const std::string &data) {
        std::string body = part_head("file", file_name) + data + "\r\n";
        for (int i = 1; i < REQUEST_FILES_MAX; ++i)
            body += part_head("f" + std::to_string(i), "x" + std::to_string(i) + ".bin") + "x\r\n";
        return body + "--XyZ--\r\n";
    };
    const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBnew\n-----END CERTIFICATE-----\n";
    struct Case {
        const char *what, *path;
        std::string file_name, data, reply;
    } cases[] = {
        {"configuration download", "/1013", "config.db", "x", kText + "CGI ERROR"},
        {"diagnosis download", "/6311", "diag.tgz", "x", kText + "CGI ERROR"},
        {"certificate install", "/7084", "new.pem", cert, kText + "Error"},
        {"diagnosis export", "/6310", "d.bin", "x", kText + "Failed"},
        {"alarm sound", "/6321", "bell.wav", "RIFF", kText + "CGI ERROR status:[-1], data:[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = left();
        const ProcessResult r = run(request(c.path, kMultipart, parts(c.file_name, c.data)));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.reply);
        EXPECT_EQ(left(), before);
    }
    EXPECT_EQ(root.read("/tmp/config_1.db"), "every account's digest");
    EXPECT_EQ(root.read("/tmp/diag.tgz"), "DIAG");
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), "OLD CERT\n");

    // Without a stored certificate no save copy fails first: the install's
    // own write does, and the core service, which would answer "OK", is
    // not asked.
    SCOPED_TRACE("certificate install, none stored");
    ASSERT_EQ(unlink(root.path("/mnt/nand/ssl/ssl_cert.pem").c_str()), 0);
    core.script(kInstallCert, "data=01000000");
    const std::set<std::string> before = left();
    const ProcessResult r = run(request("/7084", kMultipart, parts("new.pem", cert)));
    EXPECT_EQ(r.out, kText + "Error");
    EXPECT_EQ(left(), before);
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert.pem"));
    EXPECT_TRUE(core.journal(kInstallCert).empty());
}

// A FIFO planted at the name of the file a download takes over in "/tmp":
// refused at once, and a request the server ends as it goes to take it over
// (signalled the moment it has read the note naming the file) ends within a
// second of its signal (the bound the web server counts on; the end itself
// takes a few milliseconds).
TEST_F(RequestEnd, APlantedFifoIsRefusedAndHoldsNoEnd) {
    const int kSignalEndMs = scaled_bound_ms(1000);
    root.write("/tmp/.export_down_file", "/tmp/config_1.db");
    root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tgz");
    chmod(root.path("/var/run/webcgi").c_str(), 0700);
    struct Case {
        const char *what, *path, *fifo, *note, *body; // no note: the FIFO stands for the note itself
    } cases[] = {
        {"configuration download", "/1013", "/tmp/config_1.db", "/tmp/.export_down_file", ""},
        {"diagnosis download", "/6311", "/tmp/diag.tgz", "/var/run/webcgi/diagnosis", "%2Ftmp%2Fdiag.tgz"},
        {"configuration download's note", "/1013", "/tmp/.export_down_file", nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.note)
            unlink(root.path(c.fifo).c_str());
        ASSERT_EQ(mkfifo(root.path(c.fifo).c_str(), 0644), 0);
        const std::set<std::string> before = left();
        CgiRequest req = request(c.path, "application/json", c.body);
        req.timeout_ms = kGoneMs;
        const ProcessResult r = run(req);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(left(), before);
        if (!c.note) {
            unlink(root.path(c.fifo).c_str());
            continue; // nothing is owned before the note is read: a signal ends it as it would
        }

        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, root.path(c.note).c_str(), IN_CLOSE_NOWRITE), 0);
        auto h = held(req);
        ASSERT_TRUE(h->send(c.body));
        h->end_input();
        const bool read_note = await_event(watch, "");
        close(watch);
        ASSERT_TRUE(read_note);
        ASSERT_EQ(kill(h->pid(), SIGTERM), 0);
        const int status = h->wait(kSignalEndMs);
        EXPECT_NE(status, -1) << "still running a second after SIGTERM";
        EXPECT_EQ(left(), before);
        unlink(root.path(c.fifo).c_str());
    }
}

// The termination signals: the request catches them only once it owns a
// file (the first part of an upload); until then it makes no call for its
// end path, and the signal ends it as it would have. (SIGPIPE is left out:
// the test program may ignore it, and then so does the request.)
TEST_F(RequestEnd, TheEndPathComesWithTheFirstFile) {
    // The termination signals the process catches, from /proc.
    auto caught = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        unsigned long long mask = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:"))
                mask = std::stoull(line.substr(7), nullptr, 16);
        std::set<int> sigs;
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            if (mask & (1ull << (sig - 1)))
                sigs.insert(sig);
        return sigs;
    };
    const std::string upload = part_head("file", "x.bin") + std::string(4096, 'd') + "\r\n--XyZ--\r\n";
    struct Case {
        const char *what;
        CgiRequest req;
        size_t sent;   // of the body, before the look
        bool owns;     // a file of its own by then
    } cases[] = {
        {"reading a JSON body", request("/1013", "application/json", "{\"a\":1}"), 3, false},
        {"writing an upload's part", request("/dw.cgi", kMultipart, upload), upload.size() / 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = left();
        auto h = held(c.req);
        ASSERT_TRUE(h->send(c.req.body.substr(0, c.sent)));
        ASSERT_TRUE(eventually([&] { return h->input_taken() && (!c.owns || exists_like("/tmp", "cgic")); },
                               kReachMs));
        const std::set<int> none, all = {SIGTERM, SIGHUP, SIGINT};
        EXPECT_EQ(caught(h->pid()), c.owns ? all : none);
        terminate(*h, before);
    }
}

// This process's start (clock ticks after boot, /proc/self/stat), 0 when
// it cannot be read.
unsigned long long own_start_time() {
    std::ifstream f("/proc/self/stat");
    std::string line;
    std::getline(f, line);
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(paren + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field;)
        ++i;
    unsigned long long start = 0;
    fields >> start;
    return start;
}

// SIGKILL ends a request with no handler of its own: a part it was writing
// stays. The next request that writes a part removes it, and keeps the part
// of a request still streaming its own; of the files named for a process
// id, the one of the running process stays, the one of an earlier process
// of that id (another start time) goes.
TEST_F(RequestEnd, AKilledUploadsPartGoesWithTheNextUpload) {
    const std::string data(256 * 1024, 'd'), head = part_head("file", "config.db");
    const std::string body = head + data + "\r\n--XyZ--\r\n", half = head + data.substr(0, data.size() / 2);
    const CgiRequest import = request("/1008", kMultipart, body), camera = request("/6082", kMultipart, body);
    // Each ended by itself first: what that leaves (a kept image) is no part.
    for (const CgiRequest &req : {import, camera})
        ASSERT_EQ(run(req).exit_code, 0);
    const unsigned long long start = own_start_time();
    ASSERT_NE(start, 0u);
    const std::string self = "/tmp/cgic" + std::to_string(getpid()) + ".";
    const std::string live = self + std::to_string(start) + ".Live00",
                      reused = self + std::to_string(start + 1) + ".Reused";
    root.write(live, "a running process's part");
    root.write(reused, "an earlier process's part");
    const std::set<std::string> before = left();
    auto parts = [&] {
        std::set<std::string> p;
        for (const auto &n : left())
            if (!before.count(n) && n.starts_with(root.path("/tmp/cgic")))
                p.insert(n);
        return p;
    };

    auto killed = held(import);
    ASSERT_TRUE(killed->send(half));
    ASSERT_TRUE(eventually([&] { return killed->input_taken() && parts().size() == 1; }, kReachMs));
    const std::set<std::string> killed_part = parts();
    auto streaming = held(camera);
    ASSERT_TRUE(streaming->send(half));
    ASSERT_TRUE(eventually([&] { return streaming->input_taken() && parts().size() == 2; }, kReachMs));
    std::set<std::string> streaming_part = parts();
    for (const auto &n : killed_part)
        streaming_part.erase(n);
    ASSERT_EQ(kill(killed->pid(), SIGKILL), 0);
    const int status = killed->wait(kGoneMs);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(parts().size(), 2u) << "a SIGKILL leaves the part";

    EXPECT_EQ(run(import).exit_code, 0);
    EXPECT_EQ(parts(), streaming_part) << "the killed request's part goes, the streaming one's stays";
    EXPECT_TRUE(root.exists(live));
    EXPECT_FALSE(root.exists(reused));

    // The streaming request ends as it would have.
    ASSERT_TRUE(streaming->send(body.substr(half.size())));
    streaming->end_input();
    EXPECT_EQ(streaming->drain(), kText + "OK");
    const int ended = streaming->wait(kGoneMs);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_TRUE(parts().empty());
    ::unlink(root.path(live).c_str());
}
} // namespace

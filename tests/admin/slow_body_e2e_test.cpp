// Request bodies against their time and the login routes' size, the real
// webcgi fed through a pipe as a web server that streams bodies feeds it.
#include "admin_fixture.h"
#include "cgi_body.h"
#include "cgi_form.h"
#include "vodaved.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Bytes written to the program's input `at_ms` after its start.
struct Piece {
    double at_ms;
    std::string bytes;
};

struct Fed {
    ProcessResult res;
    double ms = 0; // from the start until its output ended
};

// Runs webcgi with `env`, writing the pieces at their times into its
// standard input, which stays open after the last one (closed after it with
// `close_after`: a client that half-closes); killed after `timeout_ms`.
Fed run_fed(const std::string &program, const EnvMap &env, const std::vector<Piece> &pieces, int timeout_ms = 30000,
            bool close_after = false) {
    Fed fed;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe";
        return fed;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    SpawnEnv spawn_env(env);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid;
    const auto start = Clock::now();
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, spawn_env.envp());
    posix_spawn_file_actions_destroy(&fa);
    for (int fd : {in[0], out[1], err[1]})
        close(fd);
    if (rc != 0) {
        for (int fd : {in[1], out[0], err[0]})
            close(fd);
        ADD_FAILURE() << "cannot start " << program;
        return fed;
    }
    signal(SIGPIPE, SIG_IGN); // the program may end before its input does
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    size_t next = 0, written = 0;
    int out_fd = out[0], err_fd = err[0];
    while (out_fd >= 0 || err_fd >= 0) {
        const double now = since();
        if (now > timeout_ms) {
            kill(pid, SIGKILL);
            fed.res.err += "\n[killed after timeout]";
            break;
        }
        // Write what is due, as much as the pipe takes.
        while (next < pieces.size() && pieces[next].at_ms <= now) {
            const std::string &b = pieces[next].bytes;
            const ssize_t w = write(in[1], b.data() + written, b.size() - written);
            if (w < 0)
                break;
            written += size_t(w);
            if (written < b.size())
                break;
            ++next;
            written = 0;
        }
        if (close_after && next == pieces.size() && in[1] >= 0) {
            close(in[1]);
            in[1] = -1;
        }
        double wait = timeout_ms - now;
        if (next < pieces.size())
            wait = std::min(wait, written ? 5.0 : std::max(0.0, pieces[next].at_ms - now));
        pollfd p[2];
        int n = 0;
        for (int fd : {out_fd, err_fd})
            if (fd >= 0)
                p[n++] = {fd, POLLIN, 0};
        poll(p, nfds_t(n), int(wait) + 1);
        for (int i = 0; i < n; ++i) {
            if (!p[i].revents)
                continue;
            char buf[4096];
            const ssize_t r = read(p[i].fd, buf, sizeof buf);
            int &fd = p[i].fd == out_fd ? out_fd : err_fd;
            (fd == out_fd ? fed.res.out : fed.res.err).append(buf, r > 0 ? size_t(r) : 0);
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
                if (fd == out_fd)
                    fed.ms = since();
                close(fd);
                fd = -1;
            }
        }
    }
    for (int fd : {in[1], out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    fed.res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    expect_no_sanitizer_report(program, fed.res.err);
    return fed;
}

// `head` at once, then one byte of `fill` every `every_ms`, for far longer
// than the body's time.
std::vector<Piece> trickled(const std::string &head, char fill, double every_ms) {
    std::vector<Piece> p{{0, head}};
    for (int i = 1; i <= 2000; ++i)
        p.push_back({i * every_ms, std::string(1, fill)});
    return p;
}

std::string login_body(const std::string &md5) { return R"({"userName":"admin","md5":")" + md5 + "\"}"; }

class SlowBody : public AdminTest {
protected:
    void SetUp() override { seed(0, "admin", kSecretMd5, 0); }
    EnvMap env(const std::string &path, const std::string &type, size_t length, const std::string &cookie,
               const char *scale) {
        EnvMap e = request_env({.method = "POST", .path = path, .content_type = type, .cookie = cookie});
        e["CONTENT_LENGTH"] = std::to_string(length);
        e["NVR_TIME_SCALE"] = scale;
        return e;
    }
    std::string param(const char *key) {
        ScopedRootEnv scoped(root.dir());
        char v[64] = "";
        get_param_value(VODAVED_DB, key, v, sizeof v, "<none>");
        vdb_close_all();
        return v;
    }
};

const std::string k408 = "Status: 408 Request Timeout\r\n" + kText + "request body too slow\n";
const std::string k413 = "Status: 413 Payload Too Large\r\n" + kText + "body too large\n";

std::string settings_body(int device_id) {
    return R"({"mainResolution":1,"audioOutputOn":1,"audioVolume":50,"hdmiAudioOn":0,"subResolution":2,)"
           R"("wizardEnable":0,"hostname":"nvr","deviceId":)" +
           std::to_string(device_id) + R"(,"displayMode":0,"subEnable":0})";
}

// A body whose whole text came but whose rest comes one byte a second is
// answered 408 once its time is up, and what came is not acted on: no
// session, no setting, no file kept, no request to the core service.
TEST_F(SlowBody, ABodyThatFallsBehindIsAnswered408AndNothingActs) {
    const std::string cookie = login_cookie("admin");
    const std::string multipart = "multipart/form-data; boundary=XyZ";
    const std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nRIFF";
    struct Case {
        const char *what, *path;
        std::string type, cookie, head;
    } cases[] = {
        {"a setting followed by blanks", "/6081", "application/json", cookie, settings_body(41)},
        {"a sound inside its file part", "/6321", multipart, cookie, part},
        // A route the upload road dispatches even without a file part.
        {"a camera upgrade before its first boundary", "/6082", multipart, cookie, "preamble"},
    };
    const double scale = 0.01, second_ms = 1000 * scale, first_ms = CGI_BODY_FIRST_SECONDS * second_ms;
    // Its time: the first 20 s and what the bytes that came earned, at one
    // a second no more than 1/500 of their time. A request still running at
    // the bound is killed there, and its case ends the test.
    const double bound_ms = first_ms * 1.1 + 10000;
    const auto before = root.listing();
    const std::string device_id = param("deviceid");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.clear_journal();
        auto fed = run_fed(program, env(c.path, c.type, 3000, c.cookie, "0.01"), trickled(c.head, ' ', second_ms),
                           int(bound_ms));
        ASSERT_EQ(fed.res.out, k408) << fed.res.err;
        EXPECT_GE(fed.ms, first_ms);
        ASSERT_LT(fed.ms, bound_ms) << "ended long after its time";
        EXPECT_TRUE(core.journal().empty());
        EXPECT_EQ(root.listing(), before);
        EXPECT_EQ(sessions_of("admin"), 1); // the cookie's own
    }
    EXPECT_EQ(param("deviceid"), device_id);
}

// A body whose input ends before its Content-Length is in (a client that
// announced more than it sent, then half-closed) is a body that cannot be
// read, on every road: no reply, no handler runs, nothing is stored or sent
// to the core service, and a part written so far is gone. The same bodies
// whole then act, as the cut ones would have.
TEST_F(SlowBody, ABodyCutBeforeItsLengthIsNotActedOn) {
    const std::string cookie = login_cookie("admin");
    const std::string json = "application/json", form = "application/x-www-form-urlencoded";
    const std::string multipart = "multipart/form-data; boundary=XyZ";
    auto file_part = [](const std::string &name, const std::string &data) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
    };
    const std::string settings = settings_body(41);
    const std::string image = file_part("ipc.bin", std::string(100000, 'i')) + "--XyZ--\r\n";
    const std::string sound = file_part("bell.wav", "RIFF....WAVE") + "--XyZ--\r\n";
    struct Case {
        const char *what, *path;
        std::string type, body;
        size_t sent, announced; // of the body's bytes
    } cases[] = {
        {"a setting, 100 bytes fewer than announced", "/6081", json, settings, settings.size(), settings.size() + 100},
        {"a setting cut in its text", "/6081", json, settings, settings.size() / 2, settings.size()},
        {"a setting on the form road", "/6081", form, settings, settings.size(), settings.size() + 100},
        {"a camera image, 100 bytes fewer than announced", "/6082", multipart, image, image.size(),
         image.size() + 100},
        {"a camera image cut before its closing \"--\"", "/6082", multipart, image, image.size() - 4, image.size()},
        {"a camera image cut in its part", "/6082", multipart, image, image.size() / 2, image.size()},
        {"a camera upgrade cut before its first boundary", "/6082", multipart, image, 3, image.size()},
        {"a sound, 100 bytes fewer than announced", "/6321", multipart, sound, sound.size(), sound.size() + 100},
    };
    const auto before = root.listing();
    const std::string device_id = param("deviceid");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.clear_journal();
        auto fed = run_fed(program, env(c.path, c.type, c.announced, cookie, "0.01"),
                           {{0, c.body.substr(0, c.sent)}}, 30000, true);
        EXPECT_EQ(fed.res.out, "") << fed.res.err;
        // The multipart road ends as for a body that does not parse.
        EXPECT_EQ(fed.res.exit_code, c.type == multipart ? 255 : 0);
        EXPECT_TRUE(core.journal().empty());
        EXPECT_EQ(root.listing(), before);
        EXPECT_EQ(param("deviceid"), device_id);
    }
    // Whole, each acts: the setting is stored, the image kept, the sound waits.
    for (const auto &c : cases) {
        if (c.sent != c.body.size())
            continue;
        SCOPED_TRACE(std::string(c.what) + ", whole");
        auto fed = run_fed(program, env(c.path, c.type, c.body.size(), cookie, "0.01"), {{0, c.body}}, 30000, true);
        EXPECT_NE(fed.res.out, "") << fed.res.err;
        EXPECT_EQ(fed.res.exit_code, 0);
    }
    EXPECT_EQ(param("deviceid"), "41");
    EXPECT_NE(root.listing(), before);
}

// A login's body has 2 s in all, whatever its bytes would earn: one followed
// by blanks a byte every 10 ms is answered 408 after its 2 s, long before a
// body's first 20 s, and makes no session.
TEST_F(SlowBody, ALoginBodyHasItsOwnShortTime) {
    // At half speed: the 2 s are 1 s, and the first 20 s (10 s) leave a
    // loaded machine's start-up ten times the room.
    const double scale = 0.5, second_ms = 1000 * scale;
    const double own_ms = CGI_BODY_NO_SESSION_SECONDS * second_ms, first_ms = CGI_BODY_FIRST_SECONDS * second_ms;
    auto fed = run_fed(program, env("/1000", "application/json", 3000, "", "0.5"),
                       trickled(login_body(kSecretMd5), ' ', 10), int(first_ms * 1.1 + 10000));
    ASSERT_EQ(fed.res.out, k408) << fed.res.err;
    EXPECT_GE(fed.ms, own_ms);
    EXPECT_LT(fed.ms, first_ms) << "held for a body's whole time";
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(sessions_of("admin"), 0);
}

// Time is earned by the bytes received: a body that keeps the pace takes
// as long as its size needs, well past the first 20 s.
TEST_F(SlowBody, ABodyThatKeepsThePaceIsReadPastTheFirstTime) {
    const std::string cookie = login_cookie("admin");
    const std::string text = settings_body(77) + std::string(25000, ' ');
    // 20 000 bytes at once earn 40 s; the rest comes at 40 s, twice the first
    // time and 20 s before the body's.
    const double scale = 0.05, second_ms = 1000 * scale;
    auto fed = run_fed(program, env("/6081", "application/json", text.size(), cookie, "0.05"),
                       {{0, text.substr(0, 20000)}, {40 * second_ms, text.substr(20000)}});
    EXPECT_EQ(fed.res.out, kText + "OK");
    EXPECT_GE(fed.ms, 40 * second_ms);
    EXPECT_EQ(param("deviceid"), "77");
}

// The routes open without a session take a body of at most 4 KiB: a longer
// one is refused by its length at once, with nothing of it sent.
TEST_F(SlowBody, LoginRoutesRefuseALongBodyByItsLength) {
    struct Case {
        const char *path, *length;
    } cases[] = {
        {"/1000", "4097"},
        {"/1018", "4097"},
        {"/1000", "1048576"},
        {"/1000", "184467440737095516150"}, // past any integer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.length);
        EnvMap e = env(c.path, "application/json", 0, "", "1");
        e["CONTENT_LENGTH"] = c.length;
        // Standard input stays open and empty: a wait for the body would
        // last the 20 s of its time.
        auto fed = run_fed(program, e, {});
        EXPECT_EQ(fed.res.out, k413);
        EXPECT_LT(fed.ms, 10000);
    }
    // A login of exactly 4 KiB is read and logs in.
    std::string body = login_body(kSecretMd5);
    body += std::string(size_t(CGI_BODY_LIMIT_NO_SESSION) - body.size(), ' ');
    auto r = run({.method = "POST", .path = "/1000", .body = body, .content_type = "application/json"});
    EXPECT_EQ(session_id_of(r.out).size(), 32u) << r.out;
    EXPECT_EQ(sessions_of("admin"), 1);
}

} // namespace

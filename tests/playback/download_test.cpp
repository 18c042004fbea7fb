// The recording download end to end: "/4013" streams what coresvc sends as
// an AVI file behind its attachment headers; "/4019", "/4027" and "/3004".
#include "playback_test.h"

#include "avi_check.h"
#include "eventually.h"
#include "media.h"
#include "playback_module.h"
#include "playback_records.h"
#include "request_files.h"
#include "spawn_tied.h"
#include "syscall_trace.h"

#include <fcntl.h>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

const std::string kBody = "{\"id\": 3, \"streamType\": 1, \"startTime\": \"2024-05-01T10:00:00Z\", "
                          "\"endTime\": \"2024-05-01T10:05:00Z\"}";
const std::string kHeaders = "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= "
                             "8DDD2024_5_1_10_0_0_1714557600-2024_5_1_10_5_0_1714557900_3.avi\r\n\r\n";

std::vector<std::string> video_of(const std::vector<TestFrame> &frames) {
    std::vector<std::string> v;
    bool started = false;
    for (const auto &f : frames) {
        started |= f.header.kind == BACKUP_FRAME_VIDEO && f.header.key_frame == 1;
        if (started && f.header.kind == BACKUP_FRAME_VIDEO)
            v.push_back(f.data);
    }
    return v;
}

std::vector<std::string> video_chunks(const AviFile &a) {
    std::vector<std::string> v;
    for (const auto &c : a.chunks)
        if (c.id == "00dc")
            v.push_back(c.data);
    return v;
}

// A download whose output pipe the test holds open and reads only when it
// drains it, as a client that has stopped reading; its standard error goes
// to a file.
class HeldDownload {
public:
    // `under`: the command that runs it (its program first, `program` among
    // its arguments: strace); pid() is then that command's.
    HeldDownload(const std::string &program, const EnvMap &env, const std::string &body, std::string err_file,
                 const std::vector<std::string> &under = {})
        : err_file_(std::move(err_file)) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const int err = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        SpawnEnv spawn_env(env);
        std::vector<std::string> args = under.empty() ? std::vector<std::string>{program} : under;
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int error = err < 0 ? errno : 0;
        if (err >= 0)
            pid_ = spawn_tied(args[0], argv.data(), spawn_env.envp(), {{in[0], 0}, {out[1], 1}, {err, 2}}, false,
                              &error);
        if (pid_ < 0)
            ADD_FAILURE() << "spawn " << program << ": " << strerror(error);
        if (err >= 0)
            close(err);
        close(in[0]);
        close(out[1]);
        EXPECT_EQ(write(in[1], body.data(), body.size()), ssize_t(body.size())); // well under a pipe's room
        close(in[1]);
        out_ = out[0];
    }
    ~HeldDownload() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    pid_t pid() const { return pid_; }
    // True once the output pipe holds all it takes but a page.
    bool output_full() const {
        return pipe_nearly_full(out_);
    }
    // Reads the output to its end.
    std::string drain() { return read_to_end(out_); }
    // Waits up to `ms` for the process to end: its wait status, or -1 when it
    // ran on (it is killed then).
    int wait(int ms) {
        int status = -1;
        for (int waited = 0; pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0; waited += 2) {
            if (waited >= ms) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        expect_no_sanitizer_report("webcgi", slurp(err_file_));
        return status;
    }

private:
    std::string err_file_;
    pid_t pid_ = -1;
    int out_ = -1;
};

class Download : public PlaybackTest {
protected:
    void frames(const std::string &name, const std::vector<TestFrame> &list) {
        root.write("/var/run/coresvc/frames/" + name, frame_file(list));
    }
    // The writer runs at nice 19: on a busy machine it gets little time, so
    // a download may take long without being wrong.
    ProcessResult download(const std::string &body = kBody, const std::string &scale = "0.01") {
        return run({.method = "POST", .path = "/4013", .body = body, .content_type = "application/json",
                    .cookie = cookie, .env = {{"TZ", "UTC"}, {"NVR_TIME_SCALE", scale}}, .timeout_ms = 300000});
    }
    // "/4013" with its output held; at scale 1 neither the writer's idle
    // limit nor the request's wait ends it.
    std::unique_ptr<HeldDownload> held_download(const char *name, const std::vector<std::string> &under = {}) {
        const EnvMap env = request_env({.method = "POST", .path = "/4013", .body = kBody,
                                        .content_type = "application/json", .cookie = cookie,
                                        .env = {{"TZ", "UTC"}, {"NVR_TIME_SCALE", "1"}}});
        return std::make_unique<HeldDownload>(program, env, kBody, root.path(std::string("/") + name + ".err"),
                                              under);
    }
    // Waits until the marker names `pid`.
    bool marker_names(pid_t pid) {
        const std::string want = std::to_string(pid) + "\n";
        for (int i = 0; i < 30000; ++i) {
            if (root.read(PLAYBACK_DOWNLOAD_MARKER) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The AVI behind the headers.
    AviFile avi_of(const ProcessResult &r, const std::string &headers = kHeaders) {
        EXPECT_EQ(r.out.substr(0, headers.size()), headers);
        return read_avi(r.out.substr(std::min(headers.size(), r.out.size())), false);
    }
    // `r` ended as a cancel ends a download: by itself, its headers written,
    // the marker gone, one stop request; and the next download is served.
    void expect_ended_and_next_served(const ProcessResult &r) {
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.substr(0, kHeaders.size()), kHeaders);
        EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
        // The stop request was sent before the process ended; the core
        // service journals it once it has read it.
        EXPECT_TRUE(eventually([&] { return !core.journal(1178).empty(); }, 10000));
        EXPECT_EQ(core.journal(1178).size(), 1u);

        core.script(1173, "frames=rec chunk=8192 end=-1");
        AviFile next = avi_of(download());
        ASSERT_EQ(next.error, "") << "not busy";
        EXPECT_EQ(next.chunks.size(), 20u);
    }
};

TEST_F(Download, StreamsTheRecordingAsAnAvi) {
    auto rec = recording(40, 10, BACKUP_CODEC_ALAW);
    rec.insert(rec.begin(), video_frame(99, false, 700)); // before the first key frame
    frames("rec", rec);
    core.script(1173, "frames=rec chunk=5000 end=-1");
    auto r = download();
    AviFile a = avi_of(r);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(video_chunks(a), video_of(rec));
    EXPECT_EQ(a.audio_format, 6); // A-law
    EXPECT_EQ(codes(), (std::vector<int32_t>{3485, 1173}));

    download_request want{};
    want.id = 3;
    want.streamType = 1;
    set_text(want.start_time, "2024-5-1 10:0:0");
    set_text(want.end_time, "2024-5-1 10:5:0");
    EXPECT_EQ(payload(1173), bytes_of(want));
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 209);
    EXPECT_EQ(log[0].parameter, 900);
    EXPECT_EQ(log[0].chan_no, 4);
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
}

// A request whose file list has no room left takes no marker: its error is
// answered, no download starts and no marker stays. No body of this JSON
// route fills the list, so the request runs in a process of the test's
// own that filled it first.
TEST_F(Download, AFullFileListTakesNoMarkerAndStartsNothing) {
    frames("rec", recording(4));
    core.script(1173, "frames=rec chunk=5000 end=-1");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60); // a request that runs on ends here, and fails the checks below
        dup2(out[1], 1);
        ScopedRootEnv env(root.dir());
        setenv("TZ", "UTC", 1);
        int filled = 0;
        for (int i = 0; i < REQUEST_FILES_MAX; ++i) {
            const std::string file = root.path("/tmp/full" + std::to_string(i));
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            filled += fd >= 0 && request_file_own(file.c_str(), fd) ? 1 : 0;
        }
        if (filled != REQUEST_FILES_MAX)
            _exit(3);
        on_get_download_playtime(kBody.c_str());
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    const std::string reply = read_to_end(out[0]);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(reply == kText + "CGI ERROR") << reply.substr(0, 200);
    EXPECT_EQ(core.journal(1173).size(), 0u);
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
}

TEST_F(Download, RealFramesDecodeCompletely) {
    SKIP_WITHOUT_FFMPEG();
    const std::string dir = root.path("/tmp");
    auto rec = interleave(encoded_video(dir, BACKUP_CODEC_H264, 75, BACKUP_CODEC_ALAW),
                          encoded_audio(dir, BACKUP_CODEC_ALAW, 3));
    frames("real", rec);
    core.script(1173, "frames=real chunk=4096 end=-1");
    auto r = download();
    ASSERT_EQ(avi_of(r).error, "");
    spit(dir + "/rec.avi", r.out.substr(kHeaders.size()));
    EXPECT_EQ(probe(dir + "/rec.avi", "v:0"), "h264,320,240,75");
    EXPECT_EQ(probe(dir + "/rec.avi", "a:0"), "pcm_alaw,8000,1");
    EXPECT_EQ(decode_errors(dir + "/rec.avi"), "");
}

TEST_F(Download, FileNames) {
    struct Case {
        std::string body, headers;
    } cases[] = {
        {"{\"id\": 63, \"streamType\": 0, \"startTime\": \"2024-12-31T23:59:59Z\", \"endTime\": \"2025-01-01T00:00:01Z\"}",
         "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= "
         "-9223372036854775808DDD2024_12_31_23_59_59_1735689599-2025_1_1_0_0_1_1735689601_63.avi\r\n\r\n"},
        {"{\"id\": 0, \"startTime\": \"2024-05-01T00:00:00Z\", \"endTime\": \"2024-05-01T00:00:00Z\"}",
         "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= "
         "1DDD2024_5_1_0_0_0_1714521600-2024_5_1_0_0_0_1714521600_0.avi\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Without a script coresvc ends the download at once: no key frame, no AVI bytes.
        EXPECT_EQ(download(c.body).out, c.headers);
    }
}

TEST_F(Download, RefusedBodies) {
    for (const char *body : {"{\"id\": 64, \"startTime\": \"2024-05-01T10:00:00Z\", \"endTime\": \"2024-05-01T10:05:00Z\"}",
                             "{\"id\": -1, \"startTime\": \"2024-05-01T10:00:00Z\", \"endTime\": \"2024-05-01T10:05:00Z\"}",
                             "{\"id\": 3, \"startTime\": \"2024-05-01T10:00:00Z\"}",
                             "{\"id\": 3, \"startTime\": \"2024-05-01 10:00:00\", \"endTime\": \"2024-05-01T10:05:00Z\"}",
                             "{\"id\": 3, \"startTime\": \"2024-05-01T10:00:00Z\", \"endTime\": \"2024-05-01T10:05:00Zx\"}",
                             "{\"id\": 3", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(download(body).out, "");
        EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(Download, MarkerOfADownloadInProgress) {
    root.write(PLAYBACK_DOWNLOAD_MARKER, "1\n");
    EXPECT_EQ(download().out, kText + "BUSY NOW");
    EXPECT_EQ(post("/4019", "{}").out, kText + "{ \"isOK\": 0 }");
    EXPECT_TRUE(core.journal().empty());
    EXPECT_TRUE(root.exists(PLAYBACK_DOWNLOAD_MARKER)); // not this process's own

    EXPECT_EQ(post("/4027", "").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1178);
    EXPECT_EQ(j[0].size, 0u);
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    EXPECT_EQ(post("/4019", "{}").out, kText + "{ \"isOK\": 1 }");
    EXPECT_EQ(post("/4019", "").out, "");
    EXPECT_EQ(download().out, kHeaders);
}

// Only a regular file with the id of a running process stands for a
// download: anything else at the marker's place is stale. No route blocks on
// it (a FIFO there once held open() for good), "/4019" allows a download and
// "/4013" takes the place over.
TEST_F(Download, WhatIsNotAMarkerOfARunningDownload) {
    const std::string place = root.path(PLAYBACK_DOWNLOAD_MARKER);
    auto gone = [&] {
        struct stat st {};
        return lstat(place.c_str(), &st) != 0 && errno == ENOENT;
    };
    struct Case {
        const char *name;
        std::function<void()> plant;
        bool stays_after_stop; // "/4027" removes files only, as rm does
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(place.c_str(), 0644), 0); }, false},
        {"a directory", [&] { ASSERT_EQ(mkdir(place.c_str(), 0755), 0); }, true},
        {"a link to a FIFO", [&] {
             const std::string fifo = root.path("/tmp/elsewhere");
             unlink(fifo.c_str());
             ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             ASSERT_EQ(symlink(fifo.c_str(), place.c_str()), 0);
         }, false},
        // Its process was killed before it wrote its id.
        {"an empty marker", [&] { root.write(PLAYBACK_DOWNLOAD_MARKER, ""); }, false},
        {"a marker without a number", [&] { root.write(PLAYBACK_DOWNLOAD_MARKER, "x\n"); }, false},
        // No process has these ids, though kill() takes them for groups of processes.
        {"a marker of id 0", [&] { root.write(PLAYBACK_DOWNLOAD_MARKER, "0\n"); }, false},
        {"a marker of id -1", [&] { root.write(PLAYBACK_DOWNLOAD_MARKER, "-1\n"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        auto check = post("/4019", "{}");
        EXPECT_EQ(check.signal, 0); // not killed after the request time-out
        EXPECT_EQ(check.out, kText + "{ \"isOK\": 1 }");
        auto r = download();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, kHeaders) << "taken over";
        EXPECT_TRUE(gone()) << "the download removes what it took over";
        EXPECT_EQ(codes(), (std::vector<int32_t>{3485, 1173}));

        core.clear_journal();
        c.plant();
        auto stop = post("/4027", "");
        EXPECT_EQ(stop.signal, 0);
        EXPECT_EQ(stop.out, kText + "OK");
        EXPECT_EQ(gone(), !c.stays_after_stop);
        EXPECT_EQ(codes(), (std::vector<int32_t>{1178}));
        core.clear_journal();
        rmdir(place.c_str());
        unlink(place.c_str());
    }
}

// SIGTERM is how the web server ends a download whose client went away: the
// download stops writing, asks the core service to stop, removes its marker
// and ends at once rather than after its 40-s wait, while its output is
// still open and read.
TEST_F(Download, CancelledDownloadEnds) {
    frames("rec", recording(20));
    std::string slow; // a recording that keeps coming for two minutes
    for (int i = 0; i < 600; ++i)
        slow += "delay=200 frames=rec chunk=16384 end=none\n";
    core.script(1173, slow);
    ProcessResult first;
    std::thread a([&] { first = download(kBody, "1"); });
    pid_t pid = 0;
    for (int i = 0; i < 30000 && pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (root.exists(PLAYBACK_DOWNLOAD_MARKER)) {
            std::string text = root.read(PLAYBACK_DOWNLOAD_MARKER);
            if (text.find('\n') != std::string::npos)
                pid = pid_t(std::stol(text));
        }
    }
    // Streaming: the frames have begun to arrive.
    for (int i = 0; i < 30000 && core.journal(1173).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool sent = pid > 1 && kill(pid, SIGTERM) == 0;
    const auto t0 = Clock::now();
    a.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_TRUE(sent) << "the download's own process, running";
    // It needs well under a second; its 40-s wait would run on.
    EXPECT_LE(ms, 20000);
    expect_ended_and_next_served(first);
}

// A reader that goes away without a signal: the output, a pipe, is closed
// after 1 MB of a recording whose end marker never comes. The failed write
// ends the download as a cancel does: no more writing, one stop request, the
// marker removed and the process ended at once, not after its 40-s wait.
TEST_F(Download, DownloadWhoseReaderIsGoneEnds) {
    frames("rec", recording(20));
    std::string endless;
    for (int i = 0; i < 300; ++i)
        endless += "delay=20 frames=rec chunk=16384 end=none\n";
    core.script(1173, endless);
    const auto t0 = Clock::now();
    auto r = run({.method = "POST", .path = "/4013", .body = kBody, .content_type = "application/json",
                  .cookie = cookie, .env = {{"TZ", "UTC"}, {"NVR_TIME_SCALE", "1"}}, .timeout_ms = 300000,
                  .read_out = 1 << 20});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_GE(r.out.size(), size_t(1 << 20));
    // It needs well under a second; its wait at this scale is 40 s. Ended by
    // the failed write, not by SIGPIPE (a signal fails the check below).
    EXPECT_LE(ms, 20000);
    expect_ended_and_next_served(r);
}

// A cancel (SIGTERM) while nobody reads the output: the writer is blocked on
// the full pipe, and the download still ends at once.
TEST_F(Download, CancelledDownloadEndsWhileItsOutputIsUnread) {
    frames("rec", recording(20)); // far more than the pipe holds
    core.script(1173, "frames=rec chunk=16384 end=none");
    auto held = held_download("held");
    ASSERT_TRUE(marker_names(held->pid()));
    for (int i = 0; i < 30000 && !held->output_full(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(held->output_full()) << "the writer is held by the pipe";
    ASSERT_EQ(kill(held->pid(), SIGTERM), 0);
    const auto t0 = Clock::now();
    // It needs well under a second; a writer or a flush waited for would
    // hold it as long as nobody reads.
    const int status = held->wait(20000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_NE(status, -1) << "still running after " << ms << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    EXPECT_EQ(core.journal(1178).size(), 1u);
}

// The request code of a traced sendmsg of a message to the core service
// (its header's fourth word; strace shows each byte as \xNN), or -1.
int32_t sent_code(const std::string &line) {
    const size_t at = line.find("iov_base=\"");
    if (line.find("sendmsg(") == std::string::npos || at == std::string::npos)
        return -1;
    std::string bytes;
    for (size_t i = at + 10; i + 3 < line.size() && line.compare(i, 2, "\\x") == 0 && bytes.size() < 16; i += 4)
        bytes.push_back(char(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
    return bytes.size() == 16 ? int32_t(le_at(bytes, 12, 4)) : -1;
}

// A cancel tells the core service to stop before it removes the marker:
// once the marker is gone the next download may start, and the core
// service must have been told by then. The order is the one the program's
// system calls come in. Traced, each call is slow: the request thread, woken
// by the cancel, must still leave the connection open for the stop request.
TEST_F(Download, ACancelSendsItsStopBeforeTheMarkerGoes) {
    std::string why;
    const std::string strace = strace_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    frames("rec", recording(20)); // far more than the pipe holds
    core.script(1173, "frames=rec chunk=16384 end=none");
    const std::string trace = root.path("/mnt/download.trace");
    std::vector<std::string> under = strace_args(trace, "sendmsg,unlink,unlinkat", program);
    under.insert(under.begin() + 1, {"-xx", "-s", "32"});
    under.insert(under.begin(), strace);
    auto held = held_download("held", under);
    pid_t pid = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = root.exists(PLAYBACK_DOWNLOAD_MARKER) ? root.read(PLAYBACK_DOWNLOAD_MARKER) : "";
            pid = text.find('\n') != std::string::npos ? pid_t(std::stol(text)) : 0;
            return pid > 1;
        },
        60000));
    ASSERT_TRUE(eventually([&] { return held->output_full(); }, 60000)) << "the writer is held by the pipe";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = held->wait(20000);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    EXPECT_EQ(core.journal(1178).size(), 1u);

    const auto lines = trace_lines(trace);
    size_t stop = std::string::npos;
    for (size_t i = 0; i < lines.size() && stop == std::string::npos; ++i)
        if (sent_code(lines[i]) == 1178)
            stop = i;
    std::string marker_text; // the marker's path as the trace shows it
    for (unsigned char c : root.path(PLAYBACK_DOWNLOAD_MARKER)) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        marker_text += hex;
    }
    const size_t removed = find_call(lines, {"unlink(\"" + marker_text + "\")"});
    ASSERT_NE(stop, std::string::npos) << "no stop request sent:\n" << trace_text(lines);
    ASSERT_NE(removed, std::string::npos) << "the marker was not removed:\n" << trace_text(lines);
    EXPECT_LT(stop, removed) << lines[removed] << "\nbefore\n" << lines[stop];
}

// A download whose marker was removed ("/4027") while it ran leaves the
// marker of the download that started since: "/4019" reports the second
// download until it ends.
TEST_F(Download, ADownloadEndingLeavesTheMarkerOfTheNextOne) {
    frames("rec", recording(20)); // far more than the pipe holds: each waits for its reader
    core.script(1173, "frames=rec chunk=16384 end=-1");
    auto first = held_download("first");
    ASSERT_TRUE(marker_names(first->pid()));
    EXPECT_EQ(post("/4027", "").out, kText + "OK");
    auto second = held_download("second");
    ASSERT_TRUE(marker_names(second->pid()));

    EXPECT_EQ(avi_of({.out = first->drain()}).error, "");
    const int status = first->wait(300000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(root.read(PLAYBACK_DOWNLOAD_MARKER), std::to_string(second->pid()) + "\n");
    EXPECT_EQ(post("/4019", "{}").out, kText + "{ \"isOK\": 0 }");

    EXPECT_EQ(avi_of({.out = second->drain()}).error, "");
    EXPECT_NE(second->wait(300000), -1);
    EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    EXPECT_EQ(post("/4019", "{}").out, kText + "{ \"isOK\": 1 }");
}

TEST_F(Download, TwoDownloadsAtOnce) {
    frames("rec", recording(20));
    // The first download holds the marker for at least the 2 s its frames
    // are delayed (its writer waits 6 s for them at this scale): the second
    // asks well inside that.
    core.script(1173, "delay=2000 frames=rec chunk=65536 end=-1");
    ProcessResult first, second;
    std::thread a([&] { first = download(kBody, "0.1"); });
    for (int i = 0; i < 30000 && !root.exists(PLAYBACK_DOWNLOAD_MARKER); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    second = download();
    a.join();
    EXPECT_EQ(second.out, kText + "BUSY NOW");
    AviFile f = avi_of(first);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.chunks.size(), 20u);
    EXPECT_EQ(core.journal(1173).size(), 1u);
}

TEST_F(Download, EndingsOfTheStream) {
    auto rec = recording(30);
    frames("rec", rec);
    struct Case {
        const char *name, *script, *scale;
        int min_ms, max_ms; // how long the request stays open (0: no bound)
        bool all_frames;
    } cases[] = {
        // The 40-s wait is 400 s here: the end marker ends it long before.
        {"end marker", "frames=rec chunk=8192 end=-1", "10", 0, 200000, true},
        {"interrupted", "frames=rec chunk=8192 end=-2", "10", 0, 200000, false},
        // No marker: the writer ends itself after its idle turns (0.6 s here).
        {"no marker", "frames=rec chunk=8192 end=none", "0.01", 550, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.script(1173, c.script);
        auto t0 = Clock::now();
        auto r = download(kBody, c.scale);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_EQ(r.signal, 0); // not killed after the request time-out
        EXPECT_GE(ms, c.min_ms);
        if (c.max_ms) {
            EXPECT_LE(ms, c.max_ms);
        }
        if (r.out.size() > kHeaders.size() || c.all_frames) {
            AviFile a = avi_of(r);
            ASSERT_EQ(a.error, "");
            if (c.all_frames) {
                EXPECT_EQ(video_chunks(a), video_of(rec));
            }
        } else {
            EXPECT_EQ(r.out, kHeaders);
        }
    }
}

std::string chunk_hex(const TestFrame &f, int32_t offset, int32_t length, size_t bytes) {
    std::string d(reinterpret_cast<const char *>(&f.header), sizeof f.header);
    d += le32(offset) + le32(length);
    d += f.data.substr(size_t(offset), bytes);
    return "data=" + hex_of(d);
}

// A refused chunk drops the frame being assembled; its later chunks are
// ignored until the next frame starts.
TEST_F(Download, RefusedChunks) {
    TestFrame key = video_frame(0, true, 1000), next = video_frame(1, false, 600), last = video_frame(2, false, 800);
    const std::string refused[] = {
        "zero=95",                      // under the 96-byte head
        chunk_hex(next, 300, 700, 100), // longer than what came
        chunk_hex(next, 300, -3, 0),    // no such length
        chunk_hex(next, 300, 614401, 0), // longer than a chunk
    };
    for (const auto &bad : refused) {
        SCOPED_TRACE(bad.substr(0, 40));
        core.script(1173, chunk_hex(key, 0, 1000, 1000) + "\n" + chunk_hex(next, 0, 300, 300) + "\n" + bad + "\n" +
                              chunk_hex(next, 300, 300, 300) + "\n" + chunk_hex(last, 0, 500, 500) + "\n" +
                              chunk_hex(last, 500, 300, 300) + "\n" + chunk_hex(last, 0, -1, 0) + "\n");
        AviFile a = avi_of(download());
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(video_chunks(a), (std::vector<std::string>{key.data, last.data}));
    }
    // The same without the refused chunk keeps the frame.
    core.script(1173, chunk_hex(key, 0, 1000, 1000) + "\n" + chunk_hex(next, 0, 300, 300) + "\n" +
                          chunk_hex(next, 300, 300, 300) + "\n" + chunk_hex(last, 0, -1, 0) + "\n");
    EXPECT_EQ(video_chunks(avi_of(download())), (std::vector<std::string>{key.data, next.data}));
}

TEST_F(Download, BusyState) {
    struct Case {
        const char *script;
        std::string out;
    } cases[] = {{"data=01000000", kJson + "{ \"status\": \"BUSY\" }"},
                 {"data=00000000", kJson + "{ \"status\": \"OK\" }"},
                 {"zero=3", kJsonError},
                 {"none", kJsonError}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(4011, c.script);
        EXPECT_EQ(post("/3004", "").out, c.out);
    }
    core.remove_script(4011);
    EXPECT_EQ(post("/3004", "").out, kJson + "{ \"status\": \"OK\" }");
}
} // namespace

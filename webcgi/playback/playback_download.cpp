// Recording download: "/4013" streams a channel's recording as an AVI file
// while the core service sends it; "/4019", "/4027" and "/3004" beside it.
#include "playback_module.h"
#include "playback_records.h"
#include "remote_backup.h"

#include "cgi_file.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "request_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {
// The open writer's handle, read by the reply side; null when none is open.
std::atomic<kx_avi *> g_download_handle{nullptr};
std::atomic<int> g_download_end{0};

std::string marker_path() { return nvr_path(PLAYBACK_DOWNLOAD_MARKER); }

// What stands at the marker's place. Only a regular file that holds the id
// of a running process is a download in progress. Anything else there (a
// FIFO, a directory, a link, a device, a marker whose process was killed
// before it wrote its id, or has ended since) is stale, as if there were
// none. The name is opened once, without following a link and without
// blocking (a FIFO would hold open() until a writer came), and read only
// when fstat says it is a regular file.
enum class Marker { none, live, stale };

struct MarkerSeen {
    Marker state = Marker::none;
    struct stat st {}; // of what was opened; st_ino 0 when nothing was
};

MarkerSeen look_at_marker(const std::string &path) {
    MarkerSeen seen;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        seen.state = errno == ENOENT ? Marker::none : Marker::stale;
        return seen;
    }
    seen.state = Marker::stale;
    char buf[32] = "";
    ssize_t n = 0;
    if (fstat(fd, &seen.st) == 0 && S_ISREG(seen.st.st_mode))
        n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return seen;
    buf[n] = '\0';
    char *end = nullptr;
    long pid = strtol(buf, &end, 10);
    if (end != buf && pid > 0 && pid <= INT32_MAX && (kill(pid_t(pid), 0) == 0 || errno == EPERM))
        seen.state = Marker::live;
    return seen;
}

// Removes a stale marker: a directory with rmdir (an empty one only), the
// rest with unlink, and only while the name still stands for what was
// judged stale (a link or anything that could not be opened: what lstat
// finds now).
bool remove_stale(const std::string &path, const MarkerSeen &seen) {
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0)
        return errno == ENOENT;
    if (seen.st.st_ino != 0 && (now.st_dev != seen.st.st_dev || now.st_ino != seen.st.st_ino))
        return false;
    return (S_ISDIR(now.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0;
}

// The descriptor of this process's own marker while it holds one (the
// request thread and, on SIGTERM, the watcher drop it).
std::atomic<int> g_marker_fd{-1};

int create_marker(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
}

// The marker made anew and owned by the request as one step: its
// descriptor, or -1 (`unlisted` when the request's file list had no room:
// nothing is made then).
int create_owned_marker(const std::string &path, bool &unlisted) {
    RequestFilesHold hold;
    const int fd = create_marker(path);
    if (fd >= 0 && !request_file_own(path.c_str(), fd)) {
        close(fd);
        unlink(path.c_str());
        unlisted = true;
        return -1;
    }
    return fd;
}

enum class Taken { ok, busy, unlisted };

// The marker of a download in progress holds its process id. Creating it is
// the busy test, so two downloads cannot both start; a stale one is taken
// over under a lock, so that two requests cannot both take it over. Nothing
// done under the lock can block. The marker is the request's from its
// creation: an end by a signal before the download's own end path is set up
// removes it too.
Taken take_marker() {
    std::string path = marker_path();
    std::string dir = path.substr(0, path.rfind('/'));
    mkdir(dir.c_str(), 01777);
    int lock = file_lock(cgi_run_path("pbdownload.lock").c_str());
    bool unlisted = false;
    int fd = create_owned_marker(path, unlisted);
    if (fd < 0 && !unlisted && errno == EEXIST) {
        MarkerSeen seen = look_at_marker(path);
        if (seen.state != Marker::live && remove_stale(path, seen))
            fd = create_owned_marker(path, unlisted);
    }
    if (fd >= 0) {
        // Written under the lock: a marker without its process id reads as stale.
        std::string pid = std::to_string(getpid()) + "\n";
        (void)!write(fd, pid.data(), pid.size());
        g_marker_fd.store(fd);
    }
    file_unlock(lock);
    return fd >= 0 ? Taken::ok : unlisted ? Taken::unlisted : Taken::busy;
}

// Removes the marker when the name still stands for this process's own.
void drop_marker() {
    const int fd = g_marker_fd.exchange(-1);
    if (fd < 0)
        return;
    std::string path = marker_path();
    struct stat mine {}, now {};
    if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
        mine.st_ino == now.st_ino)
        unlink(path.c_str());
    request_file_release(path.c_str());
    close(fd);
}

bool marker_exists() { return look_at_marker(marker_path()).state == Marker::live; }

// "%Y-%m-%dT%H:%M:%SZ", read as local time; false unless the whole text reads.
bool read_time(json_object *b, const char *key, struct tm &t, time_t &seconds) {
    char text[32] = "";
    json_get_text(b, key, text, sizeof text);
    memset(&t, 0, sizeof t);
    const char *end = strptime(text, "%Y-%m-%dT%H:%M:%SZ", &t);
    if (!end || *end)
        return false;
    t.tm_isdst = -1;
    struct tm copy = t;
    seconds = mktime(&copy);
    return true;
}

void time_part(const struct tm &t, time_t seconds, char (&part)[32]) {
    snprintf(part, sizeof part, "%d_%d_%d_%d_%d_%d_%lld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec, (long long)seconds);
}

void request_time(const struct tm &t, char (&text)[32]) {
    snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
             t.tm_sec);
}

// A download ends early when its client is gone: the web server sends
// SIGTERM, or a write of the reply fails (the reader closed its end; SIGPIPE
// is ignored meanwhile), whichever comes first. The request's termination
// path (request_files) and the writer only wake the watcher, an ordinary
// thread, through a pipe. The watcher ends the download at once: nothing
// more is written (no index, no flush), the core service is asked to stop
// sending, the marker is removed and the process ends with the request's
// other files removed; neither a writer blocked on a reader that no longer
// reads nor the request's wait is waited for.
int g_term_pipe[2] = {-1, -1};
// Without a watcher a failed write ends the wait; the request thread then
// asks the core service to stop.
std::atomic<int> g_output_gone{0};
// Set by the watcher before it acts: the request thread, woken by what the
// watcher does, keeps the connection to the core service open until the
// watcher has sent its stop request and ended the process.
std::atomic<int> g_watcher_ending{0};

void on_output_failed() {
    if (g_term_pipe[1] >= 0) {
        (void)!write(g_term_pipe[1], "T", 1);
        return;
    }
    g_output_gone.store(1);
    g_download_end.store(1);
    g_callback_done.store(1, std::memory_order_release);
}

void watch_terminate() {
    char c = 0;
    ssize_t n;
    while ((n = read(g_term_pipe[0], &c, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1 || c != 'T')
        return; // the download ended without it
    g_watcher_ending.store(1);
    remote_backup_kxfs_interrup();
    g_download_handle.store(nullptr);
    // The stop request before the marker: once the marker is gone, the next
    // download may start, and the core service has been told already.
    playback_notify(REQUEST_DOWNLOAD_STOP, nullptr, 0);
    drop_marker();
    request_files_exit(0);
}

void poll_turn() {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(CGI_IPC_POLL_MS * nvr_time_scale()));
}

// Streams the recording behind the attachment headers.
void download(const download_request &req, const char *file_name) {
    if (!cgi_reply_begin())
        return;
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old); // a client that is gone fails the write instead
    fputs("Content-Type:application/octet-stream\r\n", stdout);
    fprintf(stdout, "Content-Disposition: attachment; filename= %s\r\n\r\n", file_name);
    if (fflush(stdout) != 0) { // gone before the download began: nothing to stop
        sigaction(SIGPIPE, &old, nullptr);
        cgi_reply_end();
        return;
    }
    (void)!nice(19);
    std::thread watcher;
    if (pipe2(g_term_pipe, O_CLOEXEC) == 0) {
        // A signal from here on waits in the pipe for the watcher.
        request_files_delegate(g_term_pipe[1]);
        watcher = std::thread(watch_terminate);
    }

    kx_avi_handle handle = nullptr;
    if (remote_backup_kxfs_open(stdout, &handle, on_output_failed) == 0) {
        g_download_end.store(0);
        g_download_handle.store(handle);
        playback_request(REQUEST_DOWNLOAD, &req, int(sizeof req));
        while (g_download_end.load() == 0 && remote_backup_task_run_status() != 0)
            poll_turn();
        while (g_watcher_ending.load() != 0)
            poll_turn();
        // No chunk reaches the writer once its close begins: the reply side
        // finds no handle, and the delivery in progress is joined.
        g_download_handle.store(nullptr);
        cgi_stop_ipc();
        remote_backup_kxfs_close(handle);
        if (g_output_gone.load())
            playback_notify(REQUEST_DOWNLOAD_STOP, nullptr, 0);
    }
    fflush(stdout);
    if (watcher.joinable()) {
        // From here a signal ends the request the ordinary way.
        request_files_delegate(-1);
        (void)!write(g_term_pipe[1], "Q", 1);
        watcher.join();
        close(g_term_pipe[0]);
        close(g_term_pipe[1]);
        g_term_pipe[0] = g_term_pipe[1] = -1;
    }
    sigaction(SIGPIPE, &old, nullptr);
    cgi_reply_end();
}
} // namespace

int check_download_playtime(json_object *b) {
    return json_int_in(b, "id", 0, PLAYBACK_MAX_CHANNELS - 1) && json_has(b, "startTime") && json_has(b, "endTime")
               ? 0
               : -1;
}

int on_get_download_playtime(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_download_playtime(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    switch (take_marker()) {
    case Taken::ok:
        break;
    case Taken::busy:
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "BUSY NOW");
    case Taken::unlisted:
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }

    download_request req;
    memset(&req, 0, sizeof req);
    req.id = json_key_or(b, "id", 0);
    req.streamType = json_int_or(b, "streamType", 0);
    struct tm start {}, end {};
    time_t start_s = 0, end_s = 0;
    if (!read_time(b, "startTime", start, start_s) || !read_time(b, "endTime", end, end_s)) {
        drop_marker();
        return -1;
    }
    char start_part[32], end_part[32], file_name[128];
    time_part(start, start_s, start_part);
    time_part(end, end_s, end_part);
    // The channel's bit of a 64-bit channel mask, printed signed.
    snprintf(file_name, sizeof file_name, "%lldDDD%s-%s_%d.avi", (long long)(uint64_t(1) << req.id), start_part,
             end_part, req.id);

    playback_send_log(PLAYBACK_LOG_PLAYBACK, req.id + 1);
    request_time(start, req.start_time);
    request_time(end, req.end_time);
    download(req, file_name);
    drop_marker();
    return 0;
}

// Each chunk of the download, on the reply side (count = bytes received).
// A refused chunk drops the frame it belongs to.
int on_get_download_playtime_cb(int count, const void *data) {
    if (count < DOWNLOAD_DATA_HEAD || !data) {
        if (g_download_handle.load())
            remote_backup_drop_partial();
        return -1;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    backup_frame header;
    int32_t offset, length;
    memcpy(&header, bytes, sizeof header);
    memcpy(&offset, bytes + offsetof(download_data, offset), sizeof offset);
    memcpy(&length, bytes + offsetof(download_data, length), sizeof length);

    if (!g_download_handle.load() || length == DOWNLOAD_END || length == DOWNLOAD_INTERRUPTED) {
        if (length == DOWNLOAD_INTERRUPTED && g_download_handle.load())
            remote_backup_kxfs_interrup();
        g_download_end.store(1);
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    if (length < 0 || length > DOWNLOAD_CHUNK_DATA || length > count - DOWNLOAD_DATA_HEAD) {
        remote_backup_drop_partial();
        return -1;
    }
    return remote_backup_kxfs_write(&header, bytes + DOWNLOAD_DATA_HEAD, offset, length);
}

int on_check_download(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "isOK", marker_exists() ? 0 : 1);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, json_object_to_json_string(reply.get()));
}

int on_stop_download(const char *) {
    unlink(marker_path().c_str());
    playback_notify(REQUEST_DOWNLOAD_STOP, nullptr, 0);
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_get_busy_status(const char *) {
    if (playback_request(REQUEST_BUSY_STATUS, nullptr, 0) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_get_busy_status_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    int32_t v;
    memcpy(&v, data, sizeof v);
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "status", v != 0 ? "BUSY" : "OK");
    return playback_reply_json(reply.get());
}

#include "backup_frame.h"
#include "coresvc.h"
#include "fsutil.h"
#include "kx_wire.h"
#include "log_record.h"
#include "nvr_path.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// A download being streamed to a client: one chunk message at a time,
// made when the socket can take more.
struct Stream {
    // When the stream's first message may go, from the script's delays added up.
    Clock::time_point due;
    int file = -1; // the frame file, or -1 once it is read to its end
    int32_t code = 0;
    // The request's sequence, repeated in every chunk of the stream.
    uint32_t sequence = 0;
    // chunk is the most data bytes per message; end is the length written into the closing chunk.
    int chunk = 0, end = -1;
    backup_frame frame{};
    // Bytes of the current frame not yet sent, and the offset the next chunk carries at byte 88 of
    // its head.
    int32_t frame_left = 0, frame_offset = 0;
    std::vector<unsigned char> out; // the message being sent
    // Bytes of out already written. sent == out.size(), including the initial 0 == 0, means the
    // next message must be made.
    size_t sent = 0;
    // Set once the end marker has been made, so that the next call ends the stream.
    bool finished = false;
};

struct Client {
    int fd = -1;
    std::vector<unsigned char> in;
    // Only one sync is remembered per client; a later one replaces the sequence of the earlier.
    bool sync_waiting = false;
    uint32_t sync_sequence = 0;
    std::deque<Stream> streams; // the first is the one being sent
};

// A whole reply message for a client. The client is held by id, so a dropped client's messages are
// simply not sent.
struct Pending {
    Clock::time_point due;
    int client;
    std::vector<unsigned char> bytes;
};

// A self-pipe: the handler writes a byte, and the loop ends when poll sees it readable.
int g_signal_pipe[2] = {-1, -1};
int g_journal = -1;
std::map<int, Client> g_clients;
std::vector<Pending> g_pending;
// Ids only grow, so an id never names a later connection.
int g_next_client = 1;

// The handler only writes to the pipe, which is non-blocking, so a full pipe cannot hang it.
void on_signal(int) {
    char c = 1;
    (void)!write(g_signal_pipe[1], &c, 1);
}

bool set_nonblock(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

std::vector<unsigned char> message(int32_t code, uint32_t sequence, const std::vector<unsigned char> &data) {
    // The header carries this process's pid, the request's sequence, the code, the reply flag and
    // the data size; the data follows at KX_WIRE_HEADER_SIZE.
    ipc_msg_header h{KX_WIRE_MAGIC, uint32_t(getpid()), sequence, code, KX_FLAG_REPLY, uint32_t(data.size())};
    std::vector<unsigned char> out(KX_WIRE_HEADER_SIZE + data.size());
    kx_header_encode(h, out.data());
    std::copy(data.begin(), data.end(), out.begin() + KX_WIRE_HEADER_SIZE);
    return out;
}

// Writes the whole message, waiting a little while the peer's buffer is
// full. false when the peer is gone.
bool send_all(int fd, const std::vector<unsigned char> &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t k = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (k > 0) {
            off += size_t(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket is non-blocking, so a full buffer is waited out here for up to 5 s per
            // stall, holding up the whole loop.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) == 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void close_stream(Stream &st) {
    if (st.file >= 0)
        close(st.file);
    st.file = -1;
}

void drop_client(int id) {
    auto it = g_clients.find(id);
    if (it == g_clients.end())
        return;
    for (auto &st : it->second.streams)
        close_stream(st);
    close(it->second.fd);
    g_clients.erase(it);
    // Scheduled replies for the id are thrown away with it.
    std::erase_if(g_pending, [id](const Pending &p) { return p.client == id; });
}

void journal(const ipc_msg_header &h, const unsigned char *data) {
    static const char digits[] = "0123456789abcdef";
    // Example: code 3485 with bytes 04 00 gives "3485 2 0400"; each byte becomes its high and then
    // its low hex digit.
    std::string line = std::to_string(h.code) + " " + std::to_string(h.size) + " ";
    if (h.size == 0)
        line += "-";
    for (uint32_t i = 0; i < h.size; ++i) {
        line += digits[data[i] >> 4];
        line += digits[data[i] & 15];
    }
    line += "\n";
    // The whole line goes in one write on an O_APPEND descriptor.
    if (write(g_journal, line.data(), line.size()) != ssize_t(line.size()))
        fprintf(stderr, "coresvc: journal write failed: %s\n", strerror(errno));
}

// The sources are tried in order: a reply script, the operation log, the diagnosis export, the
// download end chunk, then the zero-filled default record; a code none of them covers gets no
// reply.
void answer(int id, const ipc_msg_header &h, const unsigned char *data) {
    std::string path = nvr_path(CORESVC_REPLIES "/" + std::to_string(h.code));
    std::string text;
    struct stat st {};
    // A script that exists decides alone: when it cannot be read or parsed, nothing is sent and no
    // default is tried.
    if (stat(path.c_str(), &st) == 0) {
        std::vector<ScriptedReply> replies;
        std::string error;
        if (!nvr_read_file(path, text)) {
            fprintf(stderr, "coresvc: cannot read %s\n", path.c_str());
            return;
        }
        if (!coresvc_parse_script(text, h.code, replies, error)) {
            fprintf(stderr, "coresvc: %s: %s\n", path.c_str(), error.c_str());
            return;
        }
        auto due = Clock::now();
        for (auto &r : replies) {
            // Delays add up. delay=100 and then delay=50 schedule the replies 100 ms and 150 ms
            // after the request.
            due += std::chrono::milliseconds(r.delay_ms);
            if (r.frames.empty()) {
                g_pending.push_back({due, id, message(r.code, h.sequence, r.data)});
                continue;
            }
            Stream st;
            st.due = due;
            st.code = r.code;
            st.sequence = h.sequence;
            st.chunk = r.chunk;
            st.end = r.end;
            std::string frames = nvr_path(CORESVC_FRAMES "/" + r.frames);
            st.file = open(frames.c_str(), O_RDONLY | O_CLOEXEC);
            // The stream is still queued with no file, so it sends only its end marker, unless
            // that is "none".
            if (st.file < 0)
                fprintf(stderr, "coresvc: cannot open %s: %s\n", frames.c_str(), strerror(errno));
            g_clients[id].streams.push_back(std::move(st));
        }
        return;
    }
    std::vector<unsigned char> from_log;
    if (coresvc_oplog_answer(h.code, data, h.size, from_log)) {
        g_pending.push_back({Clock::now(), id, message(h.code + 5000, h.sequence, from_log)});
        return;
    }
    if (h.code == CORESVC_DIAGNOSIS_CODE && coresvc_diagnosis_answer(data, h.size, from_log)) {
        g_pending.push_back({Clock::now(), id, message(h.code + 5000, h.sequence, from_log)});
        return;
    }
    if (h.code == CORESVC_DOWNLOAD_CODE) {
        // A zero 96-byte head with -1 as the length at byte 92: the download ends at once.
        std::vector<unsigned char> end(CORESVC_DOWNLOAD_HEAD);
        int32_t marker = -1;
        memcpy(end.data() + 92, &marker, 4);
        g_pending.push_back({Clock::now(), id, message(h.code + 5000, h.sequence, end)});
        return;
    }
    int size = coresvc_reply_size(h.code);
    if (size >= 0)
        g_pending.push_back({Clock::now(), id, message(h.code + 5000, h.sequence, coresvc_default_reply(h.code))});
}

// Handles every whole message in the client's buffer. false: drop it.
bool take_messages(int id, Client &c) {
    // Whole messages are handled in place and consumed with one erase at the end; a partial
    // message stays for the next read.
    size_t off = 0;
    while (c.in.size() - off >= KX_WIRE_HEADER_SIZE) {
        ipc_msg_header h = kx_header_decode(c.in.data() + off);
        // A bad magic or an oversized length leaves no way to find the next message, so the
        // connection is dropped.
        if (h.magic != KX_WIRE_MAGIC || h.size > KX_WIRE_MAX_DATA)
            return false;
        if (c.in.size() - off < KX_WIRE_HEADER_SIZE + h.size)
            break;
        const unsigned char *data = c.in.data() + off + KX_WIRE_HEADER_SIZE;
        off += KX_WIRE_HEADER_SIZE + h.size;
        // Syncs are not journaled; answer_syncs replies once no input is waiting.
        if (h.code == CORESVC_SYNC_CODE && h.size == 0) {
            c.sync_waiting = true;
            c.sync_sequence = h.sequence;
            continue;
        }
        journal(h, data);
        // The entry is stored before the request is answered and before any later message in the
        // buffer is handled.
        if (h.code == REQUEST_WRITE_LOG || h.code == REQUEST_WRITE_LOG_WITH_CHN_MASK)
            coresvc_oplog_store(h.code, data, h.size);
        answer(id, h, data);
    }
    c.in.erase(c.in.begin(), c.in.begin() + long(off));
    return true;
}

void read_client(int id) {
    // Reads until EAGAIN, end of stream or an error. Messages that arrived before a close are
    // still handled before the client is dropped.
    Client &c = g_clients[id];
    unsigned char buf[65536];
    for (;;) {
        ssize_t k = recv(c.fd, buf, sizeof buf, 0);
        if (k > 0) {
            c.in.insert(c.in.end(), buf, buf + k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        // Both end of stream (k == 0) and any error other than EAGAIN count as the peer being
        // gone.
        bool gone = !(k < 0 && errno == EAGAIN);
        if (!take_messages(id, c) || gone)
            drop_client(id);
        return;
    }
}

// Reads exactly n bytes of the frame file; false at its end or on an error.
bool read_exact(int fd, void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    while (n) {
        ssize_t k = read(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Makes the stream's next message: a chunk, the end marker, or none (the
// stream is finished).
bool next_chunk(Stream &st) {
    if (st.file >= 0 && st.frame_left == 0) {
        // A short header read or a negative size ends the frame file.
        if (!read_exact(st.file, &st.frame, sizeof st.frame) || st.frame.size < 0) {
            close_stream(st);
        } else {
            st.frame_left = st.frame.size;
            st.frame_offset = 0;
        }
    }
    std::vector<unsigned char> data(CORESVC_DOWNLOAD_HEAD);
    int32_t length;
    if (st.file >= 0) {
        // Example: a frame of 1000 bytes with chunk 400 goes as 400 at offset 0, 400 at 400 and
        // 200 at 800; then the next header is read.
        length = std::min(st.frame_left, int32_t(st.chunk));
        data.resize(CORESVC_DOWNLOAD_HEAD + size_t(length));
        if (length && !read_exact(st.file, data.data() + CORESVC_DOWNLOAD_HEAD, size_t(length))) {
            fprintf(stderr, "coresvc: frame file ends inside a frame\n");
            close_stream(st);
            // With the file closed, the recursive call makes the end marker, or ends the stream.
            return next_chunk(st);
        }
        // The head holds the frame header from byte 0, the offset at 88 and the length at 92.
        memcpy(data.data(), &st.frame, sizeof st.frame);
        memcpy(data.data() + 88, &st.frame_offset, 4);
        st.frame_offset += length;
        st.frame_left -= length;
    } else if (st.end != CORESVC_NO_END && !st.finished) {
        length = st.end;
        st.finished = true;
    } else {
        st.finished = true;
        return false;
    }
    memcpy(data.data() + 92, &length, 4);
    st.out = message(st.code, st.sequence, data);
    st.sent = 0;
    return true;
}

// Sends what the client's socket takes now, at most a few chunks, so that
// other connections are served meanwhile. false when the peer is gone.
bool pump_stream(Client &c) {
    // At most 8 new messages per call. A stream whose due time has not come holds back the streams
    // queued behind it.
    for (int budget = 8; budget > 0 && !c.streams.empty();) {
        Stream &st = c.streams.front();
        if (st.due > Clock::now())
            return true;
        if (st.sent == st.out.size()) {
            if (!next_chunk(st)) {
                close_stream(st);
                c.streams.pop_front();
                continue;
            }
            --budget;
        }
        ssize_t k = send(c.fd, st.out.data() + st.sent, st.out.size() - st.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0)
            st.sent += size_t(k);
        else if (k < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        else
            return false;
    }
    return true;
}

// POLLOUT is asked for only while a stream is due, so an always-writable socket does not wake the
// loop for nothing.
bool stream_due(const Client &c) { return !c.streams.empty() && c.streams.front().due <= Clock::now(); }

// A message of a stream is on its way: nothing else may go between its bytes.
bool mid_message(const Client &c) {
    return !c.streams.empty() && c.streams.front().sent > 0 && c.streams.front().sent < c.streams.front().out.size();
}

void send_due() {
    auto now = Clock::now();
    std::vector<Pending> due;
    // erase_if keeps the relative order, so held-back messages stay ahead of later ones.
    std::erase_if(g_pending, [&](Pending &p) {
        if (p.due > now)
            return false;
        // A due message waits while a stream message is half sent, so that its bytes do not land
        // inside the chunk.
        if (g_clients.count(p.client) && mid_message(g_clients[p.client]))
            return false;
        due.push_back(std::move(p));
        return true;
    });
    for (auto &p : due) // in the order they were scheduled
        if (g_clients.count(p.client) && !send_all(g_clients[p.client].fd, p.bytes)) {
            // A peer that closed may still have sent requests we have not
            // read yet: they are journalled before the connection goes.
            read_client(p.client);
            drop_client(p.client);
        }
}

// Syncs are answered once nothing is waiting to be read anywhere.
void answer_syncs(int listen_fd) {
    bool any = false;
    for (auto &[id, c] : g_clients)
        any |= c.sync_waiting;
    if (!any)
        return;
    // Any readiness in a zero-timeout poll defers the answers, including a hang-up or a new
    // connection waiting to be accepted.
    std::vector<pollfd> fds{{listen_fd, POLLIN, 0}};
    for (auto &[id, c] : g_clients)
        fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 0) > 0)
        return;
    std::vector<int> failed;
    for (auto &[id, c] : g_clients) {
        if (!c.sync_waiting)
            continue;
        c.sync_waiting = false;
        // The answer is sent straight away rather than through g_pending, so it can arrive before
        // replies that are still scheduled.
        if (!send_all(c.fd, message(CORESVC_SYNC_CODE + 5000, c.sync_sequence, {})))
            failed.push_back(id);
    }
    for (int id : failed)
        drop_client(id);
}

// Returns the wait until the earliest pending message or not-yet-due stream, or -1 to wait for
// input alone; due streams wake the loop through POLLOUT.
int poll_timeout_ms() {
    std::optional<Clock::time_point> first;
    for (auto &p : g_pending)
        first = first ? std::min(*first, p.due) : p.due;
    for (auto &[id, c] : g_clients)
        if (!c.streams.empty() && !stream_due(c))
            first = first ? std::min(*first, c.streams.front().due) : c.streams.front().due;
    if (!first)
        return -1;
    // The wait is rounded up (2.3 ms becomes 3), so poll does not wake just before the due time
    // and spin.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

int bind_socket(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path.
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "coresvc: socket path too long: %s\n", path.c_str());
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "coresvc: socket: %s\n", strerror(errno));
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        // A successful connect means a live service owns the socket. A failed one marks the socket
        // as stale, and it is removed; a path that is not a socket is left for bind to fail on.
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            fprintf(stderr, "coresvc: cannot bind %s: another core service is listening there\n", path.c_str());
            close(fd);
            return -1;
        }
        unlink(path.c_str()); // left behind by a service that is gone
    }
    // The listener is non-blocking, so the accept4 loop stops on EAGAIN.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 || !set_nonblock(fd)) {
        fprintf(stderr, "coresvc: cannot bind %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Example: "/a/b/c" gives "/a/b". A path with no slash gives npos, and the whole path comes back.
std::string parent_of(const std::string &path) { return path.substr(0, path.rfind('/')); }
} // namespace

int main() {
    const std::string socket_path = nvr_path(CORESVC_SOCKET), journal_path = nvr_path(CORESVC_JOURNAL),
                      db_path = nvr_path(CORESVC_OPLOG_DB);
    for (const std::string &dir : {parent_of(socket_path), nvr_path(CORESVC_REPLIES), parent_of(db_path)})
        if (nvr_mkdirs(dir) != 0) {
            fprintf(stderr, "coresvc: cannot create %s: %s\n", dir.c_str(), strerror(errno));
            return 1;
        }
    int listen_fd = bind_socket(socket_path);
    if (listen_fd < 0)
        return 1;
    // The marker that tells the web pages the core service is up.
    const std::string marker = nvr_path("/tmp/kxcore");
    if (nvr_mkdirs(parent_of(marker)) == 0)
        nvr_write_file_atomic(marker, "", 0644);
    g_journal = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::string error;
    if (g_journal < 0 || !coresvc_oplog_open(db_path, error)) {
        fprintf(stderr, "coresvc: cannot open %s: %s\n", g_journal < 0 ? journal_path.c_str() : db_path.c_str(),
                g_journal < 0 ? strerror(errno) : error.c_str());
        unlink(socket_path.c_str());
        unlink(marker.c_str());
        return 1;
    }
    // The pipe exists before the handlers are installed, so the handler never writes to -1.
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    // sigaction is called without SA_RESTART, so a signal interrupts poll with EINTR; the pipe
    // byte is then seen on the next pass.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    for (;;) {
        // fds[0] is the pipe and fds[1] the listener; clients follow from index 2 in the order of
        // ids. The ids are a snapshot, since clients can be dropped during the pass.
        std::vector<pollfd> fds{{g_signal_pipe[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
        std::vector<int> ids;
        for (auto &[id, c] : g_clients) {
            fds.push_back({c.fd, short(POLLIN | (stream_due(c) ? POLLOUT : 0)), 0});
            ids.push_back(id);
        }
        int r = poll(fds.data(), fds.size(), poll_timeout_ms());
        if (r < 0 && errno != EINTR) {
            fprintf(stderr, "coresvc: poll: %s\n", strerror(errno));
            break;
        }
        if (r > 0 && fds[0].revents)
            break;
        if (r > 0 && fds[1].revents & POLLIN) {
            for (int fd; (fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                g_clients[g_next_client++].fd = fd;
        }
        // Anything besides POLLOUT (input, hang-up, error) goes through read_client, which also
        // notices end of stream.
        for (size_t i = 0; r > 0 && i < ids.size(); ++i)
            if (fds[i + 2].revents & ~POLLOUT && g_clients.count(ids[i]))
                read_client(ids[i]);
        send_due();
        for (size_t i = 0; i < ids.size(); ++i)
            if (g_clients.count(ids[i]) && stream_due(g_clients[ids[i]]) && !pump_stream(g_clients[ids[i]])) {
                read_client(ids[i]);
                drop_client(ids[i]);
            }
        answer_syncs(listen_fd);
    }
    // On shutdown the sockets are closed and the socket file and marker removed before the log
    // database and journal are closed.
    for (auto &[id, c] : g_clients)
        close(c.fd);
    close(listen_fd);
    unlink(socket_path.c_str());
    unlink(marker.c_str());
    coresvc_oplog_close();
    close(g_journal);
    return 0;
}

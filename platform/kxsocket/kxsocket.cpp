#include "kxsocket.h"

#include "nvr_path.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Conn {
    int fd = -1;
    int wake = -1;
    std::atomic<kx_sock_callback> callback{nullptr};
    std::atomic<bool> closing{false};
    std::mutex write_mutex;
    std::thread reader;
    std::thread::id reader_id;

    ~Conn() {
        if (fd >= 0)
            close(fd);
        if (wake >= 0)
            close(wake);
    }
    void stop() {
        closing.store(true);
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
};

using ConnPtr = std::shared_ptr<Conn>;

struct Lib {
    std::mutex m;
    ConnPtr conn;
    std::string path;
    kx_sock_callback callback = nullptr;
    bool open = false;
    uint32_t sequence = 0;
    // Connections whose reader thread still has to be joined; one closed
    // from inside its own delivery waits here for another thread.
    std::vector<ConnPtr> retired;

    ~Lib() {
        std::vector<ConnPtr> all;
        {
            std::lock_guard lock(m);
            if (conn)
                retired.push_back(std::move(conn));
            all.swap(retired);
        }
        for (auto &c : all) {
            c->stop();
            if (c->reader.joinable()) {
                if (c->reader_id == std::this_thread::get_id())
                    c->reader.detach();
                else
                    c->reader.join();
            }
        }
    }
};

Lib &lib() {
    static Lib l;
    return l;
}

// Reads exactly n bytes unless the connection is being closed or ends.
bool read_full(Conn &c, unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd fds[2] = {{c.fd, POLLIN, 0}, {c.wake, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (c.closing.load() || (fds[1].revents & POLLIN))
            return false;
        ssize_t k = recv(c.fd, buf + got, n - got, 0);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        got += size_t(k);
    }
    return true;
}

// The receive buffer, kept for the next message and enlarged when one is
// larger. Never zero-filled: a page of it is in memory only once the bytes
// of a message have reached it, so a small reply costs little whatever size
// the largest one may have.
class RecvBuffer {
public:
    ~RecvBuffer() { std::free(data_); }
    unsigned char *data() { return data_; }
    // Reads a message's `n` bytes into the buffer.
    bool read(Conn &c, size_t n) { return (n <= cap_ || grow(n)) && read_full(c, data_, n); }

private:
    bool grow(size_t n) {
        void *p = std::realloc(data_, n);
        if (!p)
            return false;
        data_ = static_cast<unsigned char *>(p);
        cap_ = n;
        // A reply of megabytes: its pages faulted in 2 MiB at a time where
        // the system allows it, not 4 KiB.
        constexpr uintptr_t kHuge = uintptr_t(2) << 20;
        const uintptr_t from = (uintptr_t(data_) + kHuge - 1) & ~(kHuge - 1), to = (uintptr_t(data_) + n) & ~(kHuge - 1);
        if (to > from)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
        return true;
    }
    unsigned char *data_ = nullptr;
    size_t cap_ = 0;
};

void reader_loop(ConnPtr c) {
    RecvBuffer data;
    unsigned char raw[KX_WIRE_HEADER_SIZE];
    while (!c->closing.load()) {
        if (!read_full(*c, raw, sizeof raw))
            break;
        ipc_msg_header h = kx_header_decode(raw);
        if (h.magic != KX_WIRE_MAGIC || h.size > KX_WIRE_MAX_DATA) {
            // No way to find the next message: the connection is dropped, so
            // the peer sees it closed and the next send connects anew.
            shutdown(c->fd, SHUT_RDWR);
            break;
        }
        if (h.size && !data.read(*c, h.size))
            break;
        kx_sock_callback cb = c->callback.load();
        if (cb && !c->closing.load())
            cb(nullptr, &h, h.size ? data.data() : nullptr);
    }
}

// How long a connect or a write waits for the core service: it takes a
// connection and a message at once, but one that stopped taking them must
// not hold a request (a request waits for it with its end signals held
// back). Scaled like the tests' waits, at least 1 s.
constexpr double kWaitSeconds = 2.0;
timeval socket_wait() {
    double s = kWaitSeconds * nvr_time_scale();
    if (s < 1.0)
        s = 1.0;
    if (s > 60.0)
        s = 60.0;
    const long us = long(s * 1e6);
    return timeval{us / 1000000, us % 1000000};
}

// Connects and starts the reader. Caller holds lib().m.
int connect_locked(Lib &l) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (l.path.empty() || l.path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, l.path.c_str(), l.path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A Unix socket's connect waits as long as its writes may (a listener
    // whose backlog is full); a write that times out fails as a closed peer.
    const timeval wait = socket_wait();
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->wake = eventfd(0, EFD_CLOEXEC);
    if (c->wake < 0)
        return -1;
    c->callback.store(l.callback);
    c->reader = std::thread(reader_loop, c);
    c->reader_id = c->reader.get_id();
    l.conn = std::move(c);
    return 0;
}

// Takes the retired connections that this thread may join.
std::vector<ConnPtr> joinable_retired_locked(Lib &l) {
    std::vector<ConnPtr> out, keep;
    for (auto &c : l.retired)
        (c->reader_id == std::this_thread::get_id() ? keep : out).push_back(std::move(c));
    l.retired.swap(keep);
    return out;
}

void join_all(std::vector<ConnPtr> &list) {
    for (auto &c : list)
        if (c->reader.joinable())
            c->reader.join();
}

bool write_all(Conn &c, const unsigned char *head, const void *data, size_t size) {
    iovec iov[2] = {{const_cast<unsigned char *>(head), KX_WIRE_HEADER_SIZE}, {const_cast<void *>(data), size}};
    int cnt = size ? 2 : 1;
    size_t left = KX_WIRE_HEADER_SIZE + size;
    iovec *v = iov;
    while (left) {
        msghdr msg{};
        msg.msg_iov = v;
        msg.msg_iovlen = size_t(cnt);
        ssize_t k = sendmsg(c.fd, &msg, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        left -= size_t(k);
        size_t done = size_t(k);
        while (cnt && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --cnt;
        }
        if (cnt) {
            v->iov_base = static_cast<char *>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
    return true;
}

} // namespace

int kx_sock_init(kx_sock_callback callback, int, int, const char *path) {
    if (!path)
        return -1;
    Lib &l = lib();
    std::vector<ConnPtr> done;
    int rc = 0;
    {
        std::lock_guard lock(l.m);
        l.callback = callback;
        l.path = nvr_path(path);
        l.open = true;
        done = joinable_retired_locked(l);
        if (l.conn && !l.conn->closing.load())
            l.conn->callback.store(callback);
        else
            rc = connect_locked(l);
    }
    join_all(done);
    return rc;
}

int kx_sock_send_msg(int, int code, const void *data, int size, uint64_t) {
    if (size < 0 || (size > 0 && !data))
        return -1;
    Lib &l = lib();
    ConnPtr c;
    ipc_msg_header h{KX_WIRE_MAGIC, uint32_t(getpid()), 0, code, 0, uint32_t(size)};
    {
        std::lock_guard lock(l.m);
        if (!l.open || !l.callback)
            return -1;
        if (!l.conn && connect_locked(l) != 0)
            return -1;
        c = l.conn;
        h.sequence = ++l.sequence;
    }
    unsigned char head[KX_WIRE_HEADER_SIZE];
    kx_header_encode(h, head);
    bool ok;
    {
        std::lock_guard wl(c->write_mutex);
        ok = !c->closing.load() && write_all(*c, head, data, size_t(size));
    }
    if (!ok) {
        // The peer is gone: the next send connects anew.
        std::lock_guard lock(l.m);
        if (l.conn == c) {
            c->stop();
            l.retired.push_back(std::move(l.conn));
        }
        return -1;
    }
    return 0;
}

int kx_sock_uninit() {
    Lib &l = lib();
    std::vector<ConnPtr> done;
    {
        std::lock_guard lock(l.m);
        l.open = false;
        l.callback = nullptr;
        if (l.conn) {
            // Wait for a send in progress, so that every accepted message
            // is on the socket before it closes.
            std::lock_guard wl(l.conn->write_mutex);
            l.conn->stop();
            l.retired.push_back(std::move(l.conn));
        }
        done = joinable_retired_locked(l);
    }
    join_all(done);
    return 0;
}

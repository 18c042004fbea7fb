/*
 * Connects a TCP socket to the loopback address, writes a request head, then sends a filler body
 * while watching for a reply, gathering reply bytes in one buffer that status() reads. Call open
 * before send_body or read_until; close sets fd_ to -1, so later reads fail at once.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawHttp::open(int port, const std::string &head) {
    close();
    fd_ = connect_loopback(port);
    if (fd_ < 0)
        return false;
    // send may write only part of head, so this loops; an EINTR retry adds nothing to at.
    for (size_t at = 0; at < head.size();) {
        ssize_t n = send(fd_, head.data() + at, head.size() - at, MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            return false;
        at += n > 0 ? size_t(n) : 0;
    }
    return true;
}

bool RawHttp::read_some(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, wait_ms) <= 0)
        return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
        return false;
    in_.append(buf, size_t(n));
    return true;
}

void RawHttp::send_body(size_t length, char fill, int wait_ms, size_t *sent_before) {
    const std::string piece(65536, fill);
    size_t sent = 0;
    *sent_before = 0;
    // Stops once any reply byte is buffered, so sent counts only bytes sent before the reply.
    while (fd_ >= 0 && in_.empty() && sent < length) {
        pollfd p{fd_, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            break;
        // Input or hangup is handled before writing; a hangup with no data ends sending.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!read_some(0))
                break; // closed without a reply
            continue;
        }
        // At most 65536 bytes per pass, so 3 MiB takes at least 48 sends; EAGAIN adds nothing.
        ssize_t n = send(fd_, piece.data(), std::min(piece.size(), length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        sent += n > 0 ? size_t(n) : 0;
    }
    *sent_before = sent;
}

void RawHttp::read_until(size_t bytes, int wait_ms) {
    while (in_.size() < bytes && read_some(wait_ms)) {
    }
}

int RawHttp::status() const {
    // Needs "HTTP/1.1 " and three digits, 12 bytes; "HTTP/1.1 200 OK" gives 200.
    if (in_.compare(0, 9, "HTTP/1.1 ") != 0 || in_.size() < 12)
        return 0;
    return atoi(in_.c_str() + 9);
}

void RawHttp::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

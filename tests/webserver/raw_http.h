// A plain HTTP/1.1 client on a loopback port, for what curl does not show:
// how much of a body was sent when the reply came, the first bytes of a reply
// that is still being written, a client that stops reading or goes away.
#pragma once
#include <cstddef>
#include <string>

// A socket connected to 127.0.0.1:port, or -1.
int connect_loopback(int port);

class RawHttp {
public:
    ~RawHttp() { close(); }
    // Connects and sends `head` (request line and header lines, ending in an
    // empty line). false when either fails.
    bool open(int port, const std::string &head);
    // Sends `length` bytes of `fill` as the body while reading what comes
    // back: returns once the peer has answered (the body's rest unsent) or
    // the whole body is sent; `wait_ms` bounds each wait for the peer. The
    // bytes sent before the first byte of the reply came in *sent_before.
    void send_body(size_t length, char fill, int wait_ms, size_t *sent_before);
    // Reads until at least `bytes` have come in all (headers included), the
    // peer closes or `wait_ms` passes without a byte. What came: received().
    void read_until(size_t bytes, int wait_ms);
    const std::string &received() const { return in_; }
    // The status code of the reply's first line, 0 before it has come.
    int status() const;
    void close();

private:
    int fd_ = -1;
    std::string in_;
    bool read_some(int wait_ms);
};

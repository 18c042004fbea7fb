#include "cgi_body.h"

#include "cgi_env.h"
#include "cgi_reply.h"
#include "nvr_path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// What the body has cost in waiting: only the time spent waiting for its
// bytes counts, so a request that is slow to read what has come (a busy
// machine, a sanitizer build) is never charged for its own time.
struct BodyClock {
    double waited_ms = 0;
    double most_ms = 0; // 0: no bound but the pace's
    unsigned long long received = 0;
    long long length = -1; // announced, -1 unknown
    bool started = false, expired = false;
    bool cut = false; // the input ended before `length` bytes were received
};
BodyClock g_body;

// A body on a descriptor is read here, straight from it, rather than
// through cgiIn's stdio buffer: what this buffer holds is known, so a byte
// that has arrived is never waited for, and stdio's own buffer stays empty.
// A stream without a descriptor (a body in memory: the fuzzers', some
// tests') is read through stdio and never waits.
// All zero at the start (no initializer runs, no page is touched before the
// first read), the counts first: a short body touches only the pages its
// bytes take, the counts' page among them.
struct BodyBuffer {
    size_t pos, end;
    bool eof;       // the descriptor gave its end or an error
    bool bounded;   // the body's length is known
    long long left; // what the descriptor still holds of a bounded body
    unsigned char bytes[64 * 1024];
};
BodyBuffer g_in;

size_t held() { return g_in.end - g_in.pos; }

// Milliseconds left of the body's time, <= 0 once it is up.
double left_ms() {
    double allowed =
        (CGI_BODY_FIRST_SECONDS + double(g_body.received) / CGI_BODY_BYTES_PER_SECOND) * 1000.0 * nvr_time_scale();
    if (g_body.most_ms > 0)
        allowed = std::min(allowed, g_body.most_ms);
    return allowed - g_body.waited_ms;
}

// True when a byte (or the body's end) can be taken at once; false once the
// body's time is up, answered then.
bool wait_for_input(int fd) {
    if (g_body.expired)
        return false;
    for (;;) {
        // Once the time is up, only what has come already is taken.
        const double left = left_ms();
        pollfd p{fd, POLLIN, 0};
        const auto from = Clock::now();
        const int r = poll(&p, 1, left > 0 ? int(std::min(std::ceil(left), 1e9)) : 0);
        g_body.waited_ms += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        if (r > 0 || (r < 0 && errno != EINTR))
            return true; // the read that follows gives the bytes, the end or the error
        if (r == 0 && left <= 0)
            break;
    }
    g_body.expired = true;
    cgi_status_reply("408 Request Timeout", "request body too slow");
    return false;
}

// Makes at least one byte held, unless the body has ended or its time is
// up: false then.
bool fill(int fd) {
    while (!held()) {
        if (g_in.eof || !wait_for_input(fd))
            return false;
        // Never past the announced length: what follows the body is not its own.
        size_t want = sizeof g_in.bytes;
        if (g_in.bounded)
            want = size_t(std::min<long long>(g_in.left, (long long)want));
        if (want == 0) {
            g_in.eof = true;
            break;
        }
        const ssize_t r = read(fd, g_in.bytes, want);
        if (r > 0) {
            g_in.pos = 0;
            g_in.end = size_t(r);
            if (g_in.bounded)
                g_in.left -= r;
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            g_in.eof = true;
            g_body.cut = g_in.bounded && g_in.left > 0;
        }
    }
    return true;
}

// The descriptor of a body read here, -1 for one read through stdio.
int body_fd() {
    if (!cgiIn)
        return -1;
    if (!g_body.started)
        cgi_body_begin(-1);
    return fileno(cgiIn);
}

// A body read through stdio ended where its length was not reached.
void note_stream_end() {
    if (g_body.length >= 0 && g_body.received < (unsigned long long)g_body.length)
        g_body.cut = true;
}
} // namespace

void cgi_body_begin(long long length) {
    g_body = BodyClock{};
    g_body.started = true;
    g_body.length = length < 0 ? -1 : length;
    g_in.pos = g_in.end = 0;
    g_in.eof = false;
    g_in.bounded = length >= 0;
    g_in.left = length < 0 ? 0 : length;
}

void cgi_body_within(double seconds) { g_body.most_ms = seconds * 1000.0 * nvr_time_scale(); }

int cgi_body_getc() {
    if (!cgiIn)
        return EOF;
    const int fd = body_fd();
    int c = EOF;
    if (fd < 0)
        c = getc(cgiIn);
    else if (fill(fd))
        c = g_in.bytes[g_in.pos++];
    if (c != EOF)
        ++g_body.received;
    else if (fd < 0)
        note_stream_end();
    return c;
}

size_t cgi_body_read(void *out, size_t n) {
    if (n == 0 || !cgiIn)
        return 0;
    const int fd = body_fd();
    size_t got = 0;
    if (fd < 0) {
        got = fread(out, 1, n, cgiIn);
        if (got == 0)
            note_stream_end();
    } else if (fill(fd)) {
        // What has arrived, without waiting for the rest.
        got = std::min(n, held());
        memcpy(out, g_in.bytes + g_in.pos, got);
        g_in.pos += got;
    }
    g_body.received += got;
    return got;
}

bool cgi_body_timed_out() { return g_body.expired; }

bool cgi_body_cut() { return g_body.cut; }

bool cgi_body_whole() {
    // Only what the length still holds is asked for: a read past it would
    // wait on an input the web server may keep open.
    char scratch[4096];
    while (cgiIn && g_body.started && g_body.length >= 0 && !g_body.expired && !g_body.cut &&
           g_body.received < (unsigned long long)g_body.length) {
        const unsigned long long left = (unsigned long long)g_body.length - g_body.received;
        if (cgi_body_read(scratch, size_t(std::min<unsigned long long>(left, sizeof scratch))) == 0)
            break;
    }
    return !g_body.expired && !g_body.cut;
}

long long cgi_body_announced() {
    const char *cl = getenv("CONTENT_LENGTH");
    if (!cl || !*cl || !isdigit((unsigned char)*cl))
        return -1;
    errno = 0;
    char *end = nullptr;
    const unsigned long long n = strtoull(cl, &end, 10);
    if (*end)
        return -1;
    return errno == ERANGE || n > (unsigned long long)LLONG_MAX ? LLONG_MAX : (long long)n;
}

void cgi_body_drain(double most_seconds) {
    if (!cgiIn || fileno(cgiIn) < 0)
        return;
    if (!g_body.started) {
        const long long announced = cgi_body_announced();
        if (announced <= 0 || announced == LLONG_MAX)
            return;
        cgi_body_begin(announced);
    }
    if (most_seconds > 0)
        cgi_body_within(most_seconds);
    if (!g_in.bounded || g_in.eof || g_body.expired)
        return;
    const int fd = fileno(cgiIn);
    while (g_in.left > 0) {
        const double left = left_ms();
        if (left <= 0)
            return;
        pollfd p{fd, POLLIN, 0};
        const auto from = Clock::now();
        const int r = poll(&p, 1, int(std::min(std::ceil(left), 1e9)));
        g_body.waited_ms += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        const ssize_t n = read(fd, g_in.bytes, size_t(std::min<long long>(g_in.left, sizeof g_in.bytes)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        g_in.left -= n;
        g_body.received += (unsigned long long)n;
    }
    g_in.pos = g_in.end = 0;
}

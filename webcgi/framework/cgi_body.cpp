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
#include <poll.h>

namespace {
using Clock = std::chrono::steady_clock;

// What the body has cost in waiting: only the time spent waiting for its
// bytes counts, so a request that is slow to read what has come (a busy
// machine, a sanitizer build) is never charged for its own time.
struct BodyClock {
    double waited_ms = 0;
    unsigned long long received = 0;
    bool started = false, expired = false;
};
BodyClock g_body;

// The bytes cgiIn already holds in its buffer (glibc's FILE): they are
// taken without a wait, and without a system call.
size_t held(FILE *f) { return f->_IO_read_ptr < f->_IO_read_end ? size_t(f->_IO_read_end - f->_IO_read_ptr) : 0; }

// Milliseconds left of the body's time, <= 0 once it is up.
double left_ms() {
    const double allowed =
        (CGI_BODY_FIRST_SECONDS + double(g_body.received) / CGI_BODY_BYTES_PER_SECOND) * 1000.0 * nvr_time_scale();
    return allowed - g_body.waited_ms;
}

// True when cgiIn can give a byte (or its end) at once; false once the
// body's time is up, answered then.
bool wait_for_input() {
    if (g_body.expired)
        return false;
    if (!g_body.started)
        cgi_body_begin();
    const int fd = fileno(cgiIn);
    // A stream in memory (the fuzzers' and some tests') never waits.
    if (fd < 0 || held(cgiIn))
        return true;
    for (;;) {
        // Once the time is up, only what has come already is taken.
        const double left = left_ms();
        pollfd p{fd, POLLIN, 0};
        const auto from = Clock::now();
        const int r = poll(&p, 1, left > 0 ? int(std::min(std::ceil(left), 1e9)) : 0);
        g_body.waited_ms += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        if (r > 0 || (r < 0 && errno != EINTR))
            return true; // the read that follows gives the byte, the end or the error
        if (r == 0 && left <= 0)
            break;
    }
    g_body.expired = true;
    cgi_status_reply("408 Request Timeout", "request body too slow");
    return false;
}
} // namespace

void cgi_body_begin() { g_body = {0, 0, true, false}; }

int cgi_body_getc() {
    if (!cgiIn || !wait_for_input())
        return EOF;
    const int c = getc(cgiIn);
    if (c != EOF)
        ++g_body.received;
    return c;
}

size_t cgi_body_read(void *out, size_t n) {
    if (n == 0 || !cgiIn || !wait_for_input())
        return 0;
    // One byte may wait for the input; the rest is only what the buffer
    // holds by then, so a partial body is returned rather than waited on.
    auto *p = static_cast<unsigned char *>(out);
    size_t got = fread(p, 1, 1, cgiIn);
    if (got == 1 && n > 1) {
        if (fileno(cgiIn) < 0) {
            got += fread(p + 1, 1, n - 1, cgiIn);
        } else if (const size_t ready = held(cgiIn)) {
            got += fread(p + 1, 1, std::min(ready, n - 1), cgiIn);
        }
    }
    g_body.received += got;
    return got;
}

bool cgi_body_timed_out() { return g_body.expired; }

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

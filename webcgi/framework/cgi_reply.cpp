/*
 * Writes the CGI reply to stdout behind a process-wide latch. The first thread to write opens the
 * reply, only that thread may write more, and a completed text or JSON reply closes it so later
 * writers are refused. The writeback path adds a content-type header and keeps only valid UTF-8.
 * The common callbacks format a status, send it and raise g_callback_done.
 */
#include "cgi_reply.h"
#include "utf8_text.h"

#include <json-c/json.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <pthread.h>
#include <unistd.h>

constinit cgi_callback_flag g_callback_done{0};

namespace {
// Free: nothing written yet. Open: one thread is writing. Done: a reply was completed, and every
// later begin fails.
enum class Latch { Free, Open, Done };
std::mutex g_latch_mutex;
Latch g_latch = Latch::Free;
pthread_t g_owner{}; // the thread that opened the reply, once it is Open

const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

// Returns true again for the owning thread while Open, so several writes by that thread make one
// reply; other threads and any call after Done get false.
bool cgi_reply_begin() {
    std::lock_guard lock(g_latch_mutex);
    if (g_latch == Latch::Free) {
        g_latch = Latch::Open;
        g_owner = pthread_self();
        return true;
    }
    return g_latch == Latch::Open && pthread_equal(g_owner, pthread_self());
}

// Only the owning thread can close the reply; calls from other threads change nothing.
void cgi_reply_end() {
    std::lock_guard lock(g_latch_mutex);
    if (g_latch == Latch::Open && pthread_equal(g_owner, pthread_self()))
        g_latch = Latch::Done;
}

bool cgi_reply_written() {
    std::lock_guard lock(g_latch_mutex);
    return g_latch != Latch::Free;
}

void cgi_reply_reset_for_test() {
    std::lock_guard lock(g_latch_mutex);
    g_latch = Latch::Free;
}

int cgi_reply_write(const void *data, size_t n) {
    if (!cgi_reply_begin())
        return -1;
    // Zero bytes counts as written without calling fwrite.
    size_t w = n ? fwrite(data, 1, n, stdout) : 0;
    return w == n && !ferror(stdout) ? 0 : -1;
}

int cgi_reply_copy(int fd) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignoring SIGPIPE makes a closed client show up as a write error instead of ending the
    // process. The old handler is restored only when the swap succeeded.
    const bool ignored = sigaction(SIGPIPE, &ignore, &old) == 0;
    int rc = 0;
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        // Interrupted reads are retried; a read error gives -1 and end of file gives 0.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            rc = got < 0 ? -1 : 0;
            break;
        }
        if (cgi_reply_write(buf, size_t(got)) != 0) {
            rc = -1;
            break;
        }
    }
    if (fflush(stdout) != 0)
        rc = -1;
    if (ignored)
        sigaction(SIGPIPE, &old, nullptr);
    return rc;
}

int cgi_writeback_webserver(int kind, const char *text) {
    if (!text)
        return -1;
    if (!cgi_reply_begin())
        return -1;
    if (kind == CGI_REPLY_TEXT)
        fputs(CGI_HEADER_TEXT, stdout);
    else if (kind == CGI_REPLY_JSON)
        fputs(CGI_HEADER_JSON, stdout);
    // Texts from the core service, a camera or a field cut short may carry
    // bytes that are not UTF-8; a strict reader would refuse the whole reply.
    std::string_view t(text);
    if (utf8_valid_len(t) == t.size()) {
        fputs(text, stdout);
    } else {
        std::string valid;
        utf8_append_valid(valid, t);
        fputs(valid.c_str(), stdout);
    }
    fflush(stdout);
    // Closing the latch makes this the one complete reply.
    cgi_reply_end();
    return 0;
}

int cgi_error_to_webserver(int kind) {
    if (kind == CGI_REPLY_TEXT)
        cgi_writeback_webserver(kind, CGI_ERROR_TEXT);
    else if (kind == CGI_REPLY_JSON)
        cgi_writeback_webserver(kind, CGI_ERROR_JSON);
    return 0;
}

int on_cgi_common_json_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int status;
    // memcpy reads the first int without needing data to be aligned.
    memcpy(&status, data, sizeof status);
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "status", json_object_new_int(status));
    cgi_writeback_webserver(CGI_REPLY_JSON, json_object_to_json_string(obj));
    json_object_put(obj);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_cgi_common_text_cb(int, int status, const char *data_text) {
    char text[256];
    // A status of -3 gives "CGI ERROR status:[-3]". The data part is added only when that prefix
    // fit, and it may be cut at 255 bytes.
    int n = snprintf(text, sizeof text, status < 0 ? "CGI ERROR status:[%d]" : "CGI OK status:[%d]", status);
    if (data_text && n >= 0 && size_t(n) < sizeof text)
        snprintf(text + n, sizeof text - size_t(n), ", data:[%s]", data_text);
    cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int cgiHeaderCookieSetString(const char *name, const char *value, int seconds_to_live, const char *path,
                             const char *domain) {
    if (!cgi_reply_begin())
        return 0;
    // The expiry is now plus seconds_to_live, formatted in GMT with fixed day and month names, so
    // the locale cannot change it.
    time_t when = time(nullptr) + seconds_to_live;
    struct tm gt {};
    gmtime_r(&when, &gt);
    int n = fprintf(stdout, "Set-Cookie: %s=%s; domain=%s; expires=%s, %02d-%s-%04d %02d:%02d:%02d GMT; path=%s\r\n",
                    name ? name : "", value ? value : "", domain ? domain : "", days[gt.tm_wday], gt.tm_mday,
                    months[gt.tm_mon], gt.tm_year + 1900, gt.tm_hour, gt.tm_min, gt.tm_sec, path ? path : "");
    // The count printed, or 0 when printing failed or another thread holds the reply.
    return n < 0 ? 0 : n;
}

int cgiHeaderLocation(const char *url) {
    if (!cgi_reply_begin())
        return 0;
    // The blank line ends the headers, but the latch stays Open, so the same thread can still
    // write.
    int n = fprintf(stdout, "Location: %s\r\n\r\n", url ? url : "");
    fflush(stdout);
    return n < 0 ? 0 : n;
}

int cgi_status_reply(const char *status, const char *text) {
    if (!cgi_reply_begin())
        return -1;
    fprintf(stdout, "Status: %s\r\n" CGI_HEADER_TEXT "%s\n", status, text);
    fflush(stdout);
    cgi_reply_end();
    return 0;
}

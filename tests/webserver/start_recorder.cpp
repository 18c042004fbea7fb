// A stand-in CGI program that records each start: it appends its
// PATH_INFO and a newline to "/var/run/webcgi/starts" of $NVR_ROOT, reads
// its whole body, and answers "200 OK" with "started". The tests of the web
// server's own limits serve it in webcgi's place, so that a request refused
// before any program starts leaves no line. Its query may ask it to hold
// its program ("hold=<ms>" before it answers) or to answer long
// ("bytes=<n>" of text after "started").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {
// The number after "<name>=" in the query, 0 when there is none.
long query_number(std::string_view query, std::string_view name) {
    for (size_t at = 0; at <= query.size();) {
        size_t end = query.find('&', at);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return atol(std::string(pair.substr(name.size() + 1)).c_str());
        at = end + 1;
    }
    return 0;
}
} // namespace

int main() {
    const char *root = getenv("NVR_ROOT"), *path = getenv("PATH_INFO"), *query = getenv("QUERY_STRING");
    if (!root)
        return 1;
    const std::string file = std::string(root) + "/var/run/webcgi/starts", line = std::string(path ? path : "") + "\n";
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return 1;
    close(fd);
    // The gateway passes the reply on only once it has passed the body.
    char buf[65536];
    while (read(0, buf, sizeof buf) > 0) {
    }
    const std::string_view q = query ? query : "";
    if (const long ms = query_number(q, "hold"); ms > 0) {
        const timespec t{ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&t, nullptr);
    }
    fputs("Status: 200 OK\r\nContent-Type: text/plain\r\n\r\nstarted\n", stdout);
    memset(buf, 'x', sizeof buf);
    for (long left = query_number(q, "bytes"); left > 0; left -= long(sizeof buf))
        if (fwrite(buf, 1, size_t(std::min<long>(left, long(sizeof buf))), stdout) == 0)
            return 1; // the reader went away
    return 0;
}

// A stand-in CGI program that records each start: it appends its
// PATH_INFO and a newline to "/var/run/webcgi/starts" of $NVR_ROOT and
// answers "200 OK" with "started". The tests of the web server's own limits
// serve it in webcgi's place, so that a request refused before any program
// starts leaves no line.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main() {
    const char *root = getenv("NVR_ROOT"), *path = getenv("PATH_INFO");
    if (!root)
        return 1;
    const std::string file = std::string(root) + "/var/run/webcgi/starts", line = std::string(path ? path : "") + "\n";
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return 1;
    close(fd);
    fputs("Status: 200 OK\r\nContent-Type: text/plain\r\n\r\nstarted\n", stdout);
    return 0;
}

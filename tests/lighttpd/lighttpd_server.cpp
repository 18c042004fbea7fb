/*
 * Runs a real lighttpd for tests on a free loopback port. Its configuration is a template filled
 * in with the root, the port and the CGI environment, and the CGI programs are linked into the
 * server's cgi-bin folder. start tries up to five ports and gives each attempt up to 30 s to
 * accept a connection or exit. stop ends the server and its process group, then prints what they
 * wrote to the shared output file. A pid_ of -1 or less means there is nothing to stop.
 */
#include "lighttpd_server.h"

#include "raw_http.h"
#include "spawn_tied.h"

#include "fsutil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The probe socket is closed at once; only whether the connect succeeded matters.
bool can_connect(int port) {
    const int fd = connect_loopback(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// Quotes a string for the configuration, with a backslash before each quote or backslash: a"b
// becomes "a\"b".
std::string quoted(const std::string &s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}
} // namespace

// Binding port 0 lets the kernel pick a free port, which is read back before the socket is closed;
// any failure gives 0. The port is free only at that moment, which is why start retries.
int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

const char *lighttpd_template() { return NVR_LIGHTTPD_TEMPLATE; }

// Any '@' that does not begin one of the three words fails the fill, so the template cannot hold a
// literal '@'. On failure `out` may hold a partial text.
bool lighttpd_config(const std::string &root, int port, const std::string &cgi_env, std::string &out,
                     std::string &upload_dir, const std::string &template_path) {
    std::string text;
    if (!nvr_read_file(template_path, text))
        return false;
    const std::pair<std::string, std::string> words[] = {
        {"@ROOT@", root}, {"@PORT@", std::to_string(port)}, {"@CGI_ENV@", cgi_env}};
    out.clear();
    for (size_t at = 0; at < text.size();) {
        size_t word = text.find('@', at);
        // Copies everything up to the next '@', or the rest of the text when there is none.
        out.append(text, at, word == std::string::npos ? std::string::npos : word - at);
        if (word == std::string::npos)
            break;
        bool known = false;
        for (const auto &[w, value] : words)
            if (text.compare(word, w.size(), w) == 0) {
                out += value;
                at = word + w.size();
                known = true;
                break;
            }
        if (!known)
            return false;
    }
    // The upload folder is read from a server.upload-dirs line that must start a line. It is
    // accepted only with no quote in it and only inside the root: for root /r it must begin with
    // /r/.
    const std::string key = "\nserver.upload-dirs = (\"";
    size_t at = out.find(key);
    size_t end = at == std::string::npos ? at : out.find("\")", at + key.size());
    if (end == std::string::npos)
        return false;
    upload_dir = out.substr(at + key.size(), end - at - key.size());
    return upload_dir.find('"') == std::string::npos && upload_dir.compare(0, root.size() + 1, root + "/") == 0;
}

bool LighttpdServer::start(const std::string &root, const std::string &cgi_program, std::string *error,
                           const std::map<std::string, std::string> &env, const std::string &name) {
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (access(LIGHTTPD_PROGRAM, X_OK) != 0)
        return fail(LIGHTTPD_PROGRAM " is missing: install the lighttpd package");
    std::string www = root + "/www", bin = www + "/cgi-bin", logs = root + "/var/log";
    if (nvr_mkdirs(bin) != 0 || nvr_mkdirs(logs) != 0 || nvr_mkdirs(root + "/etc") != 0)
        return fail("cannot create the server folders in " + root);
    // The named program joins the extra ones and replaces an extra of the same name.
    auto programs = extra_;
    programs[name] = cgi_program;
    for (auto &[n, p] : programs) {
        std::string link = bin + "/" + n;
        // A link left by an earlier run would make symlink fail, so it is removed first.
        unlink(link.c_str());
        if (symlink(p.c_str(), link.c_str()) != 0)
            return fail("cannot link " + p);
    }
    // The files the configuration names beside it, as the demo installs them.
    std::string conf_dir = template_;
    conf_dir.erase(conf_dir.rfind('/'));
    for (const char *file : {"lighttpd-limits.lua", "lighttpd-error-413.html"}) {
        std::string text;
        if (!nvr_read_file(conf_dir + "/" + file, text) ||
            nvr_write_file_atomic(root + "/etc/" + file, text) != 0)
            return fail("cannot copy " + conf_dir + "/" + file + " into " + root + "/etc");
    }
    // The value of lighttpd's setenv list: NVR_ROOT first, then each given variable, all quoted.
    std::string setenv = "\"NVR_ROOT\" => " + quoted(root);
    for (auto &[k, v] : env)
        setenv += ", " + quoted(k) + " => " + quoted(v);
    // A sanitized webcgi gets the options of every program a test starts
    // (its leak check off: a request's memory ends with its process).
    if (const char *child = ::getenv("NVR_CHILD_ASAN_OPTIONS"); child && !env.count("ASAN_OPTIONS"))
        setenv += ", \"ASAN_OPTIONS\" => " + quoted(child);

    // Each attempt takes a fresh port, because another process may take a free port before
    // lighttpd binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = free_loopback_port();
        if (!port)
            return fail("no free loopback port");
        std::string conf;
        if (!lighttpd_config(root, port, setenv, conf, upload_dir_, template_))
            return fail("cannot fill in " + template_);
        // Only the server's user enters its temporary folder.
        if (nvr_mkdirs(upload_dir_, 0700) != 0 || chmod(upload_dir_.c_str(), 0700) != 0)
            return fail("cannot create " + upload_dir_);
        std::string conf_path = root + "/etc/lighttpd.conf";
        if (nvr_write_file_atomic(conf_path, conf) != 0)
            return fail("cannot write " + conf_path);
        // -D keeps lighttpd in the foreground, so the spawned pid is the server itself.
        const char *argv[] = {LIGHTTPD_PROGRAM, "-D", "-f", conf_path.c_str(), nullptr};
        const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/bin", nullptr};
        // It dies with the test program and never holds the test's output
        // (its log is a file); its programs run in its process group, ended
        // with it.
        if (!on_main_thread())
            return fail("lighttpd started from a thread other than the main one ends with that thread");
        output_ = logs + "/" LIGHTTPD_OUTPUT;
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // stdout and stderr share one descriptor opened with O_APPEND, so their writes follow one
        // another in the file.
        const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        // rc keeps the errno of a failed open, for the message below.
        int rc = null < 0 || out < 0 ? errno : 0;
        const pid_t pid = rc ? -1
                             : spawn_tied(LIGHTTPD_PROGRAM, const_cast<char **>(argv), const_cast<char **>(envp),
                                          {{null, 0}, {out, 1}, {out, 2}}, false, &rc);
        // The parent's copies are closed whether or not the spawn succeeded.
        for (int fd : {null, out})
            if (fd >= 0)
                close(fd);
        if (pid < 0)
            return fail("cannot start " LIGHTTPD_PROGRAM ": " + std::string(strerror(rc)));
        pid_ = pid;
        port_ = port;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            siginfo_t info{};
            // WNOWAIT leaves an exited server as a zombie, so its pid cannot be reused before
            // reap_group collects it and its group.
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                reap_group(pid);
                pid_ = -1;
                break; // the port was taken meanwhile, or a bad configuration
            }
            if (can_connect(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // On time-out the server is ended before the next attempt. After an early exit pid_ is
        // already -1 and this returns at once.
        stop();
    }
    // After five failed attempts the server's error log goes into the message.
    std::string log;
    nvr_read_file(logs + "/lighttpd-error.log", log);
    return fail("lighttpd did not come up: " + log);
}

void LighttpdServer::stop() {
    if (pid_ <= 0)
        return;
    // SIGTERM first, then up to 300 checks 10 ms apart, about 3 s.
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL); // when it did not end in time; an ended one is a zombie still
    reap_group(pid_);    // and the programs it left
    pid_ = -1;
    // What the server and its programs wrote on their standard error, shown
    // with the test's output.
    std::string text;
    // Printed only when the file could be read and holds something.
    if (nvr_read_file(output_, text) && !text.empty())
        fprintf(stderr, "lighttpd and its programs wrote:\n%s", text.c_str());
}

std::string LighttpdServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

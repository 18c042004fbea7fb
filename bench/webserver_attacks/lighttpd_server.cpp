/*
 * Starts lighttpd in a given root for the webserver benchmarks, and stops it again. start creates
 * the folders, links the CGI program as www/cgi-bin/webcgi and copies the Lua script and the 413
 * page into <root>/etc. It then fills the configuration template with the root, a port and the CGI
 * environment, spawns lighttpd in the foreground and waits until the port accepts connections. It
 * tries up to five ports. pid_ and port_ hold the running server. stop ends it, reaps its process
 * group and sets pid_ to -1, so a second stop returns at once.
 */
#include "lighttpd_server.h"

#include "raw_http.h"
#include "spawn_tied.h"
#include "web_server.h"

#include "fsutil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// WNOHANG makes the check return at once. WNOWAIT leaves the child waitable, so reap_group can
// still collect it. si_pid stays 0 while the child runs, hence the comparison.
bool exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Escapes quotes and backslashes for a lighttpd string literal: a"b becomes "a\"b".
std::string quoted(const std::string &s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// The template with ROOT, PORT and CGI_ENV filled in; false when it holds
// another word between at signs.
bool fill_in(const std::string &text, const std::string &root, int port, const std::string &cgi_env,
             std::string &out) {
    // Any at sign that does not start one of these three words fails the fill, a lone "@"
    // included.
    const std::pair<std::string, std::string> words[] = {
        {"@ROOT@", root}, {"@PORT@", std::to_string(port)}, {"@CGI_ENV@", cgi_env}};
    out.clear();
    for (size_t at = 0; at < text.size();) {
        const size_t word = text.find('@', at);
        // Copies the text up to the next at sign, or to the end when there is none.
        out.append(text, at, word == std::string::npos ? std::string::npos : word - at);
        if (word == std::string::npos)
            return true;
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
    return true;
}
} // namespace

bool LighttpdServer::start(const std::string &root, const std::string &cgi_program, std::string *error,
                           const std::map<std::string, std::string> &env) {
    // Calls stop first, so a server that was half started is ended before false is returned. error
    // may be null.
    auto fail = [&](const std::string &why) {
        stop();
        if (error)
            *error = why;
        return false;
    };
    if (access(LIGHTTPD_PROGRAM, X_OK) != 0)
        return fail(LIGHTTPD_PROGRAM " is missing: install the lighttpd and lighttpd-modules-lua packages");
    const std::string bin = root + "/www/cgi-bin", logs = root + "/var/log", etc = root + "/etc";
    if (nvr_mkdirs(bin) != 0 || nvr_mkdirs(logs) != 0 || nvr_mkdirs(etc) != 0)
        return fail("cannot create the server folders in " + root);
    const std::string link = bin + "/webcgi";
    // The old link is removed first, so a rerun does not fail with EEXIST. A failed unlink is
    // ignored.
    unlink(link.c_str());
    if (symlink(cgi_program.c_str(), link.c_str()) != 0)
        return fail("cannot link " + cgi_program);
    // The script and the error page go beside the configuration, into the
    // root's "/etc", as the demo installed them.
    const std::string dir = LIGHTTPD_CONFIG_DIR;
    for (const char *file : {"lighttpd-limits.lua", "lighttpd-error-413.html"}) {
        std::string text;
        if (!nvr_read_file(dir + "/" + file, text) || nvr_write_file_atomic(etc + "/" + file, text) != 0)
            return fail("cannot copy " + dir + "/" + file + " into " + etc);
    }
    std::string text;
    if (!nvr_read_file(dir + "/lighttpd.conf.in", text))
        return fail("cannot read " + dir + "/lighttpd.conf.in");
    // NVR_ROOT comes first, then each extra pair in the map's key order. The result replaces
    // @CGI_ENV@.
    std::string setenv = "\"NVR_ROOT\" => " + quoted(root);
    for (auto &[k, v] : env)
        setenv += ", " + quoted(k) + " => " + quoted(v);
    // Its temporary folder (server.upload-dirs), entered by its user only.
    const std::string uploads = root + "/var/cache/lighttpd/uploads";
    // chmod sets 0700 whatever mode the folder had before.
    if (nvr_mkdirs(uploads, 0700) != 0 || chmod(uploads.c_str(), 0700) != 0)
        return fail("cannot create " + uploads);
    if (!on_main_thread())
        return fail("lighttpd started from a thread other than the main one ends with that thread");
    const std::string output = logs + "/lighttpd-output.log";

    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port is only free when checked, and another process may bind it before lighttpd
        // does. That case shows up as an early exit and leads to the next attempt.
        const int port = free_loopback_port();
        if (!port)
            return fail("no free loopback port");
        std::string conf;
        if (!fill_in(text, root, port, setenv, conf))
            return fail("cannot fill in " + dir + "/lighttpd.conf.in");
        const std::string conf_path = etc + "/lighttpd.conf";
        if (nvr_write_file_atomic(conf_path, conf) != 0)
            return fail("cannot write " + conf_path);
        const char *argv[] = {LIGHTTPD_PROGRAM, "-D", "-f", conf_path.c_str(), nullptr};
        const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/bin", nullptr};
        // It dies with this program; its programs run in its process group,
        // ended with it.
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // O_TRUNC on every attempt means the output log holds only the last attempt.
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        // rc carries errno from a failed open, or the error spawn_tied reports, into the strerror
        // message below.
        int rc = null < 0 || out < 0 ? errno : 0;
        const pid_t pid = rc ? -1
                             : spawn_tied(LIGHTTPD_PROGRAM, const_cast<char **>(argv), const_cast<char **>(envp),
                                          {{null, 0}, {out, 1}, {out, 2}}, false, &rc);
        for (int fd : {null, out})
            if (fd >= 0)
                close(fd);
        if (pid < 0)
            return fail("cannot start " LIGHTTPD_PROGRAM ": " + std::string(strerror(rc)));
        // Set before waiting, so the stop at the end of a failed attempt, or a later fail, ends
        // this process.
        pid_ = pid;
        port_ = port;
        // Polls every 10 ms for up to 30 s until a loopback connection succeeds.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline;) {
            if (exited(pid))
                break; // the port was taken meanwhile, or a bad configuration
            const int fd = connect_loopback(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Ends this attempt's server and clears pid_ before the next port is tried.
        stop();
    }
    std::string log;
    // After five failed attempts, lighttpd's error log becomes part of the message.
    nvr_read_file(logs + "/lighttpd-error.log", log);
    return fail("lighttpd did not come up: " + log);
}

void LighttpdServer::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Waits up to 300 × 10 ms = 3 s for the server to exit after SIGTERM.
    for (int i = 0; i < 300 && !exited(pid_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The pid has not been reaped yet, so it cannot belong to another process when the SIGKILL is
    // sent.
    kill(pid_, SIGKILL); // when it did not end in time; an ended one is a zombie still
    reap_group(pid_);    // and the programs it left
    pid_ = -1;
}

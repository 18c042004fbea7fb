/*
 * Starts fcgiwrap on a Unix socket and nginx on a free loopback port, with the configuration
 * filled in from a template for a test root, and ends both with their process groups. start links
 * the CGI programs into the root's cgi-bin, turns the variables into fastcgi_param lines, starts
 * fcgiwrap and waits for its socket, then fills in the template and starts nginx, trying a fresh
 * port up to five times. Both programs write into one output file. stop ends nginx before fcgiwrap
 * and prints nginx's error-level log lines and that output on standard error. Every failed step in
 * start goes through stop, so a partial start is undone.
 */
#include "web_server.h"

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
#include <sys/un.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {
// True once something accepts a TCP connection on the loopback port; the probe connection is
// closed at once.
bool can_connect(int port) {
    const int fd = connect_loopback(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// snprintf cuts a path longer than sun_path, so connect then tries the shortened path and fails or
// reaches another socket.
bool can_connect_unix(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// WNOHANG returns at once and WNOWAIT leaves the child unreaped, so the pid stays valid for the
// kill and reap_group that follow. With WNOHANG, waitid also returns 0 while the child still runs;
// si_pid then stays zero (info starts zeroed), which is what the comparison tells apart.
bool exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends a program of spawn_tied and what it left in its group.
void end_group(pid_t &pid) {
    // -1 marks a program never started or already ended; kill(0) or kill(-1) would signal this
    // process's group or every process.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Up to 300 polls of 10 ms, about 3 seconds, for the program to end on SIGTERM.
    for (int i = 0; i < 300 && !exited(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGKILL); // when it did not end in time; an ended one is a zombie still
    reap_group(pid);    // and the programs it left
    pid = -1;
}

// Starts a program that lives on with the server, its output into `out`.
pid_t start_program(const char *const argv[], const char *const envp[], const std::string &out, int *rc) {
    // Standard input comes from /dev/null, and standard output and error are appended to `out`.
    // When either open fails, *rc takes errno and nothing is spawned.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    *rc = null < 0 || log < 0 ? errno : 0;
    const pid_t pid = *rc ? -1
                          : spawn_tied(argv[0], const_cast<char **>(argv), const_cast<char **>(envp),
                                       {{null, 0}, {log, 1}, {log, 2}}, false, rc);
    // The parent's copies are closed whatever the outcome; a failed open left -1, which is
    // skipped.
    for (int fd : {null, log})
        if (fd >= 0)
            close(fd);
    return pid;
}

// The effective user and group as "name group", the form written into the configuration's @USER@;
// empty when either has no entry.
std::string user_and_group() {
    const passwd *pw = getpwuid(geteuid());
    const group *gr = getgrgid(getegid());
    if (!pw || !gr)
        return "";
    return std::string(pw->pw_name) + " " + gr->gr_name;
}
} // namespace

// Binding port 0 lets the kernel pick the port. The socket is closed before returning, so another
// process can take the port before nginx binds it; start's retries cover that.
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

const char *web_server_template() { return NVR_WEB_SERVER_TEMPLATE; }

// Each entry becomes an indented `fastcgi_param NAME "value";` line, in the map's name order. A
// name with anything but capitals, digits and underscores, or a value with $, a quote, a backslash
// or a newline, empties the whole result. start reads an empty result as failure, and the NVR_ROOT
// it always adds keeps the map from being empty.
std::string web_server_cgi_env(const std::map<std::string, std::string> &env) {
    std::string lines;
    for (auto &[k, v] : env) {
        // nginx's strings have no escape for a variable's '$'; none of the
        // recorder's variables needs one.
        if (k.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos ||
            v.find_first_of("$\"\\\n") != std::string::npos)
            return "";
        lines += "        fastcgi_param " + k + " \"" + v + "\";\n";
    }
    return lines;
}

bool web_server_config(const std::string &root, int port, const std::string &user, const std::string &cgi_env,
                       std::string &out, std::string &upload_dir, const std::string &template_path) {
    std::string text;
    if (!nvr_read_file(template_path, text))
        return false;
    const std::pair<std::string, std::string> words[] = {
        {"@ROOT@", root}, {"@PORT@", std::to_string(port)}, {"@USER@", user}, {"@CGI_ENV@", cgi_env}};
    out.clear();
    // Copies the text up to the next at sign, or all the rest when there is none.
    for (size_t at = 0; at < text.size();) {
        size_t word = text.find('@', at);
        out.append(text, at, word == std::string::npos ? std::string::npos : word - at);
        if (word == std::string::npos)
            break;
        bool known = false;
        // A known word is replaced by its value, and scanning resumes just past it.
        for (const auto &[w, value] : words)
            if (text.compare(word, w.size(), w) == 0) {
                out += value;
                at = word + w.size();
                known = true;
                break;
            }
        if (known)
            continue;
        // Any other word in capitals between at signs is a slip; a named
        // location ("@busy") is nginx's own.
        const size_t close = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", word + 1);
        if (close != std::string::npos && close > word + 1 && text[close] == '@')
            return false;
        // An at sign that starts no known word is copied, and scanning resumes one character
        // later.
        out += '@';
        at = word + 1;
    }
    // The body folder is the text after "client_body_temp_path " up to the next ';'. It must have
    // no space or quote and must start with root + "/". With root "/r", "/r/tmp" passes, while
    // "/rx/tmp" fails only because of the trailing slash.
    const std::string key = "client_body_temp_path ";
    size_t at = out.find(key);
    size_t end = at == std::string::npos ? at : out.find(';', at + key.size());
    if (end == std::string::npos)
        return false;
    upload_dir = out.substr(at + key.size(), end - at - key.size());
    return upload_dir.find_first_of(" \"") == std::string::npos &&
           upload_dir.compare(0, root.size() + 1, root + "/") == 0;
}

bool WebServer::start(const std::string &root, const std::string &cgi_program, std::string *error,
                      const std::map<std::string, std::string> &env, const std::string &name) {
    // stop comes first so whatever had started is ended before the reason is returned.
    auto fail = [&](const std::string &why) {
        stop();
        if (error)
            *error = why;
        return false;
    };
    // Both programs are checked before anything is created in the root.
    for (const char *program : {NGINX_PROGRAM, FCGIWRAP_PROGRAM})
        if (access(program, X_OK) != 0)
            return fail(std::string(program) + " is missing: install the nginx and fcgiwrap packages");
    if (template_.empty())
        template_ = web_server_template();
    const std::string www = root + "/www", bin = www + "/cgi-bin", logs = root + "/var/log", run = root + "/var/run";
    if (nvr_mkdirs(bin) != 0 || nvr_mkdirs(logs) != 0 || nvr_mkdirs(root + "/etc") != 0 || nvr_mkdirs(run) != 0)
        return fail("cannot create the server folders in " + root);
    // The main program is added last, so under the same name it replaces an extra one. An old link
    // is removed so a restart can link again.
    auto programs = extra_;
    programs[name] = cgi_program;
    for (auto &[n, p] : programs) {
        std::string link = bin + "/" + n;
        unlink(link.c_str());
        if (symlink(p.c_str(), link.c_str()) != 0)
            return fail("cannot link " + p);
    }
    auto vars = env;
    // Set after copying env, so a caller's NVR_ROOT never wins.
    vars["NVR_ROOT"] = root;
    // A sanitized webcgi gets the options of every program a test starts
    // (its leak check off: a request's memory ends with its process).
    if (const char *child = ::getenv("NVR_CHILD_ASAN_OPTIONS"); child && !env.count("ASAN_OPTIONS"))
        vars["ASAN_OPTIONS"] = child;
    const std::string cgi_env = web_server_cgi_env(vars);
    if (cgi_env.empty())
        return fail("a CGI variable nginx cannot pass as it is");
    const std::string user = user_and_group();
    if (user.empty())
        return fail("no name for this process's user or group");
    // Both dies with the test program and never hold the test's output (their
    // log is a file); the programs they start run in their process groups,
    // ended with them.
    if (!on_main_thread())
        return fail("the web server started from a thread other than the main one ends with that thread");
    // Writing an empty file empties the output of any earlier start.
    output_ = logs + "/" WEB_SERVER_OUTPUT;
    if (nvr_write_file_atomic(output_, "") != 0)
        return fail("cannot write " + output_);

    const std::string socket_path = run + "/fcgiwrap.sock", socket_url = "unix:" + socket_path;
    // A socket left by an earlier run is removed first, so a successful connect below can only
    // reach the fcgiwrap just started.
    unlink(socket_path.c_str());
    const std::string programs_count = std::to_string(WEB_SERVER_PROGRAMS);
    const char *fcgi_argv[] = {FCGIWRAP_PROGRAM, "-c", programs_count.c_str(), "-s", socket_url.c_str(), nullptr};
    const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/bin", nullptr};
    int rc = 0;
    fcgi_pid_ = start_program(fcgi_argv, envp, output_, &rc);
    if (fcgi_pid_ < 0)
        return fail("cannot start " FCGIWRAP_PROGRAM ": " + std::string(strerror(rc)));
    // Polls every 10 ms for up to 30 seconds. The exit check reports a program that ended at once,
    // rather than waiting out the deadline.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);; ) {
        if (exited(fcgi_pid_))
            return fail(FCGIWRAP_PROGRAM " ended at its start");
        if (can_connect_unix(socket_path))
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return fail(FCGIWRAP_PROGRAM " did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Five tries, each with a new port and a newly written configuration.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = free_loopback_port();
        if (!port)
            return fail("no free loopback port");
        std::string conf;
        if (!web_server_config(root, port, user, cgi_env, conf, upload_dir_, template_))
            return fail("cannot fill in " + template_);
        const std::string conf_path = root + "/etc/nginx.conf";
        // The cache folder is made with mode 0700 before nginx reads the configuration.
        if (nvr_mkdirs(root + "/var/cache/nginx", 0700) != 0 || nvr_write_file_atomic(conf_path, conf) != 0)
            return fail("cannot write " + conf_path);
        const std::string prefix = root + "/", error_log = logs + "/nginx-error.log";
        const char *argv[] = {NGINX_PROGRAM, "-p", prefix.c_str(), "-e", error_log.c_str(), "-c", conf_path.c_str(),
                              nullptr};
        pid_ = start_program(argv, envp, output_, &rc);
        if (pid_ < 0)
            return fail("cannot start " NGINX_PROGRAM ": " + std::string(strerror(rc)));
        // port_ is set before the port answers, so end_group below leaves it naming a port nothing
        // serves.
        port_ = port;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline;) {
            if (exited(pid_))
                break; // the port was taken meanwhile, or a bad configuration
            if (can_connect(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The failed nginx is ended, and pid_ reset to -1, before the next try.
        end_group(pid_);
    }
    // After five failed tries, nginx's error log becomes the reason.
    std::string log;
    nvr_read_file(logs + "/nginx-error.log", log);
    return fail("nginx did not come up: " + log);
}

// Returns at once when nothing runs, so a stop after fail, or the destructor after stop, prints
// nothing twice.
void WebServer::stop() {
    if (pid_ <= 0 && fcgi_pid_ <= 0)
        return;
    end_group(pid_);
    end_group(fcgi_pid_);
    // What the servers and their programs wrote on their standard error,
    // shown with the test's output.
    std::string text;
    // nginx's own errors (a program that gave no answer, a refused
    // connection to the pool), not its notes of the limits it applied.
    std::string log, errors;
    // The error log lies beside output_ in var/log. output_ is still empty when start failed
    // before setting it, and then the log is not read.
    if (!output_.empty() && nvr_read_file(output_.substr(0, output_.rfind('/')) + "/nginx-error.log", log))
        for (size_t at = 0; at < log.size();) {
            // A last line without a newline ends at the end of the text.
            const size_t end = std::min(log.find('\n', at), log.size());
            const std::string_view line(log.data() + at, end - at);
            // One matching level is enough; the break keeps a line from being added twice.
            for (const char *level : {"[error]", "[crit]", "[alert]", "[emerg]"})
                if (line.find(level) != std::string_view::npos) {
                    errors.append(line).append("\n");
                    break;
                }
            at = end + 1;
        }
    if (!errors.empty())
        fprintf(stderr, "nginx's errors:\n%s", errors.c_str());
    if (nvr_read_file(output_, text) && !text.empty())
        fprintf(stderr, "the web server and its programs wrote:\n%s", text.c_str());
}

// Before start, or after a failed start, port_ is 0 and the URL names port 0.
std::string WebServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

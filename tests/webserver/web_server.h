// nginx in front of fcgiwrap serving CGI programs as /cgi-bin/<name>, so that
// /cgi-bin/<name>/2058 reaches one with PATH_INFO "/2058". The configuration
// is the repository's one (config/nginx.conf.in, what the demo deploys),
// filled in for the given root; the server listens on a free loopback port.
#pragma once
#include <map>
#include <string>
#include <sys/types.h>

#define NGINX_PROGRAM "/usr/sbin/nginx"
#define FCGIWRAP_PROGRAM "/usr/sbin/fcgiwrap"
// The programs fcgiwrap keeps ready: at most this many CGI programs run at
// once, each for a whole request that nginx passed on.
#define WEB_SERVER_PROGRAMS 64
// In the root's "/var/log": the servers' standard output and error, where
// the programs they start write their standard error too; shown on the
// test's standard error when the server stops.
#define WEB_SERVER_OUTPUT "webserver-output.log"

class WebServer {
public:
    ~WebServer() { stop(); }
    // env: variables set for the CGI (NVR_ROOT is always set to root).
    // false with a reason in *error when the server does not come up.
    bool start(const std::string &root, const std::string &cgi_program, std::string *error,
               const std::map<std::string, std::string> &env = {}, const std::string &name = "webcgi");
    void stop();
    int port() const { return port_; }
    // nginx's main process (its worker is its child), and fcgiwrap's (its
    // programs are its children's children).
    pid_t pid() const { return pid_; }
    pid_t fcgiwrap_pid() const { return fcgi_pid_; }
    std::string url(const std::string &path) const;
    // Serves one more program from the same cgi-bin (call before start).
    void add_program(const std::string &program, const std::string &name) { extra_[name] = program; }
    // The folder the server keeps request bodies in when it keeps any.
    std::string upload_dir() const { return upload_dir_; }
    // Another configuration template in place of the deployed one (call
    // before start).
    void use_template(const std::string &path) { template_ = path; }

private:
    pid_t pid_ = -1, fcgi_pid_ = -1;
    int port_ = 0;
    std::string upload_dir_;
    std::string output_;
    std::map<std::string, std::string> extra_;
    std::string template_;
};

// The deployed configuration template (config/nginx.conf.in).
const char *web_server_template();
// The configuration template filled in: @ROOT@, @PORT@, @USER@ and @CGI_ENV@
// replaced, and the folder of its client_body_temp_path. false when the
// template cannot be read, holds another @...@ word or names no body folder
// inside the root.
bool web_server_config(const std::string &root, int port, const std::string &user, const std::string &cgi_env,
                       std::string &out, std::string &upload_dir,
                       const std::string &template_path = web_server_template());
// The fastcgi_param lines that give a CGI program these variables.
std::string web_server_cgi_env(const std::map<std::string, std::string> &env);

// A loopback TCP port that nothing listens on right now; 0 on failure.
int free_loopback_port();

// lighttpd with mod_cgi serving one CGI program as /cgi-bin/<name>, so that
// /cgi-bin/<name>/2058 reaches it with PATH_INFO "/2058". The configuration
// is the repository's one (config/lighttpd.conf.in, what the demo deploys),
// filled in for the given root; the server listens on a free loopback port.
#pragma once
#include <map>
#include <string>
#include <sys/types.h>

#define LIGHTTPD_PROGRAM "/usr/sbin/lighttpd"
// In the root's "/var/log": the server's standard output and error, where
// the programs it starts write theirs too; shown on the test's standard
// error when the server stops.
#define LIGHTTPD_OUTPUT "lighttpd-output.log"

const char *lighttpd_template();

class LighttpdServer {
public:
    ~LighttpdServer() { stop(); }
    // env: variables set for the CGI (NVR_ROOT is always set to root).
    // false with a reason in *error when the server does not come up.
    bool start(const std::string &root, const std::string &cgi_program, std::string *error,
               const std::map<std::string, std::string> &env = {}, const std::string &name = "webcgi");
    void stop();
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url(const std::string &path) const;
    // Serves one more program from the same cgi-bin (call before start).
    void add_program(const std::string &program, const std::string &name) { extra_[name] = program; }
    // The folder the server keeps its temporary files in (server.upload-dirs).
    std::string upload_dir() const { return upload_dir_; }
    // Another configuration template in place of the deployed one (call
    // before start); the files it names beside it are taken from its folder.
    void use_template(const std::string &path) { template_ = path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string upload_dir_;
    std::string output_;
    std::map<std::string, std::string> extra_;
    std::string template_ = lighttpd_template();
};

// The deployed configuration template (config/lighttpd.conf.in).
const char *lighttpd_template();
// The configuration template filled in: @ROOT@, @PORT@ and @CGI_ENV@ replaced,
// and the one folder of its server.upload-dirs. false when the template
// cannot be read, holds another @...@ word or names no single upload folder.
bool lighttpd_config(const std::string &root, int port, const std::string &cgi_env, std::string &out,
                     std::string &upload_dir, const std::string &template_path = lighttpd_template());

// A loopback TCP port that nothing listens on right now; 0 on failure.
int free_loopback_port();

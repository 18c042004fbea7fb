// lighttpd with mod_cgi serving one CGI program as /cgi-bin/<name>, so that
// /cgi-bin/<name>/2058 reaches it with PATH_INFO "/2058". The configuration
// lives in the given root; the server listens on a free loopback port.
#pragma once
#include <map>
#include <string>
#include <sys/types.h>

#define LIGHTTPD_PROGRAM "/usr/sbin/lighttpd"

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
    // Sends a reply to the client as the program writes it instead of whole
    // (call before start). A client that goes away then ends the program
    // with SIGTERM, as the recorder's server does with a cancelled download.
    void stream_replies() { stream_ = true; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::map<std::string, std::string> extra_;
    bool stream_ = false;
};

// A loopback TCP port that nothing listens on right now; 0 on failure.
int free_loopback_port();

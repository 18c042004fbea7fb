// lighttpd 1.4.69 with mod_cgi and the limit script it ran with before nginx
// (lighttpd/ beside this file, as they were deployed), serving webcgi as
// /cgi-bin/webcgi: the baseline the web server attacks are compared with.
// The server listens on a free loopback port.
#pragma once
#include <map>
#include <string>
#include <sys/types.h>

#define LIGHTTPD_PROGRAM "/usr/sbin/lighttpd"

class LighttpdServer {
public:
    ~LighttpdServer() { stop(); }
    // env: variables set for webcgi (NVR_ROOT is always set to root). false
    // with a reason in *error when the server does not come up.
    bool start(const std::string &root, const std::string &cgi_program, std::string *error,
               const std::map<std::string, std::string> &env = {});
    void stop();
    int port() const { return port_; }
    // The server's process; webcgi runs as its child.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

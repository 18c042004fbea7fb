// What the benchmarks that run webcgi share: the store, a session, request
// bodies in files, and webcgi run as a web server runs it.
#pragma once
#include "temp_root.h"

#include <string>

// Creates the store in the root with nvr-store; exits when it cannot.
void bench_make_store(const TempRoot &root);

// A session with every right group; the cookie text "sessionId=<id>".
std::string bench_session(const TempRoot &root);

// Writes `body` to the file <root>/<name>; its path. Exits when it cannot.
std::string bench_body_file(const TempRoot &root, const std::string &name, const std::string &body);

struct CgiRun {
    int status = -1;       // as wait(2) gives it
    long max_rss_kib = 0;  // webcgi's own peak, nothing of the benchmark's
    double cpu = 0;        // user + system seconds
    double seconds = 0;    // wall time
};

// The built webcgi answering a POST of `body` (JSON) to `route` with the
// cookie, its standard output written to `out_path`.
CgiRun bench_run_webcgi(const TempRoot &root, const std::string &route, const std::string &cookie,
                        const std::string &body, const std::string &out_path);

/*
 * Helpers that prepare a temporary root for the webcgi benchmarks and run webcgi once as a CGI
 * child. bench_make_store runs the built nvr-store, bench_session creates an all-rights session
 * and returns its cookie, and bench_run_webcgi writes the request body to a file that becomes
 * webcgi's standard input. webcgi runs under the bench_rusage launcher, which writes webcgi's
 * resource use to <root>/rusage.out, and that file is parsed into the CgiRun. Every failure here
 * ends the process with exit code 1 instead of returning an error.
 */
#include "bench_cgi.h"

#include "process.h"
#include "rights.h"
#include "session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

void bench_make_store(const TempRoot &root) {
    // The child gets only NVR_ROOT and PATH as its environment.
    auto made = run_process(built_program("platform/vodaved/nvr-store"), {"create"},
                            {{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}}, "");
    if (made.exit_code != 0) {
        fprintf(stderr, "nvr-store create: %s\n", made.err.c_str());
        exit(1);
    }
}

std::string bench_session(const TempRoot &root) {
    ScopedRootEnv scoped(root.dir());
    SessionInfo s;
    s.user = "admin";
    // Sets every bit below RIGHT_FLAG_COUNT: a count of 5 gives 0x1F. The shift needs a count
    // below 32.
    s.rights = (1u << RIGHT_FLAG_COUNT) - 1;
    if (session_create(s) != 0) {
        fprintf(stderr, "cannot create a session\n");
        exit(1);
    }
    return "sessionId=" + s.id;
}

std::string bench_body_file(const TempRoot &root, const std::string &name, const std::string &body) {
    std::string path = root.dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(body.data(), 1, body.size(), f) != body.size() || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    return path;
}

CgiRun bench_run_webcgi(const TempRoot &root, const std::string &route, const std::string &cookie,
                        const std::string &body, const std::string &out_path) {
    // Both files have fixed names under the root, so each call overwrites the previous run's body
    // and usage figures.
    const std::string body_path = bench_body_file(root, "body.json", body), usage = root.dir() + "/rusage.out";
    const std::string launcher = built_program("bench/support/bench_rusage"), program = built_program("webcgi/webcgi");
    // CONTENT_LENGTH is taken from the same string that was written to the body file, so the
    // header matches the bytes on standard input.
    std::vector<std::string> env = {"NVR_ROOT=" + root.dir(), "PATH=/usr/bin:/bin", "REQUEST_METHOD=POST",
                                    "PATH_INFO=" + route, "CONTENT_TYPE=application/json",
                                    "CONTENT_LENGTH=" + std::to_string(body.size()), "HTTP_COOKIE=" + cookie,
                                    "REMOTE_ADDR=127.0.0.1", "HTTP_HOST=nvr.local", "GATEWAY_INTERFACE=CGI/1.1"};
    // envp points into the strings of env. env stays alive because the child calls execve before
    // this function returns.
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The clock starts before fork, so the wall time includes fork, both execs and the launcher.
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(body_path.c_str(), O_RDONLY), out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 is a nonzero exit status for the launcher, which the parent's check below reports.
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        // The launcher takes the usage file and then the program to run, as in "bench_rusage OUT
        // PROGRAM".
        char *argv[] = {const_cast<char *>(launcher.c_str()), const_cast<char *>(usage.c_str()),
                        const_cast<char *>(program.c_str()), nullptr};
        execve(launcher.c_str(), argv, envp.data());
        _exit(127);
    }
    CgiRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long user_us = 0, system_us = 0;
    FILE *f = fopen(usage.c_str(), "r");
    // The launcher exits 0 whenever it wrote the file, whatever webcgi's own status. A failing
    // webcgi therefore still returns normally, with its wait status in r.status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !f ||
        fscanf(f, "%d %ld %lld %lld", &r.status, &r.max_rss_kib, &user_us, &system_us) != 4) {
        fprintf(stderr, "%s did not run through %s\n", program.c_str(), launcher.c_str());
        exit(1);
    }
    fclose(f);
    // Converts microseconds to seconds: 1500000 user plus 250000 system gives 1.75.
    r.cpu = double(user_us + system_us) / 1e6;
    return r;
}

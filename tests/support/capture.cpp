/*
 * Redirects descriptor 1 into an unnamed temporary file from construction until finish, which
 * restores it and returns what was written; later calls, the destructor's among them, return an
 * empty string.
 */
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

StdoutCapture::StdoutCapture() {
    // Flushing first keeps text buffered before the capture out of the file.
    fflush(stdout);
    char tmpl[] = "/tmp/nvr-capture-XXXXXX";
    file_ = mkstemp(tmpl);
    if (file_ < 0)
        throw std::runtime_error("mkstemp");
    unlink(tmpl);
    saved_ = dup(1);
    dup2(file_, 1);
}

std::string StdoutCapture::finish() {
    if (done_)
        return {};
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    done_ = true;
    std::string out;
    lseek(file_, 0, SEEK_SET);
    char buf[4096];
    ssize_t r;
    while ((r = read(file_, buf, sizeof buf)) > 0)
        out.append(buf, size_t(r));
    close(file_);
    return out;
}

StdoutCapture::~StdoutCapture() { finish(); }

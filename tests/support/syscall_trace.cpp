/*
 * Runs programs under strace and reads the trace back: strace_program finds a strace that can
 * really trace here, strace_args builds its command line for run_process, and trace_lines,
 * find_call and trace_text read, search and print the trace file.
 */
#include "syscall_trace.h"

#include <fstream>
#include <unistd.h>

std::string strace_program(std::string &why) {
    for (const char *p : {"/usr/bin/strace", "/bin/strace"}) {
        if (::access(p, X_OK) != 0)
            continue;
        // A trial run on /bin/true tells a strace that exists but cannot attach (non-zero exit)
        // from a working one; its standard error becomes the reason.
        const ProcessResult r = run_process(p, {"-qq", "-o", "/dev/null", "/bin/true"}, {}, "");
        if (r.exit_code == 0)
            return p;
        why = std::string(p) + " cannot trace here: " + r.err;
        return "";
    }
    why = "no strace (Debian package strace)";
    return "";
}

std::vector<std::string> strace_args(const std::string &trace_file, const std::string &calls,
                                     const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> a{"-f", "-qq", "-y", "-e", "signal=none", "-e", "trace=" + calls, "-o", trace_file,
                               program};
    a.insert(a.end(), args.begin(), args.end());
    return a;
}

std::vector<std::string> trace_lines(const std::string &trace_file) {
    std::vector<std::string> lines;
    std::ifstream in(trace_file);
    for (std::string line; std::getline(in, line);)
        if (line.find("+++") == std::string::npos && line.find("---") == std::string::npos)
            lines.push_back(line);
    return lines;
}

size_t find_call(const std::vector<std::string> &lines, std::initializer_list<std::string_view> parts, size_t from) {
    // Every part must occur somewhere in the same line, in any order; parts {"fsync(", "x.tmp"}
    // match "fsync(3</r/x.tmp>) = 0".
    for (size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (std::string_view p : parts)
            all = all && lines[i].find(p) != std::string::npos;
        if (all)
            return i;
    }
    return std::string::npos;
}

std::string trace_text(const std::vector<std::string> &lines) {
    std::string all;
    for (const auto &l : lines)
        all += l + "\n";
    return all;
}

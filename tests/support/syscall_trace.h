// A program run under strace: the system calls it makes, in the order it
// makes them, for what no file shows afterwards (a file synced before its
// rename, a request sent before a file's removal).
#pragma once
#include "process.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The strace program, or "" with the reason in `why` when it is missing or
// cannot trace a program here (no ptrace in this container).
std::string strace_program(std::string &why);

// The arguments of strace that run `program args`, tracing the system calls
// `calls` (a list as strace's -e trace= takes it) of every thread and child
// into `trace_file`, each descriptor shown with its path.
std::vector<std::string> strace_args(const std::string &trace_file, const std::string &calls,
                                     const std::string &program, const std::vector<std::string> &args = {});

// The trace's lines, one a call; strace's own notes (signals, exits) left out.
std::vector<std::string> trace_lines(const std::string &trace_file);

// The lines as one text, each ending in a newline: a failed check's note.
std::string trace_text(const std::vector<std::string> &lines);

// The first line at or after `from` that holds every one of `parts`, or
// npos.
size_t find_call(const std::vector<std::string> &lines, std::initializer_list<std::string_view> parts,
                 size_t from = 0);

// Starting a program from a test so that it never outlives the test program.
#pragma once
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <utility>

// Starts `program` so that it cannot outlive the test program: the child asks
// the kernel for SIGKILL when its parent dies (and gives up when the parent
// died before it asked), and it leads a process group of its own (its pid) so
// that whoever ends it can end what it started too. `fds` are {from, to}
// pairs set up in the child; every other descriptor of the test should be
// close-on-exec. `default_sigpipe`: SIGPIPE as a web server leaves it for its
// programs, not as the test has it. The pid, or -1 with the error number in
// *error (an exec failure included).
//
// The kernel's signal follows the THREAD that started the child: a program
// that a call waits for (run_process) may start from any thread, a stand-in
// that lives on (coresvc, the web server) starts from the main thread.
pid_t spawn_tied(const std::string &program, char *const argv[], char *const envp[],
                 std::initializer_list<std::pair<int, int>> fds, bool default_sigpipe, int *error);

// Ends (SIGKILL) whatever is left in the process group of `leader`, a child
// of spawn_tied, once the leader itself has ended; then reaps the leader. The
// leader's wait status, or -1 when it could not be reaped.
int reap_group(pid_t leader);

// True when the calling thread is the test program's main thread.
bool on_main_thread();

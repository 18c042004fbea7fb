// The files a request owns, and how it ends. A handler registers each file
// it creates (an upload's part, a private copy, a marker, an export it took
// over) and releases it when the file reaches its final place, is handed on
// to another program or is removed by the handler itself. Whatever is still
// registered is removed at every end of the request: the normal end (after
// the reply), a failed write of the reply (the handler returns, then the
// normal end), and a termination signal from the web server (SIGTERM when the
// client left; SIGHUP, SIGINT and SIGPIPE end it the same way), after which
// the process ends as the signal would have ended it.
//
// A file is known by its host path and its identity (device and inode, when
// it exists): only the file registered is removed, never one that stands at
// its name since.
#pragma once
#include <cstddef>

// At most this many files at once; a path of at most this many bytes.
#define REQUEST_FILES_MAX 64
#define REQUEST_FILE_PATH_SIZE 1024

// Called once at the start of the request, before anything is created: the
// atomic writer's temporary files (fsutil.h) are owned from then on. The
// termination path itself is installed by the first hold (every
// registration takes one), so a request that never owns a file pays
// nothing for it.
void request_files_start();

// Registers the file at host path `path`: its identity from `fd` when given,
// else from lstat; a path that names nothing yet (a file another program
// will create there) is removed by name. false when the list is full or the
// path too long: the caller must not create the file then (or remove it).
[[nodiscard]] bool request_file_own(const char *path, int fd = -1);
// Creates a file from the mkstemp template `tmpl` (mkostemp with `flags`
// and O_CLOEXEC; the name is written into it) and registers it as one step:
// its descriptor, or -1 with nothing made (errno EMFILE when the list is
// full).
[[nodiscard]] int request_file_mkstemp(char *tmpl, int flags);
// Unregisters it: the file lives on (handed on, or moved away under another
// name), or the handler removed it.
void request_file_release(const char *path);
// The registered file was renamed from `from` to `to`: it is owned under its
// new name (registered when it was not). false when it could not be
// registered under its new name (it is not owned then).
[[nodiscard]] bool request_file_moved(const char *from, const char *to);
// Removes the registered file (when it is still the one registered) and
// unregisters it.
void request_file_remove(const char *path);
// The count of files registered now (for tests).
int request_files_count();

// Removes every registered file. The request's normal end.
void request_files_sweep();
// Removes every registered file and ends the process with `status`, at
// once (no destructors, no buffered output). For a thread that ends the
// request on its own.
[[noreturn]] void request_files_exit(int status);

// While a descriptor is set, a termination signal only writes one byte 'T'
// to it and returns: the request ends itself (it must then call
// request_files_exit). -1 ends that. Setting it waits for a signal handler
// in progress on another thread.
void request_files_delegate(int fd);
// The signal of the last 'T' written to a delegate (0 when none was).
int request_files_delegated_signal();

// The programs a request started and waits for. At every end but the
// normal one (a termination signal, request_files_exit) each registered
// program is killed (SIGKILL) and waited for before the files are removed:
// it never outlives the request, and what it was writing goes with the
// request's files. Register under a RequestFilesHold taken before the
// program is started; false when REQUEST_CHILDREN_MAX are registered.
#define REQUEST_CHILDREN_MAX 8
bool request_child_own(int pid);
// The program has ended (not yet reaped) or is handed on.
void request_child_release(int pid);

// Whether the owner of a file left by a request still runs, for the sweeps
// of what a request killed by SIGKILL (no handler runs) left: the upload
// parts "/tmp/cgic<pid>.<start>.*", the private copies "<stem>.<pid>".
// The start of process `pid` (clock ticks after boot, /proc/<pid>/stat),
// 0 when it cannot be read.
unsigned long long request_process_start(int pid);
// True only when the process `pid` that started at `start` runs no more:
// no process has that id, or the one that has it now started at another
// time (the id taken again after it ended). A `start` of 0 (unknown)
// probes the id alone. A process this one cannot probe, or whose start it
// cannot read, counts as running: a running owner's file is never taken for
// a dead one's.
bool request_owner_gone(int pid, unsigned long long start);

// While an object of this class lives, the calling thread takes no
// termination signal, and a signal taken on another thread waits before it
// reads the list: what is created and registered under it is either not yet
// made or already registered when the request is ended. It covers only the
// list's change and the creation of a file made anew (O_EXCL): no open of a
// name another program can plant, no read, no wait for a peer under it.
class RequestFilesHold {
public:
    RequestFilesHold();
    ~RequestFilesHold();
    RequestFilesHold(const RequestFilesHold &) = delete;
    RequestFilesHold &operator=(const RequestFilesHold &) = delete;
};

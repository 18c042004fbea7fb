/*
 * Gives the request modules program runs, paths in the run folder, whole-file locks and whole-file
 * reads and writes. A lock lives in the descriptor that file_lock (waiting) or file_try_lock (not
 * waiting) returns, and file_unlock drops it and closes that descriptor. A file read comes back in
 * a block from __kx_malloc, and a write is handed whole to nvr_write_file_atomic.
 */
#include "cgi_file.h"

#include "fsutil.h"
#include "nvr_path.h"
#include "kxstd.h"
#include "runner.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int web_system(const std::vector<std::string> &argv) { return nvr_run_ok(argv); }

std::string cgi_run_path(const char *name) {
    std::string dir = nvr_path(CGI_RUN_DIR);
    // The folder is made before its path is returned. A null name gives the folder itself with a
    // trailing slash.
    nvr_mkdirs(dir, 0700);
    return dir + "/" + (name ? name : "");
}

namespace {
// Opens the lock file and takes its lock by lockf's `cmd`: the descriptor,
// or -1.
int lock_file(const char *path, int cmd) {
    if (!path)
        return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Only a wait cut short by a signal is retried. Any other failure closes the descriptor,
    // including a lock already held when F_TLOCK is used.
    while (lockf(fd, cmd, 0) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}
} // namespace

int file_lock(const char *path) { return lock_file(path, F_LOCK); }

int file_try_lock(const char *path) { return lock_file(path, F_TLOCK); }

void file_unlock(int fd) {
    if (fd < 0)
        return;
    // lockf acts from the current offset. Rewinding makes the unlock cover the same range the lock
    // took, from offset 0 to the end.
    lseek(fd, 0, SEEK_SET);
    lockf(fd, F_ULOCK, 0);
    close(fd);
}

char *kx_get_file_data(const char *path, int *size_out) {
    if (size_out)
        *size_out = 0;
    if (!path)
        return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // The cap keeps the size within the int that is reported through size_out.
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > 0x7fffffff) {
        close(fd);
        return nullptr;
    }
    size_t size = size_t(st.st_size);
    // An empty file still gets a one-byte block, so a successful read never returns null.
    char *buf = static_cast<char *>(__kx_malloc(size ? size : 1, __FILE__, __LINE__));
    if (!buf) {
        close(fd);
        return nullptr;
    }
    size_t off = 0;
    while (off < size) {
        ssize_t r = read(fd, buf + off, size - off);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        off += size_t(r);
    }
    close(fd);
    // This is the count actually read. It is fewer than st_size when the file shrank or a read
    // failed part way.
    if (size_out)
        *size_out = int(off);
    return buf;
}

int kx_wirte_file_data(const char *path, const void *data, int n) {
    if (!path || n < 0 || (!data && n > 0))
        return -1;
    return nvr_write_file_atomic(path, std::string_view(static_cast<const char *>(data), size_t(n)));
}

int IsDirExisted(const char *path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder gives -1. IsFileExisted uses
    // stat, which follows them.
    if (!path || !*path || lstat(path, &st) != 0)
        return -1;
    return S_ISDIR(st.st_mode) ? 0 : -1;
}

int IsFileExisted(const char *path) {
    struct stat st {};
    if (!path || !*path || stat(path, &st) != 0)
        return -1;
    return 0;
}

int RemoveFile(const char *from, const char *to) {
    if (!from || !to)
        return -1;
    rename(from, to);
    return 0;
}

int DeleteFile(const char *path) {
    if (!path)
        return -1;
    unlink(path);
    return 0;
}

/*
 * Takes a process-long exclusive flock on the update lock file, creating its folder and the file
 * when missing. Each way this can fail is reported on stderr before -1 is returned.
 */
#include "run_lock.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int upfw_lock() {
    const std::string path = nvr_path(UPFW_LOCK_PATH);
    // The folder is the part of the rerooted path before its last '/'.
    const std::string dir = path.substr(0, path.rfind('/'));
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "update: %s %s: %s; nothing done\n", what, UPFW_LOCK_PATH, std::strerror(errno));
        return -1;
    };
    if (nvr_mkdirs(dir, 0700) != 0)
        return fail("cannot create the folder of");
    // Not closed: the lock lasts as long as the process, and no program it
    // starts inherits it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return fail("cannot open");
    struct stat st {};
    // Only a regular file is locked; anything else is closed and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(stderr, "update: %s is not a regular file; nothing done\n", UPFW_LOCK_PATH);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    // errno is saved before close can change it, so the final message reports the flock failure.
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
        std::fprintf(stderr,
                     "update: another update run is writing flash or the boot environment (%s is locked); "
                     "nothing done\n",
                     UPFW_LOCK_PATH);
        return -1;
    }
    errno = e;
    return fail("cannot lock");
}

/*
 * Host file helpers on plain system calls: recursive directory creation; an atomic write through a
 * temporary file, which a registered NvrTempFileOwner, if any, creates and disposes of; whole-file
 * reads; and recursive removal that does not follow symbolic links.
 */
#include "fsutil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int nvr_mkdirs(const std::string &path, unsigned mode) {
    if (path.empty())
        return -1;
    // Most calls find the folder there already: one look instead of a
    // mkdir per component.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    std::string cur;
    size_t pos = 0;
    // Each prefix up to a slash is made in turn, so "/a/b" tries "/a" and then "/a/b". The empty
    // prefix of a leading slash is skipped, and components that already exist are accepted.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        cur = path.substr(0, next);
        if (!cur.empty() && ::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
            return -1;
        pos = next + 1;
    }
    // The final stat rejects a path whose last component exists as something other than a
    // directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

namespace {
const NvrTempFileOwner *g_temp_owner;
} // namespace

void nvr_set_temp_file_owner(const NvrTempFileOwner *owner) { g_temp_owner = owner; }

int nvr_write_file_atomic(const std::string &path, std::string_view data, unsigned mode) {
    std::string tmp = path + ".tmpXXXXXX";
    const NvrTempFileOwner *owner = g_temp_owner;
    // With an owner set, creation and removal go through it instead of mkstemp and unlink.
    int fd = owner ? owner->create(tmp.data()) : ::mkstemp(tmp.data());
    if (fd < 0)
        return -1;
    size_t off = 0;
    bool ok = true;
    while (off < data.size()) {
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        off += size_t(w);
    }
    // Mode and fsync come before the rename, so the file that appears under path already has its
    // data and mode.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Close runs even after a failure; its result joins ok.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        if (owner)
            owner->remove(tmp.c_str());
        else
            ::unlink(tmp.c_str());
        return -1;
    }
    if (owner)
        owner->placed(tmp.c_str());
    return 0;
}

bool nvr_read_file(const std::string &path, std::string &out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ::close(fd);
            return false;
        }
        if (r == 0)
            break;
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return true;
}

int nvr_remove_tree(const std::string &path) {
    struct stat st {};
    // A missing path counts as removed.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    // lstat does not follow links, so a link to a directory is unlinked rather than descended.
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str());
    DIR *d = ::opendir(path.c_str());
    if (!d)
        return -1;
    int rc = 0;
    while (dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        // A failed entry does not stop the loop: the rest is still removed, and -1 is returned.
        if (nvr_remove_tree(path + "/" + e->d_name) != 0)
            rc = -1;
    }
    ::closedir(d);
    if (::rmdir(path.c_str()) != 0)
        rc = -1;
    return rc;
}

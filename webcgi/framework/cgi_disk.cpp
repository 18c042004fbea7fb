/*
 * Decides whether an absolute recorder path names a directory on a recorder disk. resolve_in_root
 * walks the path one component at a time and follows each symbolic link through nvr_path, so links
 * resolve as if the recorder root were "/". cgi_disk_dir then checks that the result is a
 * directory and scans the mount table for the innermost mount that holds it. The directory is
 * accepted only when that mount is not "/" and its source or file system type marks a disk or a
 * network share.
 */
#include "cgi_disk.h"

#include "nvr_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Caps the links followed in one resolution, so a link cycle ends in failure instead of looping.
constexpr int kMaxLinks = 40;

// Turns {"mnt","sda1"} into "/mnt/sda1"; an empty list gives "/".
std::string join(const std::vector<std::string> &parts) {
    std::string out;
    for (const auto &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// Empty pieces from "//" or a leading "/" are dropped.
void push_components(std::deque<std::string> &queue, const std::string &text) {
    std::deque<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    queue.insert(queue.begin(), parts.begin(), parts.end());
}

// The recorder path with every link resolved as if the root were "/"; false
// when a component is missing or links loop.
bool resolve_in_root(const std::string &path, std::string &resolved) {
    std::vector<std::string> done;
    std::deque<std::string> todo;
    push_components(todo, path);
    int links = 0;
    while (!todo.empty()) {
        std::string comp = todo.front();
        todo.pop_front();
        if (comp == ".")
            continue;
        // ".." at the root keeps the path at the root, so the walk never climbs above "/".
        if (comp == "..") {
            if (!done.empty())
                done.pop_back();
            continue;
        }
        done.push_back(comp);
        const std::string host = nvr_path(join(done));
        struct stat st;
        // lstat rather than stat, so the link itself is seen. A missing component fails the whole
        // resolution.
        if (lstat(host.c_str(), &st) != 0)
            return false;
        if (!S_ISLNK(st.st_mode))
            continue;
        if (++links > kMaxLinks)
            return false;
        // A link's st_size is its target's length. When it reports 0, 4096 bytes are used instead,
        // and one spare byte is added.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t n = readlink(host.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return false;
        // The link's own name is removed before its target is spliced in. An absolute target
        // restarts from the root; a relative one resolves from the link's parent.
        done.pop_back();
        const std::string text(target.data(), size_t(n));
        if (!text.empty() && text.front() == '/')
            done.clear();
        push_components(todo, text);
    }
    resolved = join(done);
    return true;
}

// The mount table's escapes ("\040" for a blank) undone.
std::string unescape(const std::string &field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash, so "a\040b" becomes "a b". A shorter tail is
        // kept literally.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool below(const std::string &path, const std::string &mount) {
    if (mount == "/")
        return true;
    // The match must end at a component boundary, so "/mnt/sda10" is not below "/mnt/sda1".
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

bool disk_source(const std::string &source, const std::string &type) {
    return source.rfind("/dev/sd", 0) == 0 || source.rfind("/dev/md", 0) == 0 || type == "nfs" || type == "nfs4" ||
           type == "cifs";
}
} // namespace

int cgi_disk_dir(const char *path, std::string &host_path) {
    if (!path || path[0] != '/')
        return -1;
    std::string resolved;
    if (!resolve_in_root(path, resolved))
        return -1;
    struct stat st;
    const std::string host = nvr_path(resolved);
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;

    std::ifstream mounts(nvr_path("/proc/mounts"));
    std::string line, best_mount;
    bool best_disk = false, found = false;
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::string source, mount, type;
        if (!(in >> source >> mount >> type))
            continue;
        source = unescape(source);
        mount = unescape(mount);
        // Trailing slashes are trimmed so that "/mnt/x/" compares like "/mnt/x"; a bare "/" is
        // kept.
        while (mount.size() > 1 && mount.back() == '/')
            mount.pop_back();
        if (mount.empty() || mount.front() != '/' || !below(resolved, mount))
            continue;
        // The innermost mount holds the directory; a later mount on the same
        // point hides the earlier one.
        if (!found || mount.size() >= best_mount.size()) {
            best_mount = mount;
            best_disk = disk_source(source, type);
            found = true;
        }
    }
    // Rejects a directory held by no mount, a directory that only the root mount holds, and a
    // directory whose innermost mount is not a disk.
    if (!found || best_mount == "/" || !best_disk)
        return -1;
    // host_path is written only on success.
    host_path = host;
    return 0;
}

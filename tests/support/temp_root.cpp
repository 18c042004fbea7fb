/*
 * Builds and inspects a throwaway recorder root on the host: TempRoot makes a unique directory
 * with the recorder's usual folders, maps recorder paths below it, writes, reads and lists files,
 * and places programs in its bin folder. ScopedRootEnv points NVR_ROOT at such a directory for the
 * object's lifetime and reloads the code's environment at both ends. names_below walks a host
 * folder by hand for tests that compare sets of names.
 */
#include "temp_root.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <algorithm>
#include <dirent.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

TempRoot::TempRoot() {
    const char *base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
    // so tmpl becomes the real name.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nvr-root-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    for (const char *d : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/tmp", "/dev/shm", "/var/run", "/mnt/nand/app",
                          "/mnt/nand2", "/opt/app/www/webfile/json", "/proc"})
        nvr_mkdirs(dir_ + d);
}

TempRoot::~TempRoot() {
    // Setting NVR_KEEP_ROOT, to any value, leaves the directory in place for inspection.
    if (!std::getenv("NVR_KEEP_ROOT"))
        nvr_remove_tree(dir_);
}

std::string TempRoot::path(std::string_view abs) const { return dir_ + std::string(abs); }

void TempRoot::write(std::string_view abs, std::string_view data) const {
    std::string p = path(abs);
    // The parent folder is made first; a non-zero return from the atomic write throws.
    nvr_mkdirs(p.substr(0, p.rfind('/')));
    if (nvr_write_file_atomic(p, data) != 0)
        throw std::runtime_error("cannot write " + p);
}

std::string TempRoot::read(std::string_view abs) const {
    std::string out;
    nvr_read_file(path(abs), out);
    return out;
}

bool TempRoot::exists(std::string_view abs) const {
    struct stat st {};
    // lstat, so a dangling link still counts as existing.
    return ::lstat(path(abs).c_str(), &st) == 0;
}

void TempRoot::link_program(const std::string &host_program, const std::string &name) const {
    std::string dst = dir_ + "/bin/" + name;
    ::unlink(dst.c_str());
    if (::symlink(host_program.c_str(), dst.c_str()) != 0)
        throw std::runtime_error("cannot link " + dst);
}

void TempRoot::fake_program(const std::string &name, std::string_view script) const {
    std::string dst = dir_ + "/bin/" + name;
    if (nvr_write_file_atomic(dst, script, 0755) != 0)
        throw std::runtime_error("cannot write " + dst);
}

ScopedRootEnv::ScopedRootEnv(const std::string &dir) {
    if (const char *o = std::getenv("NVR_ROOT")) {
        had_ = true;
        old_ = o;
    }
    ::setenv("NVR_ROOT", dir.c_str(), 1);
    // nvr_env_reload follows each setenv and unsetenv, in constructor and destructor alike, so the
    // restored value is picked up as well.
    nvr_env_reload();
}

ScopedRootEnv::~ScopedRootEnv() {
    if (had_)
        ::setenv("NVR_ROOT", old_.c_str(), 1);
    else
        ::unsetenv("NVR_ROOT");
    nvr_env_reload();
}

std::vector<std::string> TempRoot::listing() const {
    namespace fs = std::filesystem;
    static const std::string_view peers[] = {"var/run/coresvc", "mnt/nand/coresvc", "var/run/kxsocket",
                                             "var/run/webcgi/websession", "tmp/kxcore",
                                             "var/log/webserver-output.log", "var/log/nginx-error.log",
                                             "var/cache/nginx", "var/run/webserver.pid", "var/run/fcgiwrap.sock"};
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = it->path().lexically_relative(dir_).string();
        // A prefix match on the relative path, so "tmp/kxcore" also hides "tmp/kxcore.lock"; a
        // matched folder is not entered.
        if (std::any_of(std::begin(peers), std::end(peers),
                        [&](std::string_view p) { return rel.compare(0, p.size(), p) == 0; })) {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        auto st = it->symlink_status(ec);
        if (fs::is_symlink(st))
            rel.append(" -> ").append(fs::read_symlink(it->path(), ec).string());
        else if (fs::is_directory(st))
            rel.push_back('/');
        else if (fs::is_regular_file(st))
            rel.append(" ").append(std::to_string(fs::file_size(it->path(), ec)));
        out.push_back(rel);
    }
    // Sorted so two listings compare equal whatever order the directories return entries in.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
void add_names_below(const std::string &dir, std::string_view skip, std::set<std::string> &names) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // skip is a name prefix tested on each entry's own name; an empty skip hides nothing.
        if (name == "." || name == ".." || (!skip.empty() && name.starts_with(skip)))
            continue;
        const std::string path = dir + "/" + name;
        names.insert(path);
        struct stat st {};
        // lstat keeps links to folders from being followed, so a link loop cannot recurse.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            add_names_below(path, skip, names);
    }
    closedir(d);
}
} // namespace

std::set<std::string> names_below(const std::string &dir, std::string_view skip) {
    std::set<std::string> names;
    add_names_below(dir, skip, names);
    return names;
}

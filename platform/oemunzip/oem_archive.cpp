/*
 * Checks a zip archive held in memory entry by entry, then unpacks it below a target folder in two
 * passes. oem_check_archive turns each entry into an OemEntry, refusing bad names, special kinds,
 * encryption, unsupported methods, oversize data and names that are both file and folder.
 * oem_unpack then makes the folders and writes every file under a numbered name into a stage
 * folder that mkdtemp creates inside the target. Only after all files are written does it rename
 * each one into place, in entry order. An Unpacking value records what was made, so a failure
 * before the renames removes the staged files, the stage folder and the new folders that are still
 * empty.
 */
#include "oem_archive.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {
// Closes the descriptor when it goes out of scope; setting fd to -1 first hands the descriptor
// back, as stage_file does to check close's own result.
struct FdCloser {
    int fd = -1;
    explicit FdCloser(int f) : fd(f) {}
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
    // Copying is deleted so two closers cannot close one descriptor.
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
};

// zip_discard closes the read-only archive without writing anything back.
struct ArchiveCloser {
    void operator()(zip *za) const { zip_discard(za); }
};
using ArchivePtr = std::unique_ptr<zip, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// Builds "what: name", e.g. "cannot open: a/b.txt"; with an empty name only the message is
// returned.
std::string fail_text(const char *what, std::string_view name = {}) {
    std::string s(what);
    if (!name.empty())
        s.append(": ").append(name);
    return s;
}

// The folder part of a name ("" for a name in the target itself) and its last component.
std::string_view parent_of(std::string_view name) {
    // For "a/b/c" the folder is "a/b" and the base "c"; for "c" the folder is empty and the base
    // is "c" itself.
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}
std::string_view base_of(std::string_view name) {
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Opens the folder rel (components that passed oem_entry_name_ok) below top,
// never following a link. With created, missing folders are made and their
// relative paths appended in the order they were made. An fd, or -1.
int open_folder(int top, std::string_view rel, std::vector<std::string> *created) {
    // Works on a duplicate of top, so the loop can close each level's descriptor as it steps down
    // without closing the caller's; an empty rel returns that duplicate unchanged.
    int fd = ::dup(top);
    size_t at = 0;
    // Each pass takes one component: for rel "a/b", comp is "a" and then "b", after which at lies
    // past the end.
    while (fd >= 0 && at < rel.size()) {
        size_t end = rel.find('/', at);
        if (end == std::string_view::npos)
            end = rel.size();
        const std::string comp(rel.substr(at, end - at));
        // EEXIST is accepted, so folders that exist already (or that an earlier entry made) are
        // reused and not recorded; any other mkdirat failure gives -1.
        if (created) {
            if (::mkdirat(fd, comp.c_str(), 0755) == 0)
                created->emplace_back(rel.substr(0, end));
            else if (errno != EEXIST) {
                ::close(fd);
                return -1;
            }
        }
        // O_DIRECTORY and O_NOFOLLOW make the open fail when the component is a link or a file, so
        // the walk ends with -1 instead of following it.
        int next = ::openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        at = end + 1;
    }
    return fd;
}

// Repeats write until all n bytes are out, retrying on EINTR; an error or a write of 0 bytes gives
// false.
bool write_all(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Writes entry e of the archive as file `name` in the folder stage; its
// bytes must be exactly the size the archive declares and pass its checksum.
bool stage_file(zip *za, const OemEntry &e, int stage, const char *name, std::string &why) {
    // O_EXCL with O_NOFOLLOW refuses any existing name or link in the stage, and 0600 holds until
    // fchmod sets the entry's mode.
    FdCloser out(::openat(stage, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(za, e.index, 0));
    if (out.fd < 0 || !in) {
        why = fail_text("cannot open", e.name);
        return false;
    }
    static char buf[1 << 16];
    uint64_t done = 0;
    for (;;) {
        // Each read gives at most 64 KiB; a negative count means the entry could not be read or
        // decompressed.
        zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
        if (n < 0) {
            why = fail_text("damaged entry", e.name);
            return false;
        }
        if (n == 0)
            break;
        done += uint64_t(n);
        // The running total is compared with the declared size before the chunk is written, so an
        // overrun is never written: with size 100 and two 64-byte chunks, the second makes done
        // 128 and fails.
        if (done > e.size || !write_all(out.fd, buf, size_t(n))) {
            why = fail_text(done > e.size ? "entry longer than declared" : "cannot write", e.name);
            return false;
        }
    }
    if (done != e.size) {
        why = fail_text("entry shorter than declared", e.name);
        return false;
    }
    // fchmod applies e.mode and fsync puts the bytes on disk before the file can be renamed into
    // place.
    if (::fchmod(out.fd, e.mode) != 0 || ::fsync(out.fd) != 0) {
        why = fail_text("cannot write", e.name);
        return false;
    }
    // The descriptor is taken back from the closer, so a failing close is reported as a write
    // failure.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) {
        why = fail_text("cannot write", e.name);
        return false;
    }
    return true;
}

// What one unpacking made so far, removed again when it fails before the renames.
struct Unpacking {
    // The target's descriptor, borrowed from oem_unpack and not closed here.
    int top = -1;
    // The stage folder's name relative to the target: ".oemunzip-" followed by the six characters
    // mkdtemp chose.
    std::string stage_name;
    int stage = -1;
    std::vector<std::string> staged;  // file names in the stage folder
    std::vector<std::string> created; // folders made below the target, in order
    // Set when the renames start; from then on the created folders may hold placed files, so they
    // stay.
    bool keep = false;

    // Staged files go before the stage folder, because AT_REMOVEDIR removes only an empty folder;
    // names already renamed away just fail to unlink. Created folders are removed in reverse
    // order, so children go before their parents.
    ~Unpacking() {
        if (stage >= 0) {
            for (const auto &s : staged)
                ::unlinkat(stage, s.c_str(), 0);
            ::close(stage);
            ::unlinkat(top, stage_name.c_str(), AT_REMOVEDIR);
        }
        if (!keep)
            for (auto it = created.rbegin(); it != created.rend(); ++it)
                ::unlinkat(top, it->c_str(), AT_REMOVEDIR); // only while still empty
    }
};
} // namespace

// Refuses empty or absolute names and any backslash or NUL, drops one trailing '/', then walks the
// components: "a//b", "./a", "a/.." and "a//" fail, "a/b/" passes.
bool oem_entry_name_ok(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.back() == '/')
        name.remove_suffix(1);
    size_t at = 0;
    for (;;) {
        size_t end = name.find('/', at);
        std::string_view comp = name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (comp.empty() || comp == "." || comp == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        at = end + 1;
    }
}

// The buffer source is created with flag 0, so it does not free data, which must outlive the
// archive; a zero size passes null. When the open fails, the source is freed here, since no
// archive took it.
zip *oem_open_archive(const void *data, size_t size, std::string &why) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_buffer_create(size ? data : nullptr, size, 0, &error);
    zip *za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        why = std::string("not an archive: ") + zip_error_strerror(&error);
        if (src)
            zip_source_free(src);
    }
    zip_error_fini(&error);
    return za;
}

int oem_check_archive(zip *za, std::vector<OemEntry> &entries, std::string &why) {
    entries.clear();
    // A negative count is a library error and zero an empty archive; both, and more than
    // kOemMaxEntries, fail before any entry is examined.
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0 || count > kOemMaxEntries) {
        why = count <= 0 ? "no entries" : "too many entries";
        return -1;
    }
    uint64_t total = 0;
    // A name counts as a folder either through its own entry or as a parent of another name, so
    // "a/b.txt" also adds the folder "a".
    std::set<std::string, std::less<>> files, folders;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        // Name, size, method and encryption must all be known; if any one is missing, the whole
        // archive fails.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || (st.valid & needed) != needed) {
            why = "unreadable entry";
            return -1;
        }
        OemEntry e;
        e.index = zip_uint64_t(i);
        std::string_view name(st.name);
        if (!oem_entry_name_ok(name)) {
            why = fail_text("name leaves the target", name);
            return -1;
        }
        e.folder = name.back() == '/';
        e.name = std::string(e.folder ? name.substr(0, name.size() - 1) : name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attributes) != 0) {
            why = fail_text("unreadable entry", name);
            return -1;
        }
        // Only Unix entries carry a mode, in the high 16 bits of the external attributes; other
        // entries keep 0644. A kind of 0 is accepted, and any other kind must match what the name
        // says, so a link fails. Any execute bit gives 0755; no other bit of the mode is kept.
        if (opsys == ZIP_OPSYS_UNIX) {
            const unsigned mode = attributes >> 16, kind = mode & S_IFMT;
            if (kind != 0 && kind != unsigned(e.folder ? S_IFDIR : S_IFREG)) {
                why = fail_text("not a plain file or folder", name);
                return -1;
            }
            if (mode & 0111)
                e.mode = 0755;
        }
        if (st.encryption_method != ZIP_EM_NONE || !zip_compression_method_supported(st.comp_method, 0)) {
            why = fail_text("encrypted or unknown method", name);
            return -1;
        }
        if (e.folder && st.size != 0) {
            why = fail_text("folder with data", name);
            return -1;
        }
        e.size = st.size;
        total += e.size;
        // Checking e.size on its own also guards the sum: an entry claiming close to 2^64 bytes
        // would wrap total around and slip under the 256 MiB limit.
        if (e.size > kOemMaxTotal || total > kOemMaxTotal) {
            why = "archive too large";
            return -1;
        }
        (e.folder ? folders : files).insert(e.name);
        // Adds every ancestor: "a/b/c.txt" adds "a/b" and then "a".
        for (std::string_view p = parent_of(e.name); !p.empty(); p = parent_of(p))
            folders.emplace(p);
        entries.push_back(std::move(e));
    }
    // A file entry "a" together with "a/b" would need "a" to be a file and a folder at once.
    for (const auto &f : files)
        if (folders.count(f)) {
            why = fail_text("a file and a folder of one name", f);
            return -1;
        }
    return 0;
}

int oem_unpack(const void *data, size_t size, const std::string &target, std::string &why) {
    ArchivePtr za(oem_open_archive(data, size, why));
    std::vector<OemEntry> entries;
    if (!za || oem_check_archive(za.get(), entries, why) != 0)
        return -1;

    FdCloser top(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.fd < 0) {
        why = fail_text("no target folder", target);
        return -1;
    }
    Unpacking u;
    u.top = top.fd;
    std::string stage_path = target + "/.oemunzip-XXXXXX";
    if (!::mkdtemp(stage_path.data())) {
        why = "cannot make the stage folder";
        return -1;
    }
    // Dropping the target and its slash leaves the name relative to top, as openat and the
    // destructor need it.
    u.stage_name = stage_path.substr(target.size() + 1);
    u.stage = ::openat(top.fd, u.stage_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // u.stage is still -1 here, so the destructor would skip the folder; it is removed directly
    // instead.
    if (u.stage < 0) {
        ::unlinkat(top.fd, u.stage_name.c_str(), AT_REMOVEDIR);
        why = "cannot open the stage folder";
        return -1;
    }

    // Everything is written before the first file takes its place.
    for (const auto &e : entries) {
        // An entry whose first component is the stage folder's name would write into the stage
        // itself.
        std::string_view first = std::string_view(e.name).substr(0, e.name.find('/'));
        if (first == u.stage_name) {
            why = fail_text("name of the stage folder", e.name);
            return -1;
        }
        // Folder entries make their own path and files make their parent's; new folders are
        // appended to u.created so they can be removed on failure.
        FdCloser folder(open_folder(top.fd, e.folder ? std::string_view(e.name) : parent_of(e.name), &u.created));
        if (folder.fd < 0) {
            why = fail_text("cannot make the folder of", e.name);
            return -1;
        }
        if (e.folder)
            continue;
        struct stat old {};
        const std::string base(base_of(e.name));
        // A rename cannot replace a folder that holds a file's name, so this is refused before
        // anything is placed; an existing file of that name is replaced by the rename.
        if (::fstatat(folder.fd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
            why = fail_text("a folder has the name of", e.name);
            return -1;
        }
        // Staged files are named by position ("0", "1", …), so u.staged[k] is the k-th file entry,
        // which the rename loop relies on.
        std::string staged = std::to_string(u.staged.size());
        if (!stage_file(za.get(), e, u.stage, staged.c_str(), why))
            return ::unlinkat(u.stage, staged.c_str(), 0), -1;
        u.staged.push_back(std::move(staged));
    }

    u.keep = true;
    size_t next = 0;
    // Walks the entries in the same order and skips folders as the first loop did, so next pairs
    // each file with its staged name. The folders exist now, so none are created.
    for (const auto &e : entries) {
        if (e.folder)
            continue;
        FdCloser folder(open_folder(top.fd, parent_of(e.name), nullptr));
        const std::string base(base_of(e.name));
        // A failure here leaves the files placed so far in the target; the destructor removes only
        // the stage and whatever is still in it.
        if (folder.fd < 0 || ::renameat(u.stage, u.staged[next].c_str(), folder.fd, base.c_str()) != 0) {
            why = fail_text("cannot put in place", e.name);
            return -1;
        }
        ++next;
    }
    // Clearing the list stops the destructor from unlinking names in the now empty stage; it still
    // removes the stage folder.
    u.staged.clear();
    // fsync on the target's descriptor puts its own entries, such as files renamed directly into
    // it, on disk.
    if (::fsync(top.fd) != 0) {
        why = "cannot sync the target";
        return -1;
    }
    return 0;
}

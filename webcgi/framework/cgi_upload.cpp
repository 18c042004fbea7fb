#include "cgi_body.h"
#include "cgi_env.h"
#include "cgi_file.h"
#include "cgi_form.h"
#include "cgi_multipart.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "nvr_path.h"
#include "request_files.h"
#include "rights.h"

#include "fsutil.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#define UPLOAD_NAME_SIZE 128
#define UPLOAD_PARAM_SIZE 256
#define UPLOAD_BODY_SIZE 1088

namespace {
const char *g_entry_name;
char g_upload_placed[UPLOAD_BODY_SIZE];
// The placed upload's content, open since the reader wrote it: every step
// after the road reads this, never the name in "/tmp" again.
int g_upload_fd = -1;
cgiFormField *g_entry_cursor;

void drop_upload_fd() {
    if (g_upload_fd >= 0)
        close(g_upload_fd);
    g_upload_fd = -1;
}

// The descriptor of an entry's temporary file: the one held since the reader
// created it, else the file opened once (no link followed, never blocking)
// when it is a regular file. -1 otherwise.
int take_entry_fd(const char *temp) {
    int fd = cgi_temp_file_take(temp);
    if (fd < 0 && temp && *temp)
        fd = open(temp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

cgiFormField *find_from(cgiFormField *e, const char *name) {
    for (; e; e = e->next)
        if (e->name && !strcmp(e->name, name))
            return e;
    return nullptr;
}

// Files and folders of the system's own in "/tmp": an upload must never
// replace them. The system's other files live in CGI_RUN_DIR, out of the
// uploads' reach; "websession" is where earlier versions kept the sessions.
const char *const system_tmp_names[] = {
    "cgilockfile", "pbdownload", ".export_down_file", "tmp_diagnostic", "kxcore", "oem.zip", "chipinfo.txt", "log",
    "websession",
};

// A host path under the root as the recorder names it.
std::string recorder_path(const char *host) {
    const std::string &root = nvr_root();
    if (!root.empty() && !strncmp(host, root.c_str(), root.size()))
        return host + root.size();
    return host;
}
} // namespace

cgiFormField *cgiEntryFirst(const char *name) {
    g_entry_name = name;
    g_entry_cursor = name ? find_from(cgiFormEntryFirst, name) : nullptr;
    return g_entry_cursor;
}

cgiFormField *cgiEntryNext() {
    if (!g_entry_cursor)
        return nullptr;
    g_entry_cursor = find_from(g_entry_cursor->next, g_entry_name);
    return g_entry_cursor;
}

int cgiFormFileName(const char *name, char *out, int room) {
    if (out && room > 0)
        out[0] = '\0';
    cgiFormField *e = name ? find_from(cgiFormEntryFirst, name) : nullptr;
    if (!e)
        return 4;
    if (!e->clientFileName || !*e->clientFileName)
        return 8;
    if (!out || room <= 0)
        return 1;
    size_t len = strlen(e->clientFileName);
    size_t n = len < size_t(room) ? len : size_t(room) - 1;
    memcpy(out, e->clientFileName, n);
    out[n] = '\0';
    return n == len ? 0 : 1;
}

const char *cgi_upload_placed_file() { return g_upload_placed; }

int cgi_upload_placed_fd() { return g_upload_placed[0] ? g_upload_fd : -1; }

bool cgi_upload_read(std::string &out, size_t limit) {
    out.clear();
    const int fd = cgi_upload_placed_fd();
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (unsigned long long)st.st_size > limit)
        return false;
    // One byte more than allowed shows content that grew since fstat.
    out.resize(limit < size_t(st.st_size) + 1 ? limit + 1 : size_t(st.st_size) + 1);
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    out.resize(got);
    if (got > limit) {
        out.clear();
        return false;
    }
    return true;
}

namespace {
// The copies "<stem>.<pid>" of requests that no longer run (killed, so that
// their own end did not remove them) go when a later request makes one: one
// read of the folder (a few files), a liveness probe of each such copy's
// process. A copy of a running request, or of a process this one cannot
// probe, stays.
void remove_orphan_copies(int dir, const char *stem) {
    const int fd = dup(dir);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    const size_t len = std::strlen(stem);
    const pid_t self = getpid();
    while (const dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (std::strncmp(name, stem, len) != 0 || name[len] != '.' || !name[len + 1])
            continue;
        char *end = nullptr;
        errno = 0;
        const long pid = std::strtol(name + len + 1, &end, 10);
        if (errno || *end || pid <= 0 || pid > INT32_MAX || pid == self || !std::isdigit((unsigned char)name[len + 1]))
            continue;
        if (request_owner_gone(int(pid), 0))
            unlinkat(dir, name, 0);
    }
    closedir(d);
}
} // namespace

RunFile::RunFile(const char *stem) {
    if (!stem || !*stem || std::strchr(stem, '/'))
        return;
    const std::string dir_path = cgi_run_path("");
    // The folder is the system's own: a folder (no link), ours, closed to others.
    int dir = open(dir_path.substr(0, dir_path.size() - 1).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (dir < 0)
        return;
    if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(dir);
        return;
    }
    remove_orphan_copies(dir, stem);
    const std::string name = std::string(stem) + "." + std::to_string(getpid());
    // A file of an earlier process with the same id goes first; this one is
    // then created anew, never opened as found, and owned by the request.
    unlinkat(dir, name.c_str(), 0);
    {
        RequestFilesHold hold;
        fd_ = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 && !request_file_own((dir_path + name).c_str(), fd_)) {
            unlinkat(dir, name.c_str(), 0);
            close(fd_);
            fd_ = -1;
        }
    }
    close(dir);
    if (fd_ >= 0)
        path_ = dir_path + name;
}

RunFile::~RunFile() {
    if (fd_ >= 0)
        close(fd_);
    if (!path_.empty())
        request_file_remove(path_.c_str());
}

bool RunFile::put(const char *data, size_t n) {
    for (size_t done = 0; done < n;) {
        ssize_t w = ::write(fd_, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

bool RunFile::finish(bool ok) {
    ok = ok && fsync(fd_) == 0;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

bool RunFile::write(std::string_view data) {
    return fd_ >= 0 && finish(put(data.data(), data.size()));
}

bool RunFile::write_upload() {
    const int in = cgi_upload_placed_fd();
    if (fd_ < 0 || in < 0)
        return false;
    bool ok = true;
    char buf[65536];
    for (off_t at = 0; ok;) {
        ssize_t n = pread(in, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = put(buf, size_t(n));
        at += n;
    }
    return finish(ok);
}

std::string cgi_upload_named_file(const char *body) {
    const std::string_view placed(g_upload_placed);
    if (!body || placed.empty())
        return "";
    const std::string_view named(body);
    if (named == placed || (named.starts_with(placed) && named.substr(placed.size()).starts_with(" & ")))
        return std::string(placed);
    return "";
}

namespace {
struct UploadLimit {
    const char *path;
    long long body;
};
constexpr UploadLimit kUploadLimits[] = {
    {"/1010", CGI_UPLOAD_LIMIT_FIRMWARE},
    {"/oem", CGI_UPLOAD_LIMIT_OEM},
    {"/6321", CGI_UPLOAD_LIMIT_SOUND},
    {"/7084", CGI_UPLOAD_LIMIT_CERT},
};

// The request's CONTENT_LENGTH read whole (cgiContentLength is an int).
bool body_over(long long limit) {
    const char *cl = getenv("CONTENT_LENGTH");
    if (cgiContentLength > limit)
        return true;
    if (!cl)
        return false;
    errno = 0;
    unsigned long long n = strtoull(cl, nullptr, 10);
    return errno == ERANGE || n > (unsigned long long)limit;
}
} // namespace

long long cgi_upload_body_limit(const char *path) {
    if (path)
        for (const auto &l : kUploadLimits)
            if (!strcmp(path, l.path))
                return l.body;
    return 0;
}

int isUploadWithoutFile(const char *path) {
    return path && (!strcmp(path, "/1010") || !strcmp(path, "/6082") || !strcmp(path, "/2079"));
}

int getQueryParam(const char *text, const char *key, char *out, int room) {
    if (!text || !key || !out || !*key || room <= 0)
        return -1;
    const char *p = strstr(text, key);
    if (!p)
        return -1;
    p += strlen(key);
    size_t n = strcspn(p, "&");
    if (n > size_t(room) - 1)
        n = size_t(room) - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    return 0;
}

int cgi_upload_name_refused(const char *base) {
    if (!base || !*base || base[0] == '.')
        return 1;
    for (const char *n : system_tmp_names)
        if (!strcmp(base, n))
            return 1;
    // A name of the temporary files' form (and of the earlier form
    // "cgicXXXXXX") could replace another request's upload while it is being
    // read.
    return (strlen(base) == strlen("cgicXXXXXX") && !strncmp(base, "cgic", 4)) ||
           cgi_temp_name_owner(base, nullptr, nullptr);
}

int cgi_copy_over(const char *src, const char *dest) {
    if (!src || !dest)
        return -1;
    int in = open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return -1;
    const int rc = cgi_copy_fd_over(in, dest);
    close(in);
    return rc;
}

int cgi_copy_fd_over(int in, const char *dest) {
    if (in < 0 || !dest)
        return -1;
    std::string dir(dest);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    std::string temp = dir + "/.upload.XXXXXX";
    // mkostemp creates with O_CREAT | O_EXCL and mode 0600; the copy is the
    // request's until it is renamed into place.
    const int out = request_file_mkstemp(temp.data(), O_NOFOLLOW);
    if (out < 0)
        return -1;
    bool ok = true;
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; ok && (n = pread(in, buf, sizeof buf, at)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        at += n;
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok && rename(temp.c_str(), dest) == 0) {
        request_file_release(temp.c_str());
        return 0;
    }
    request_file_remove(temp.c_str());
    return -1;
}

int cgi_keep_upload(const char *temp, const char *dest) {
    if (!temp || !*temp || !dest)
        return -1;
    struct stat st {};
    if (lstat(temp, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX) {
        // Kept: the file lives on at `dest`, no longer the request's.
        if (rename(temp, dest) == 0) {
            request_file_release(temp);
            return 0;
        }
        if (errno == EXDEV && cgi_copy_over(temp, dest) == 0) {
            request_file_remove(temp);
            return 0;
        }
    }
    // An image that could not be kept must not leave an older one in its place.
    unlink(dest);
    return -1;
}

namespace {
// The device's web server keeps a camera image uploaded to these routes;
// behind another server the upload road does it. The client's name and the
// query never shape the destination.
void keep_camera_image(const char *path) {
    if (strcmp(path, "/2079") != 0 && strcmp(path, "/6082") != 0)
        return;
    cgiFormField *entry = cgiEntryFirst("file");
    if (!entry || !entry->clientFileName || !*entry->clientFileName || !entry->tempFileName || !*entry->tempFileName)
        return;
    std::string dest = nvr_path(CGI_UPLOAD_CAMERA_IMAGE);
    std::string dir = dest.substr(0, dest.rfind('/'));
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        nvr_mkdirs(dir, 01777);
    // The content received is what is kept: when the file renamed into place
    // is not the one the reader wrote, that content is copied over it.
    const int fd = take_entry_fd(entry->tempFileName);
    if (fd < 0)
        return;
    struct stat held {}, kept {};
    if (cgi_keep_upload(entry->tempFileName, dest.c_str()) == 0) {
        // A file standing at the temporary name again is another program's,
        // renamed there after the one kept: the road's clean-up removes it.
        if (access(entry->tempFileName, F_OK) != 0)
            entry->tempFileName[0] = '\0'; // the file lives on as the image
        if (fstat(fd, &held) != 0 || lstat(dest.c_str(), &kept) != 0 || held.st_dev != kept.st_dev ||
            held.st_ino != kept.st_ino) {
            if (cgi_copy_fd_over(fd, dest.c_str()) != 0)
                unlink(dest.c_str());
        }
    }
    close(fd);
}
} // namespace

bool cgi_upload_place(const char *path, std::string &body_out) {
    body_out.clear();
    g_upload_placed[0] = '\0';
    drop_upload_fd();
    if (!path || !*path)
        return false;
    char body[UPLOAD_BODY_SIZE];
    if (isUploadWithoutFile(path)) {
        keep_camera_image(path);
        snprintf(body, sizeof body, "%s & %s", "temp", cgiQueryString);
        body_out = body;
        return true;
    }
    char client[UPLOAD_NAME_SIZE];
    if (cgiFormFileName("file", client, sizeof client) != 0)
        return false;
    const char *slash = client;
    for (const char *p = client; *p; ++p)
        if (*p == '/' || *p == '\\')
            slash = p + 1;
    char base[UPLOAD_NAME_SIZE];
    snprintf(base, sizeof base, "%s", slash);
    cgiFormField *entry = cgiEntryFirst("file");
    if (!entry)
        return false;

    if (!strcmp(path, "/1019") || !strcmp(path, "/oem")) {
        // The handler reads the temporary file's content; the road deletes it afterwards.
        g_upload_fd = take_entry_fd(entry->tempFileName);
        snprintf(g_upload_placed, sizeof g_upload_placed, "%s", recorder_path(entry->tempFileName).c_str());
        snprintf(body, sizeof body, "%s & %s", g_upload_placed, cgiQueryString);
    } else {
        if (cgi_upload_name_refused(base)) {
            request_file_remove(entry->tempFileName);
            entry->tempFileName[0] = '\0';
            cgi_status_reply("400 Bad Request", "file name refused");
            return false;
        }
        std::string dest = std::string("/tmp/") + base;
        // Only a route that takes a file keeps it: "/tmp" is RAM, and a file
        // posted anywhere else would stay there for good. The others' body
        // is built all the same; their temporary files go at the request's end.
        if (cgi_route_takes_upload(path)) {
            // Taken before the rename: the content goes on from here.
            const int fd = take_entry_fd(entry->tempFileName);
            bool moved = false;
            if (fd >= 0) {
                // The file lives on under its new name, the request's until
                // its handler takes it.
                const std::string host = nvr_path(dest);
                RequestFilesHold hold;
                moved = rename(entry->tempFileName, host.c_str()) == 0;
                // Not owned under its new name: not kept.
                if (moved && !request_file_moved(entry->tempFileName, host.c_str())) {
                    unlink(host.c_str());
                    moved = false;
                }
            }
            if (moved) {
                entry->tempFileName[0] = '\0';
                snprintf(g_upload_placed, sizeof g_upload_placed, "%s", dest.c_str());
                g_upload_fd = fd;
            } else if (fd >= 0) {
                close(fd);
            }
        }
        int n = snprintf(body, sizeof body, "%s", dest.c_str());
        char param[UPLOAD_PARAM_SIZE];
        if (strstr(cgiQueryString, "param:") && getQueryParam(cgiQueryString, "param:", param, sizeof param) == 0)
            snprintf(body + n, sizeof body - size_t(n), " & %s", param);
    }
    body_out = body;
    return true;
}

void cgiDealUpload() {
    char path[CGI_PATH_SIZE];
    snprintf(path, sizeof path, "%s", cgiPathInfo);
    std::string body;
    if (cgi_upload_place(path, body))
        DispatchWebReq(path, body.c_str());
}

int cgi_multipart_road() {
    // Refused before any of it is read: the upload would be spooled into
    // "/tmp", which is RAM.
    const long long limit = cgi_upload_body_limit(cgiPathInfo);
    if (limit > 0 && body_over(limit)) {
        cgi_status_reply("413 Payload Too Large", "upload too large");
        return 0;
    }
    // A body that does not parse, or that is not whole (its input ended
    // before its length, past its closing boundary too, or its time ran out:
    // answered 408), is not dispatched; the parts written go with the
    // request's files.
    if (strcmp(cgiPathInfo, "/1010") != 0 && (mpParseBody() != MP_OK || !cgi_body_whole()))
        return -1;
    cgiDealUpload();
    return 0;
}

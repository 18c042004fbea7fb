// The diagnosis file: the core service writes it, "/6310" answers its path
// and "/6311" downloads it once. The path the core service answered is kept
// in the system's own folder, and only that file is ever sent and deleted.
#include "system_misc.h"
#include "system_module.h"

#include "cgi_file.h"
#include "cgi_log.h"
#include "cgi_reply.h"
#include "fsutil.h"
#include "kxstd.h"
#include "nvr_path.h"
#include "request_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr char kBusyMarker[] = "/tmp/tmp_diagnostic";
constexpr char kExportedName[] = "diagnosis";
constexpr size_t kReplyPathOffset = 8;

bool has_dotdot_component(const std::string &p) {
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        if (p.compare(at, end - at, "..") == 0 && end - at == 2)
            return true;
        at = end + 1;
    }
    return false;
}

std::string exported_path() {
    std::string out;
    if (!nvr_read_file(cgi_run_path(kExportedName), out))
        return "";
    return out;
}

} // namespace

int on_export_diagnosis(const char *) {
    if (::access(nvr_path(kBusyMarker).c_str(), F_OK) == 0)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "Failed");
    char dir[64] = "/tmp";
    cgi_start_ipc(on_system_ipc_callback, REQUEST_EXPORT_DIAGNOSIS, sizeof dir, dir, 0);
    if (!g_callback_done.load())
        cgi_writeback_webserver(CGI_REPLY_TEXT, "Failed");
    return cgi_stop_ipc();
}

// count is the reply's size in bytes: the path is read no further.
int on_export_diagnosis_cb(int count, const void *data) {
    if (count < int(kReplyPathOffset) || !data)
        return -1;
    const auto *bytes = static_cast<const char *>(data);
    int32_t status;
    std::memcpy(&status, bytes + 4, sizeof status);
    std::string path(bytes + kReplyPathOffset, strnlen(bytes + kReplyPathOffset, size_t(count) - kReplyPathOffset));
    if (status < 0 || path.empty() || nvr_write_file_atomic(cgi_run_path(kExportedName), path, 0600) != 0) {
        cgi_writeback_webserver(CGI_REPLY_TEXT, "Failed");
    } else {
        char encoded[1024];
        get_url_encode(path.c_str(), int(path.size()), encoded, sizeof encoded);
        char text[256];
        std::snprintf(text, sizeof text, "OK/%s\r\n", encoded);
        cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    }
    g_callback_done.store(1);
    return 0;
}

int on_download_diagnosis(const char *body) {
    if (!body)
        return 0;
    char path[256];
    std::snprintf(path, sizeof path, "%s", body);
    get_url_decode(path);
    const std::string wanted = path;
    const std::string exported = exported_path();
    if (exported.empty() || wanted != exported || wanted.compare(0, 5, "/tmp/") != 0 || has_dotdot_component(wanted))
        return 0;
    const std::string host = nvr_path(wanted), note = cgi_run_path(kExportedName);
    // "/tmp" is open to every program: no link followed, never blocking, a
    // regular file, and every later step reads that descriptor.
    struct stat st {};
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    {
        // The file and its note are this request's from here: both go at the
        // end, however the request ends. A full list takes neither.
        RequestFilesHold hold;
        const bool file_owned = request_file_own(host.c_str(), fd);
        if (!file_owned || !request_file_own(note.c_str())) {
            if (file_owned)
                request_file_release(host.c_str());
            ::close(fd);
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        }
    }
    if (!cgi_reply_begin()) {
        ::close(fd);
        return 0;
    }
    std::printf("Content-Type:application/octet-stream\r\n");
    std::printf("Content-Disposition: attachment; filename= %s\r\n\r\n", wanted.substr(wanted.rfind('/') + 1).c_str());
    // A client that goes away ends the copy; the file is removed all the same.
    if (cgi_reply_copy(fd) != 0) {
        CGI_LOG("fd_in:%d fd_out:%d filestat.st_size:%d", fd, 1, int(st.st_size));
        CGI_LOG("Error copying input file [%d] to output file [%d]\n", fd, 1);
    }
    cgi_reply_end();
    ::close(fd);
    request_file_remove(host.c_str());
    request_file_remove(note.c_str());
    return 0;
}

// Restart, restart state, factory restore, configuration export, download
// and import, host name and device id.
#include "system_maintenance.h"
#include "system_module.h"

#include "cgi_file.h"
#include "cgi_form.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "request_files.h"
#include "request_programs.h"
#include "runner.h"
#include "session.h"
#include "store_records.h"
#include "vodaved.h"
#include "utf8_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define LOG_SUB_RESTART 200
#define LOG_SUB_EXPORT_CONFIG 213
#define LOG_SUB_IMPORT_CONFIG 214
#define LOG_SUB_RESTORE 215
#define LOG_PARAM_SYSTEM 900
#define SERVICE_NAME_SIZE 32

namespace {
// The first bytes of a small file as text (NUL-terminated within room);
// false when it cannot be opened or is no regular file. The note lies in
// "/tmp": no link followed, never blocking (a pipe planted there is refused).
bool read_note(const char *path, char *out, size_t room) {
    out[0] = '\0';
    const int fd = ::open(nvr_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    size_t n = 0;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (regular && n < room - 1) {
        const ssize_t r = ::read(fd, out + n, room - 1 - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        n += size_t(r);
    }
    out[n] = '\0';
    ::close(fd);
    return regular;
}

// "/tmp/<name>" with a plain name that is not one of the system's own.
bool plain_tmp_file(const char *path) {
    if (std::strncmp(path, "/tmp/", 5) != 0)
        return false;
    const char *name = path + 5;
    return *name && !std::strchr(name, '/') && !cgi_upload_name_refused(name);
}

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
} // namespace

// A setting stored even where the store holds no such key yet.
int system_store_param_int(const char *key, int value) {
    const int r = set_param_int(KXDB_PATH, key, value);
    return r == 1 ? add_param_value(KXDB_PATH, key, std::to_string(value).c_str()) : r;
}

void system_notify(int request_code, const void *payload, int size) {
    cgi_start_ipc(on_system_ipc_callback, request_code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

int on_restart_device(const char *) {
    system_send_log(LOG_SUB_RESTART, LOG_PARAM_SYSTEM);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_RESTART_DEVICE, 0, nullptr, CGI_IPC_NO_WAIT);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    return cgi_stop_ipc();
}

int fix_motion_intervals() {
    return edit_motion(KXDB_PATH, 0, [](motion &m) {
        if (m.interval == 0)
            m.interval = 20;
        if (m.email_interval == 0)
            m.email_interval = 20;
        return 0;
    });
}

int on_get_restart_state(const char *) {
    const bool up = ::access(nvr_path(SYSTEM_CORE_MARKER).c_str(), R_OK) == 0;
    // A repair the restart poll makes on its way: the reply tells the core's
    // state, not the repair's, and a refused write is made again at the next poll.
    (void)fix_motion_intervals();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, up ? "OK" : "NO OK");
}

int on_restore_device(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    int32_t keep[2] = {json_int_or(json.get(), "keepIp", 0), json_int_or(json.get(), "keepUser", 0)};
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    system_notify(REQUEST_RESTORE_DEFAULTS, keep, sizeof keep);
    system_notify(REQUEST_RESTORE_APPLY, nullptr, 0);
    system_send_log(LOG_SUB_RESTORE, LOG_PARAM_SYSTEM);
    system_notify(REQUEST_RESTART_DEVICE, nullptr, 0);
    return 0;
}

int on_export_config(const char *) {
    // The tool names its export only once it is made (in the note), so it
    // is waited for, not stopped: a request ended meanwhile removes the
    // export it made and the note naming it, then ends.
    RequestEndDeferred deferred;
    if (!deferred.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const bool exported = web_system({"kxprofile", "-e", nvr_path("/tmp")}) == 0;
    char path[256];
    const bool noted = exported && read_note(SYSTEM_EXPORT_NOTE, path, sizeof path);
    if (noted)
        path[std::strcspn(path, "\r\n")] = '\0';
    if (deferred.signalled() && noted && plain_tmp_file(path)) {
        ::unlink(nvr_path(path).c_str());
        ::unlink(nvr_path(SYSTEM_EXPORT_NOTE).c_str());
    }
    deferred.finish();
    if (!exported)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    char reply[512] = "OK";
    if (noted && std::strchr(path, '/'))
        std::snprintf(reply, sizeof reply, "OK filename=%s\r\n", base_name(path));
    system_send_log(LOG_SUB_EXPORT_CONFIG, LOG_PARAM_SYSTEM);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, reply);
}

int on_download_config(const char *) {
    char path[1168];
    if (!read_note(SYSTEM_EXPORT_NOTE, path, sizeof path))
        return -1;
    path[std::strcspn(path, "\r\n")] = '\0';
    // Only an export of the configuration tool: a plain file directly in
    // "/tmp", never a link, a folder or one of the system's own files.
    if (!plain_tmp_file(path))
        return -1;
    const std::string host = nvr_path(path);
    // Never blocking (a pipe planted at the name is refused, not waited on).
    struct stat st {};
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The export is this request's from here: it goes at the end, however
    // the request ends. A full list does not take it.
    if (!request_file_own(host.c_str(), fd)) {
        ::close(fd);
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    if (!cgi_reply_begin()) {
        ::close(fd);
        return -1;
    }
    char head[1400];
    int n = std::snprintf(head, sizeof head,
                          "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= %s\r\n\r\n",
                          base_name(path));
    // A client that goes away ends the copy; the export is removed all the same.
    if (cgi_reply_write(head, size_t(n)) == 0)
        cgi_reply_copy(fd);
    cgi_reply_end();
    ::close(fd);
    request_file_remove(host.c_str());
    return 0;
}

int on_import_config(const char *body) {
    if (!body)
        return -1;
    // The file this request's upload placed, and nothing else.
    const std::string named = cgi_upload_named_file(body);
    if (named.empty() || !plain_tmp_file(named.c_str()))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const std::string host = nvr_path(named);
    // The tool imports a private copy of what the upload road received, not
    // whatever the name in "/tmp" holds by now.
    RunFile copy("config_import");
    RunOptions quiet;
    quiet.discard_output = true;
    // One import at a time: a second one meanwhile answers its error at
    // once and changes nothing, so "OK" names the settings stored.
    const int busy = file_try_lock(cgi_run_path("import.lock").c_str());
    if (busy < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The import replaces the accounts whole: a session of a removed or
    // changed account must not outlive them, so every other session is
    // ended first, made final only once the import succeeded (a refused
    // file ends none), and a session store that refuses imports nothing.
    // Only the importing session stays. A request ended meanwhile stops
    // the tool, which imports in one transaction; a tool ended by a signal
    // may have written its commit just before, though the store's index
    // does not show it yet (the next opener recovers it): its sessions are
    // ended as for an import made, and the request ends after that commit.
    const SessionInfo *acting = cgi_acting_session();
    bool done = false, imported = false, ended = false;
    {
        RequestEndDeferred deferred;
        SessionEnding others;
        if (deferred.ok() && !copy.path().empty() && copy.write_upload() &&
            others.end_others(acting ? acting->id.c_str() : nullptr) == 0) {
            const int st = request_run_stoppable(deferred, {"kxprofile", "-i", copy.path()}, quiet);
            done = st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
            // A tool stopped by a signal counts as imported, though it is no "OK".
            imported = done || (st >= 0 && WIFSIGNALED(st));
        }
        ended = imported && others.commit() == 0;
        if (imported && deferred.signalled())
            system_send_log(LOG_SUB_IMPORT_CONFIG, LOG_PARAM_SYSTEM);
    }
    // The upload goes (only this request's file: another upload may stand
    // at the name by now).
    request_file_remove(host.c_str());
    file_unlock(busy);
    if (!done || !ended)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    system_send_log(LOG_SUB_IMPORT_CONFIG, LOG_PARAM_SYSTEM);
    return 0;
}

int on_set_system_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    char host_name[128] = "";
    if (!json_get_text(json.get(), "hostName", host_name, sizeof host_name) || !*host_name ||
        !json_int_in(json.get(), "deviceId", 1, 255))
        return -1;
    int32_t device_id = json_int_or(json.get(), "deviceId", 0);
    // The host name and the device id are stored together or not at all.
    store::transaction txn(KXDB_PATH);
    if (!txn.ok() || edit_network(KXDB_PATH, [&](network &n) {
        std::memset(n.hostName, 0, sizeof n.hostName);
        nvr_copy_text(n.hostName, sizeof n.hostName, host_name);
        return 0;
    }) != 0 || system_store_param_int("deviceid", device_id) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    system_notify(REQUEST_SET_DEVICE_ID, &device_id, sizeof device_id);
    char service[SERVICE_NAME_SIZE] = "hostname";
    cgi_start_ipc(on_system_ipc_callback, REQUEST_APPLY_SERVICE, sizeof service, service, CGI_IPC_NO_WAIT);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    return cgi_stop_ipc();
}

// The OEM area's accounts, bulk camera addressing and the download stub.
#include "system_misc.h"
#include "system_module.h"

#include "cgi_form.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "store_records.h"
#include "system_store.h"
#include "vodaved.h"

#include "fsutil.h"
#include "oem_archive.h"
#include "runner.h"
#include "text_codec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace {
// Stores the channel's camera address; the rest of the record stays.
[[nodiscard]] int write_camera_ip(const char *db, int channel, const char *address) {
    return edit_camera(db, channel, [&](camera &c) {
        std::snprintf(c.ipAddr, sizeof c.ipAddr, "%s", address);
        return 0;
    });
}

#define OEM_AREA "/mnt/nand2"
#define OEM_UPLOAD_MARKER "/mnt/nand2/oem_upload"
#define OEM_KEY_SIZE 32

// The package's plain archive: the Base64 text decoded, then decrypted with
// the key. Empty when either fails.
std::string open_package(const std::string &text, const char *key) {
    const int length = int(text.size());
    std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[text.size() + 1]);
    std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[text.size() + 1]);
    if (!decoded || !plain)
        return {};
    int n = kx_base64_decode(text.c_str(), decoded.get(), length);
    if (n <= 0)
        return {};
    n = aesDecryWeb(decoded.get(), key, plain.get(), n);
    return n > 0 ? std::string(reinterpret_cast<const char *>(plain.get()), size_t(n)) : std::string();
}

// Runs the unpacker with the archive on its input.
bool unpack_archive(const std::string &archive) {
    const std::string area = nvr_path(OEM_AREA);
    if (nvr_mkdirs(area) != 0)
        return false;
    RunOptions opts;
    opts.stdin_data = &archive;
    opts.discard_output = true;
    return nvr_run_ok({"oemunzip", area}, opts) == 0;
}

// Creates the marker, or refreshes its time when it exists.
bool touch_marker(const char *path) {
    int fd = ::open(nvr_path(path).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::futimens(fd, nullptr) == 0;
    return ::close(fd) == 0 && ok;
}

int oem_reply(bool ok) { return cgi_writeback_webserver(CGI_REPLY_TEXT, ok ? "OK" : "ERROR"); }
} // namespace

// The body names this request's upload (its temporary file) and carries the
// key after "aes=" (up to the next '&', at most 32 characters). Every entry
// of the archive is checked before anything is unpacked; "OK" and the marker
// only after the whole package was unpacked.
int on_upload_oem(const char *body) {
    if (!body)
        return oem_reply(false);
    std::string_view text(body);
    const std::string named = cgi_upload_named_file(body);
    const size_t at = text.find("aes=", named.size());
    if (named.empty() || at == std::string_view::npos)
        return oem_reply(false);
    std::string_view key = text.substr(at + 4);
    key = key.substr(0, key.find('&'));
    if (key.size() > OEM_KEY_SIZE)
        return oem_reply(false);
    const std::string host = nvr_path(named);
    // The content the upload road received, whatever the name holds by now.
    std::string package;
    if (!cgi_upload_read(package, kOemMaxPackageText))
        return oem_reply(false);
    const std::string archive = open_package(package, std::string(key).c_str());
    package.clear();
    package.shrink_to_fit();
    if (archive.empty())
        return oem_reply(false);
    ::unlink(host.c_str());
    return oem_reply(unpack_archive(archive) && touch_marker(OEM_UPLOAD_MARKER));
}

int read_users_oem(const char *db, oem_user *records, int *count) {
    return read_oem_users(db, records, count);
}

int on_get_oem_user_list(const char *) {
    std::unique_ptr<oem_user[]> users(new (std::nothrow) oem_user[OEM_USER_ROWS]());
    if (!users || ::access(nvr_path(VODAVED_OEM_DB).c_str(), F_OK) != 0)
        return 0;
    int count = 0;
    read_users_oem(VODAVED_OEM_DB, users.get(), &count);
    if (count < 0 || count > OEM_USER_ROWS)
        count = count < 0 ? 0 : OEM_USER_ROWS;
    json_ptr list(json_object_new_array());
    for (int i = 0; i < count; ++i) {
        const oem_user &u = users[i];
        if (!u.enable)
            continue;
        json_object *o = json_object_new_object();
        json_add_int(o, "id", u.id);
        json_add_int(o, "enable", u.enable);
        json_object_object_add(o, "name", json_field_text(u.name));
        json_add_int(o, "type", u.type);
        json_add_int(o, "permission", u.permission);
        json_add_int(o, "remotePermission", u.remotePermission);
        json_object_array_add(list.get(), o);
    }
    return cgi_reply_json(list.get());
}

// A body that is no JSON or a "startip" that is no dotted IPv4 address
// stores nothing. The loops stop at the recorder's channels (at most 64),
// and at once when there are no channels per address.
int on_assign_ipc_ip(const char *body) {
    if (!body)
        return 0;
    json_ptr json = json_parse_body(body);
    char start[32] = {};
    in_addr addr{};
    if (!json || !json_get_text(json.get(), "startip", start, sizeof start) || ::inet_pton(AF_INET, start, &addr) != 1)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    int32_t num = 0, per = 0;
    json_get_int(json.get(), "chnNum", num);
    json_get_int(json.get(), "chnFre", per);
    int limit = get_param_int(KXDB_PATH, "max_cameras", 32);
    if (limit > 64)
        limit = 64;
    const auto *octets = reinterpret_cast<const unsigned char *>(&addr);
    int channel = 0;
    for (int i = 0; per > 0 && i < num && channel < limit; ++i) {
        char ip[32];
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", octets[0], octets[1], octets[2], unsigned(octets[3] + i) % 256u);
        for (int j = 0; j < per && channel < limit; ++j)
            if (write_camera_ip(KXDB_PATH, channel++, ip) != 0)
                return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_dw_download(const char *) { return cgi_writeback_webserver(CGI_REPLY_TEXT, "NG download"); }

namespace {
// Opens a recorder path for reading inside the recorder's root, component
// by component: no link is followed and no ".." leaves the root. -1 unless
// it names a regular file.
int open_in_root(std::string_view path) {
    if (!path.starts_with('/'))
        return -1;
    const std::string &root = nvr_root();
    int dir = ::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dir >= 0) {
        path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
        const size_t slash = path.find('/');
        const std::string part(path.substr(0, slash));
        const bool last = slash == std::string_view::npos || path.find_first_not_of('/', slash) == std::string_view::npos;
        if (part.empty() || part == "." || part == "..") {
            ::close(dir);
            return -1;
        }
        int next = ::openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
        ::close(dir);
        if (last) {
            struct stat st {};
            if (next >= 0 && (::fstat(next, &st) != 0 || !S_ISREG(st.st_mode))) {
                ::close(next);
                return -1;
            }
            return next;
        }
        dir = next;
        path.remove_prefix(slash);
    }
    return -1;
}
} // namespace

int on_download_file(const char *path) {
    if (!path)
        return -1;
    int fd = open_in_root(path);
    if (fd < 0)
        return -1;
    if (!cgi_reply_begin()) {
        ::close(fd);
        return -1;
    }
    const char *slash = std::strrchr(path, '/');
    std::string head = "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= ";
    head += slash ? slash + 1 : path;
    head += "\r\n\r\n";
    if (cgi_reply_write(head.data(), head.size()) == 0)
        cgi_reply_copy(fd);
    cgi_reply_end();
    ::close(fd);
    return 0;
}

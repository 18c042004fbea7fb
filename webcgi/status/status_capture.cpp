// Packet capture: start tcpdump on one interface into a folder of one of the
// recorder's disks, stop it, and download the capture as a tar archive.
// Programs get every value as a separate argument; files are moved and
// removed with file-system calls.
#include "json_ptr.h"
#include "status_module.h"

#include "cgi_disk.h"
#include "cgi_reply.h"
#include "net_utils.h"
#include "request_files.h"
#include "request_programs.h"
#include "runner.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::string_view kPrefix = "qtpcap-";
constexpr const char *kArchive = "packet.tar";
constexpr size_t kPathMax = 127;

struct CaptureRequest {
    char nic[8] = "";
    char ip[64] = "";
    char port[32] = "";
    char mnt_path[128] = "";
    std::string host_dir; // mnt_path as a host path, once checked
};

bool is_address(const char *text) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1;
}

bool is_port(const char *text) {
    if (!*text || strlen(text) > 5)
        return false;
    for (const char *p = text; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    long v = strtol(text, nullptr, 10);
    return v >= 1 && v <= 65535;
}

// Every value is checked before anything is stopped, deleted or started; the
// folder must lie on one of the recorder's own disks.
int check_capture_request(CaptureRequest &r) {
    if (!r.nic[0] || if_nametoindex(r.nic) == 0)
        return -1;
    if (r.ip[0] && !is_address(r.ip))
        return -1;
    if (r.port[0] && !is_port(r.port))
        return -1;
    if (r.mnt_path[0] != '/' || cgi_disk_dir(r.mnt_path, r.host_dir) != 0)
        return -1;
    return 0;
}

// The interface's IPv6 address: kind 0 a global one, kind 1 a link-local
// one. 0 when found.
int net_get_ipv6_ifaddr(int kind, const char *nic, char *address, size_t address_size, char *prefix,
                        size_t prefix_size) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int found = -1;
    for (ifaddrs *a = list; a && found != 0; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6 || strcmp(a->ifa_name, nic) != 0)
            continue;
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr);
        const bool link_local = IN6_IS_ADDR_LINKLOCAL(&sin6->sin6_addr);
        const bool global = !link_local && !IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr);
        if ((kind == 0 && !global) || (kind == 1 && !link_local))
            continue;
        if (!inet_ntop(AF_INET6, &sin6->sin6_addr, address, socklen_t(address_size)))
            continue;
        int bits = 0;
        if (a->ifa_netmask) {
            const auto *m = reinterpret_cast<const sockaddr_in6 *>(a->ifa_netmask);
            for (unsigned char byte : m->sin6_addr.s6_addr)
                bits += __builtin_popcount(byte);
        }
        snprintf(prefix, prefix_size, "%d", bits);
        found = 0;
    }
    freeifaddrs(list);
    return found;
}

// host <IPv4> [|| host <IPv6>] [&& host <ip>] [&& port <port>]
std::string capture_filter(const CaptureRequest &r) {
    if_netconf conf{};
    if_get_netconf(r.nic, &conf);
    std::string filter = "host " + std::string(field_text(conf.ip));
    char ip6[64] = "", prefix[16] = "";
    if (net_get_ipv6_ifaddr(0, r.nic, ip6, sizeof ip6, prefix, sizeof prefix) == 0 ||
        net_get_ipv6_ifaddr(1, r.nic, ip6, sizeof ip6, prefix, sizeof prefix) == 0)
        filter += " || host " + std::string(ip6);
    if (r.ip[0])
        filter += " && host " + std::string(r.ip);
    if (r.port[0])
        filter += " && port " + std::string(r.port);
    return filter;
}

// Regular files of the folder whose names pass `keep`.
template <class F> std::vector<std::string> files_of(const std::string &dir, F keep) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        struct stat st {};
        if (keep(std::string_view(name)) && lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    closedir(d);
    return names;
}

bool is_capture_name(std::string_view name) {
    if (name.size() != kPrefix.size() + 14 || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    for (char c : name.substr(kPrefix.size()))
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A client that goes away ends the copy: the caller removes the files all
// the same.
void stream_archive(const std::string &archive) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return; // no archive: nothing at all is written
    if (cgi_reply_begin()) {
        char header[128];
        snprintf(header, sizeof header,
                 "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= %s\r\n\r\n",
                 kArchive);
        if (cgi_reply_write(header, strlen(header)) == 0)
            cgi_reply_copy(fd);
        cgi_reply_end();
    }
    close(fd);
}
} // namespace

int on_start_packet_capture(const char *body) {
    if (!body)
        return 0;
    json_ptr json = json_parse_body(body);
    if (!json || !json_object_is_type(json.get(), json_type_object))
        return 0;
    CaptureRequest r;
    json_get_text(json.get(), "ip", r.ip, sizeof r.ip);
    json_get_text(json.get(), "port", r.port, sizeof r.port);
    json_get_text(json.get(), "nic", r.nic, sizeof r.nic);
    json_get_text(json.get(), "mntPath", r.mnt_path, sizeof r.mnt_path);
    if (check_capture_request(r) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    char name[32];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(name, sizeof name, "qtpcap-%Y%m%d%H%M%S", &local);
    const std::string filter = capture_filter(r);

    RunOptions quiet;
    quiet.discard_output = true;
    nvr_run({"killall", "tcpdump"}, quiet);
    nvr_run({"killall", "webmonitor"}, quiet);
    for (const auto &old : files_of(r.host_dir, [](std::string_view n) { return n.substr(0, kPrefix.size()) == kPrefix; }))
        unlink((r.host_dir + "/" + old).c_str());
    nvr_run_background({"tcpdump", "-i", r.nic, "-s", "0", "-C", "25", "-W", "2", "-w", r.host_dir + "/" + name,
                        filter});
    nvr_run_background({"/www/webmonitor", "tcpdump", "300"});

    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "dirPath", r.mnt_path);
    json_add_text(reply.get(), "fileName", name);
    return cgi_reply_json(reply.get());
}

int on_stop_packet_capture(const char *) {
    nvr_run_background({"killall", "tcpdump"});
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// Only the capture's own files and the archive made of them are moved,
// archived and deleted: the body may name any folder of a disk.
int on_download_packet_capture(const char *body) {
    if (!body)
        return 0;
    std::string_view text(body);
    size_t slash = text.rfind('/');
    if (text.empty() || slash == std::string_view::npos)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    const std::string dir(text.substr(0, slash));
    const std::string name(text.substr(slash + 1));
    std::string host_dir;
    if (!is_capture_name(name) || dir.empty() || cgi_disk_dir(dir.c_str(), host_dir) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // The members and the archive are the request's from here: they go at
    // the end, however the request ends. When the list has no room for one
    // of them, the capture's files stay as they are and nothing is made.
    std::vector<std::string> members;
    bool listed = true;
    for (const char *suffix : {"0", "1", ""}) {
        const std::string member = name + suffix + ".pcap";
        const std::string from = host_dir + "/" + name + suffix, to = host_dir + "/" + member;
        if (dir.size() + 1 + name.size() + strlen(suffix) > kPathMax)
            continue;
        RequestFilesHold hold;
        struct stat st {};
        if (lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            rename(from.c_str(), to.c_str());
        if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (!(listed = request_file_own(to.c_str())))
                break;
            members.push_back(member);
        }
    }
    const std::string archive = host_dir + "/" + kArchive;
    unlink(archive.c_str());
    if (!listed || !request_file_own(archive.c_str())) { // made by tar: removed by its name
        for (const auto &m : members)
            request_file_release((host_dir + "/" + m).c_str());
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    if (!members.empty()) {
        std::vector<std::string> argv = {"tar", "-cf", archive, "-C", host_dir};
        argv.insert(argv.end(), members.begin(), members.end());
        RunOptions quiet;
        quiet.discard_output = true;
        // tar ends with the request: killed and waited for at a termination,
        // before its archive is removed.
        (void)request_run(argv, quiet);
    }
    stream_archive(archive);
    request_file_remove(archive.c_str());
    for (const auto &m : members)
        request_file_remove((host_dir + "/" + m).c_str());
    return 0;
}

// The recorder's log: search one page, one entry's detail text, the CSV
// export and whether an export is still being prepared.
#include "system_module.h"
#include "system_status_routes.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "json_stream.h"
#include "kxfs.h"
#include "log_record.h"
#include "net_utils.h"
#include "nvr_path.h"
#include "request_files.h"
#include "trans.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#define LOG_WEB_MARKER_PARENT "/tmp"
#define LOG_WEB_MARKER_DIR "log"
#define LOG_WEB_MARKER_NAME "log_web"
#define LOG_WEB_MARKER LOG_WEB_MARKER_PARENT "/" LOG_WEB_MARKER_DIR "/" LOG_WEB_MARKER_NAME

namespace {
// "/tmp/log/log_web" while an export is prepared. "/tmp" is open to every
// program, so nothing in that path is followed: a link in place of the
// folder or of the marker is removed (the link itself, never what it names)
// and the marker is made anew, never opened for writing.
class ExportMarker {
public:
    ExportMarker() {
        int tmp = open(nvr_path(LOG_WEB_MARKER_PARENT).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0)
            return;
        for (int round = 0; round < 2 && dir_ < 0; ++round) {
            mkdirat(tmp, LOG_WEB_MARKER_DIR, 0755);
            dir_ = openat(tmp, LOG_WEB_MARKER_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir_ < 0 && (errno == ELOOP || errno == ENOTDIR))
                unlinkat(tmp, LOG_WEB_MARKER_DIR, 0);
        }
        close(tmp);
        // The marker is the request's from its creation: however the request
        // ends, "/1022" does not report an export that no longer runs.
        RequestFilesHold hold;
        for (int round = 0; round < 2 && dir_ >= 0 && !made_; ++round) {
            int fd = openat(dir_, LOG_WEB_MARKER_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            struct stat st {};
            if (fd >= 0) {
                // Not listed: not made.
                made_ = owned_ = request_file_own(path_.c_str(), fd);
                refused_ = !owned_;
                if (refused_)
                    unlinkat(dir_, LOG_WEB_MARKER_NAME, 0);
                close(fd);
                break;
            } else if (errno != EEXIST || fstatat(dir_, LOG_WEB_MARKER_NAME, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                break;
            } else if (S_ISLNK(st.st_mode)) {
                unlinkat(dir_, LOG_WEB_MARKER_NAME, 0);
            } else {
                // A marker left by an export that ended without its removal:
                // taken over when it can be listed.
                made_ = owned_ = request_file_own(path_.c_str());
                refused_ = !owned_;
                break;
            }
        }
    }
    ~ExportMarker() {
        if (made_)
            unlinkat(dir_, LOG_WEB_MARKER_NAME, 0);
        if (owned_)
            request_file_release(path_.c_str());
        if (dir_ >= 0)
            close(dir_);
    }
    ExportMarker(const ExportMarker &) = delete;
    ExportMarker &operator=(const ExportMarker &) = delete;
    // The request's file list had no room for it: the export does not run.
    bool refused() const { return refused_; }

private:
    const std::string path_ = nvr_path(LOG_WEB_MARKER);
    int dir_ = -1;
    bool made_ = false, owned_ = false, refused_ = false;
};

// Set by a handler before it sends its request; read by its reply builder.
char g_log_language[32];
int g_log_page;
int g_export_main_type;

struct MainType {
    int type, index;
    const char *word;
};
constexpr MainType kMainTypes[] = {
    {1, 1, "All"}, {2, 2, "Event"}, {4, 3, "Operation"}, {8, 4, "Information"}, {32, 5, "Exception"}, {64, 6, "Debug"},
};

const char *export_word(int main_type) {
    for (const auto &m : kMainTypes)
        if (m.type == main_type)
            return m.word;
    return "All";
}

// A short text held in place: a translation or a time.
struct ShortText {
    char s[128] = "";
    operator std::string_view() const { return s; }
};

ShortText translated(long long key) {
    ShortText t;
    trans_get_value(key, t.s, sizeof t.s);
    return t;
}

ShortText local_time_text(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    ShortText text;
    snprintf(text.s, sizeof text.s, "%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The client address without an IPv4-mapped prefix or a zone.
std::string_view shown_ip(const log_info &e) {
    std::string_view ip = field_text(e.ip);
    if (ip.substr(0, 7) == "::ffff:" && ip.find('.') != std::string_view::npos)
        return ip.substr(7);
    return ip.substr(0, ip.find('%'));
}

int32_t detail_word(const log_info &e, int k) {
    const unsigned char *p = e.detail + 4 * k;
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

void time_to_string_local_ex(time_t seconds, char *text, size_t size) {
    tm local{};
    localtime_r(&seconds, &local);
    snprintf(text, size, "%4d-%02d-%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
}

// The request's two times; the end time keeps the daylight-saving flag the
// start time's conversion set.
void read_times(json_object *body, const char *format, log_search &s) {
    tm t{};
    t.tm_isdst = -1;
    strptime(json_text_or_empty(json_member(body, "startTime")), format, &t);
    s.start_time = int32_t(mktime(&t));
    strptime(json_text_or_empty(json_member(body, "endTime")), format, &t);
    s.end_time = int32_t(mktime(&t));
}

void read_sub_types(json_object *body, log_search &s) {
    json_object *list = json_member(body, "subTypeArr");
    size_t n = std::min(json_array_len(list), size_t(LOG_SEARCH_SUB_TYPES));
    int32_t count = 0;
    for (size_t i = 0; i < n; ++i)
        if (int v = 0; json_list_int(list, i, v))
            s.sub_types[count++] = int64_t(v);
    s.sub_type_count = count;
}

void store_language(json_object *body) {
    snprintf(g_log_language, sizeof g_log_language, "%s", json_text_or_empty(json_member(body, "language")));
}

// An operation export whose first sub type is not 10 carries three 30-bit
// selections (each + 10) of the sub types based at 101, 131 and 200.
void expand_operation_sub_types(log_search &s) {
    if (s.main_type != LOG_MAIN_TYPE_OPERATION || s.sub_types[0] == 10)
        return;
    static constexpr int64_t bases[3] = {101, 131, 200};
    int64_t list[90];
    int n = 0;
    for (int g = 0; g < 3; ++g) {
        const uint32_t selection = uint32_t(int32_t(s.sub_types[g]) - 10);
        for (int b = 0; b < 30; ++b)
            if (selection >> b & 1u)
                list[n++] = bases[g] + b;
    }
    memset(s.sub_types, 0, sizeof s.sub_types);
    memcpy(s.sub_types, list, sizeof(int64_t) * size_t(n));
    s.sub_type_count = n;
}

// The export's data file is the core service's file under "/tmp", opened
// once: no link followed, never blocking, a regular file, and every later
// step reads that descriptor. A reply naming anything else (a folder, a link,
// a pipe, a file elsewhere) is left alone: -1.
int open_export_file(const std::string &path) {
    if (path.compare(0, 5, "/tmp/") != 0 || path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return -1;
    int fd = open(nvr_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The export's reply goes out through one buffer, written when full and at
// the end: one write per 64 KiB, however long the export. A write that fails
// (the client is gone) ends the reply: nothing more is formatted or written.
class ReplyBuffer {
public:
    static constexpr size_t kSize = 64 * 1024;
    bool failed() const { return failed_; }
    void put(std::string_view s) {
        while (!s.empty() && !failed_) {
            const size_t n = std::min(s.size(), kSize - used_);
            memcpy(data_.get() + used_, s.data(), n);
            used_ += n;
            s.remove_prefix(n);
            if (used_ == kSize)
                flush();
        }
    }
    void flush() {
        for (size_t at = 0; at < used_ && !failed_;) {
            const ssize_t w = write(STDOUT_FILENO, data_.get() + at, used_ - at);
            if (w > 0)
                at += size_t(w);
            else if (w == 0 || errno != EINTR)
                failed_ = true;
        }
        used_ = 0;
    }

private:
    std::unique_ptr<char[]> data_ = std::make_unique<char[]>(kSize);
    size_t used_ = 0;
    bool failed_ = false;
};

// While the export writes, a client that is gone fails the write (EPIPE)
// instead of ending the process before its data file and marker are removed.
class BrokenPipeFails {
public:
    BrokenPipeFails() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old_);
    }
    ~BrokenPipeFails() { sigaction(SIGPIPE, &old_, nullptr); }
    BrokenPipeFails(const BrokenPipeFails &) = delete;
    BrokenPipeFails &operator=(const BrokenPipeFails &) = delete;

private:
    struct sigaction old_ {};
};

// Reads up to `size` bytes; fewer only at the end of the file or on an error.
size_t read_full(int fd, void *data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t r = read(fd, static_cast<char *>(data) + got, size - got);
        if (r > 0)
            got += size_t(r);
        else if (r == 0 || errno != EINTR)
            break;
    }
    return got;
}

template <class T> std::string_view decimal(T v, char (&text)[24]) {
    return std::string_view(text, size_t(std::to_chars(text, text + sizeof text, v).ptr - text));
}

void put_row(ReplyBuffer &out, int32_t n, const log_export_entry &e) {
    const log_info &l = e.entry;
    const ShortText when = local_time_text(l.pts), main = translated(log_main_type_to_index(l.mainType)),
                    sub = translated(int32_t(l.subType)), parameter = translated(l.parameter);
    const std::string_view detail = field_text(e.text);
    char number[24], channel[24];
    for (std::string_view part : {decimal(n, number), std::string_view(","), std::string_view(when),
                                  std::string_view(","), std::string_view(main), std::string_view(","),
                                  std::string_view(sub), std::string_view(","),
                                  parameter.s[0] ? std::string_view(parameter) : std::string_view("N/A"),
                                  std::string_view(","), field_text(l.user), std::string_view(","), shown_ip(l),
                                  std::string_view(","), decimal(l.chanNo, channel), std::string_view(",\""),
                                  detail.empty() ? std::string_view("N/A") : detail, std::string_view("\",\r\n")})
        out.put(part);
}

// The data file: a count, then that many entries, read whole entries at a
// time, at least 64 KiB a read. A file cut short ends with its last whole
// entry.
void export_rows(int fd, ReplyBuffer &out) {
    constexpr size_t kBlockEntries = (64 * 1024 + sizeof(log_export_entry) - 1) / sizeof(log_export_entry);
    int32_t count = 0;
    if (read_full(fd, &count, sizeof count) != sizeof count)
        return;
    auto block = std::make_unique<log_export_entry[]>(kBlockEntries);
    for (int32_t n = 1; n <= count && !out.failed();) {
        const size_t got = read_full(fd, block.get(), sizeof(log_export_entry) * kBlockEntries) / sizeof(log_export_entry);
        for (size_t i = 0; i < got && n <= count && !out.failed(); ++i, ++n)
            put_row(out, n, block[i]);
        if (got < kBlockEntries)
            return;
    }
}
} // namespace

int log_main_type_to_index(int main_type) {
    for (const auto &m : kMainTypes)
        if (m.type == main_type)
            return m.index;
    return -1;
}

int check_log_info(json_object *body) {
    int first = 0;
    if (!json_has(body, "language") || !json_int_in(body, "mainType", 1, 64) ||
        !json_list_int(json_member(body, "subTypeArr"), 0, first) || first <= 9 ||
        !json_has(body, "startTime") || !json_has(body, "endTime") ||
        !json_has(body, "curPageNum"))
        return -1;
    return 0;
}

int on_get_log_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_log_info(json.get()) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_object *b = json.get();
    store_language(b);
    log_search s{};
    read_times(b, "%Y-%m-%d %H:%M:%S", s);
    char start_text[32], end_text[32];
    time_to_string_local_ex(s.start_time, start_text, sizeof start_text);
    time_to_string_local_ex(s.end_time, end_text, sizeof end_text);
    s.main_type = json_int_or(b, "mainType", 0);
    read_sub_types(b, s);
    s.page = json_int_or(b, "curPageNum", 0);
    g_log_page = s.page;
    char mask[65] = "";
    json_get_text(b, "chnMask", mask, sizeof mask);
    for (int i = 0; mask[i]; ++i)
        if (mask[i] == '1')
            s.chn_mask |= uint64_t(1) << i;
    s.no_chn = json_int_or(b, "searchNoChn", 0);

    cgi_start_ipc(on_system_ipc_callback, REQUEST_SEARCH_LOG, sizeof s, &s, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    return 0;
}

int on_log_search_info_cb(int count, const void *data) {
    if (count < 1) {
        cgi_writeback_webserver(CGI_REPLY_JSON, "ERROR");
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    auto page = std::make_unique<log_search_reply>();
    memcpy(page.get(), data, sizeof *page);
    trans_init(g_log_language);
    json_stream reply;
    reply.object().num("count", page->total).num("num", page->count).num("curPageNum", g_log_page).array("log");
    for (int i = 0; i < page->count && i < LOG_PAGE_ENTRIES; ++i) {
        const log_info &e = page->entries[i];
        reply.object().num("no", i).num("mainTypeValue", e.mainType);
        reply.text("mainType", translated(log_main_type_to_index(e.mainType)));
        reply.num("subTypeValue", int32_t(e.subType)).text("subType", translated(int32_t(e.subType)));
        reply.num("pts", e.pts).text("ptc", local_time_text(e.pts));
        reply.num("parameterValue", e.parameter).text("parameter", translated(e.parameter));
        reply.num("remote", e.remote).num("chanNo", e.chanNo).num("disk", log_channo_is_disk(e.mainType, e.subType));
        reply.num("size", e.size);
        const char *detail = reinterpret_cast<const char *>(e.detail);
        reply.text("detail", field_text(detail, sizeof e.detail)).array("detail2");
        for (int k = 0; k < LOG_DETAIL_SIZE / 4; ++k)
            reply.num(nullptr, detail_word(e, k));
        reply.end().text("ip", shown_ip(e)).field("user", e.user).end();
    }
    reply.finish();
    g_callback_done.store(1, std::memory_order_release);
    trans_deinit();
    return 0;
}

int on_get_log_details(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return 0;
    json_object *b = json.get();
    log_info e{};
    e.mainType = json_int_or(b, "mainTypeValue", 0);
    e.subType = int64_t(json_int_or(b, "subTypeValue", 0));
    e.pts = json_int_or(b, "pts", 0);
    e.parameter = json_int_or(b, "parameterValue", 0);
    e.remote = json_int_or(b, "remote", 0);
    e.chanNo = json_int_or(b, "chanNo", 0);
    e.size = json_int_or(b, "size", 0);
    json_object *words = json_member(b, "detail2");
    for (int k = 0; k < LOG_DETAIL_SIZE / 4; ++k) {
        const uint32_t w = uint32_t(json_list_int_or(words, size_t(k), 0));
        e.detail[4 * k] = uint8_t(w >> 24);
        e.detail[4 * k + 1] = uint8_t(w >> 16);
        e.detail[4 * k + 2] = uint8_t(w >> 8);
        e.detail[4 * k + 3] = uint8_t(w);
    }
    json_get_text(b, "ip", e.ip, sizeof e.ip);
    json_get_text(b, "user", e.user, sizeof e.user);

    cgi_start_ipc(on_system_ipc_callback, REQUEST_GET_LOG_DETAIL, sizeof e, &e, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    cgi_stop_ipc();
    return 0;
}

// The text is read no further than the bytes received.
int on_log_web_get_log_detail_cb(int count, const void *data) {
    const char *text = static_cast<const char *>(data);
    std::string detail(text, strnlen(text, size_t(count > 0 ? count : 0)));
    cgi_writeback_webserver(CGI_REPLY_TEXT, detail.empty() ? "N/A" : detail.c_str());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_download_logfile(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_log_info(json.get()) != 0)
        return 0;
    json_object *b = json.get();
    log_search s{};
    read_times(b, "%Y-%m-%dT%H:%M:%S", s);
    s.main_type = json_int_or(b, "mainType", 0);
    read_sub_types(b, s);
    s.page = 1;
    // A mask with channel 63 is above what a signed conversion holds.
    char ch[65] = "";
    json_get_text(b, "ch", ch, sizeof ch);
    s.chn_mask = strtoull(ch, nullptr, 10);
    s.no_chn = json_int_or(b, "na", 0);
    expand_operation_sub_types(s);
    g_export_main_type = s.main_type;
    store_language(b);

    ExportMarker marker;
    if (marker.refused())
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_EXPORT_LOG, sizeof s, &s, 0);
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    return 0;
}

int on_log_web_export_info_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    log_export_reply r;
    memcpy(&r, data, sizeof r);
    const std::string path(field_text(r.path));
    trans_init(g_log_language);

    char eth0[18] = "";
    get_mac_addr(eth0, nullptr);
    std::string mac;
    for (const char *p = eth0; *p; ++p)
        if (*p != ':')
            mac += *p;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%4d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    // The data file is the request's once it is opened: removed at the end,
    // however the request ends. One the list has no room for is removed at
    // once, and the export answers its error.
    const std::string host = nvr_path(path);
    const int fd = path.empty() ? -1 : open_export_file(path);
    if (fd >= 0 && !request_file_own(host.c_str(), fd)) {
        struct stat mine {}, named {};
        if (fstat(fd, &mine) == 0 && lstat(host.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            unlink(host.c_str());
        close(fd);
        trans_deinit();
        cgi_error_to_webserver(CGI_REPLY_JSON);
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    if (cgi_reply_begin()) {
        BrokenPipeFails broken_pipe_fails;
        ReplyBuffer out;
        out.put(std::string("Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= ") +
                export_word(g_export_main_type) + "_log_" + mac + "_" + stamp + ".csv\r\n\r\n");
        for (const char *column :
             {"Number", "Time", "Main", "Sub", "Parameter", "User", "Ip", "Channel", "Log information"}) {
            out.put(column);
            out.put(",");
        }
        out.put("\r\n");
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
            export_rows(fd, out);
        out.flush();
        cgi_reply_end();
    }
    if (fd >= 0) {
        close(fd);
        request_file_remove(host.c_str());
    }
    trans_deinit();
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_check_download_log(const char *) {
    struct stat st {};
    const bool running = lstat(nvr_path(LOG_WEB_MARKER).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, running ? "OK" : "NO");
}

// The device options of "/vb.htm": a plain query of name=value entries, each
// looked up in the option table through a small hash and run in order. Each
// option writes its own plain-text reply; all of them go out as one
// response, one after the other.
#include "system_misc.h"
#include "system_module.h"

#include "cgi_form.h"
#include "cgi_reply.h"
#include "fsutil.h"
#include "nvr_path.h"
#include "runner.h"
#include "vodaved.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// IPC request code that httpoption_setlang sends with the language number as its payload.
#define REQUEST_SET_LANGUAGE 4000

namespace {
// Length of the chip record in characters. get_chip_info asks kxchip_update for 32, and
// current_record pads or cuts to this length.
constexpr int kChipRecord = 32;
constexpr char kOemDir[] = "/mnt/nand2";
constexpr char kAppBin[] = "/opt/app/bin";
constexpr char kWebDir[] = "/opt/app/www";
constexpr char kNandApp[] = "/mnt/nand/app";

typedef void (*option_handler)(const httpoption_entry &entry);

// One row per option name. next links the rows that share a cmd_hash bucket, and every
// hash_table_init rewrites it.
struct HttpOption {
    const char *name;
    option_handler handler;
    HttpOption *next;
};

// One reply of the response: the plain-text header and the text.
void option_reply(const char *text) {
    // The header goes before each option's text, so a query with two options writes two
    // header-and-text pairs into the one response.
    cgi_reply_write(CGI_HEADER_TEXT, sizeof CGI_HEADER_TEXT - 1);
    cgi_reply_write(text, std::strlen(text));
}

// 0, or -1 when the store refused the write.
[[nodiscard]] int store_text(const char *key, const char *value) {
    const int r = set_param_value(KXDB_PATH, key, value);
    // A result of 1 from set_param_value is followed by add_param_value with the same key and
    // value. Any other result is passed back unchanged.
    return r == 1 ? add_param_value(KXDB_PATH, key, value) : r;
}

void httpoption_setlang(const httpoption_entry &e) {
    // Text that is not a number gives 0 from strtol. The reply is OK whatever the IPC did, since
    // the call does not wait and the callback is empty.
    int32_t lang = int32_t(std::strtol(e.value, nullptr, 10));
    cgi_start_ipc(on_http_option_callback, REQUEST_SET_LANGUAGE, sizeof lang, &lang, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    option_reply("OK");
}

// Writes no reply, so this option adds nothing to the response.
void httpoption_setdefault(const httpoption_entry &) {}

void httpoption_decode(const httpoption_entry &e) {
    option_reply(store_text("decode", e.value) == 0 ? "OK" : "ERROR");
}

void httpoption_hotplug(const httpoption_entry &e) {
    option_reply(store_text("hdmihotplug", e.value) == 0 ? "OK" : "ERROR");
}

// Copies a regular file over `to` (a temporary file renamed into place).
// false when there is one and it could not be copied.
bool copy_back(const std::string &from, const std::string &to) {
    struct stat st {};
    // lstat does not follow a link, so a link or a folder at the backup name counts as no backup
    // and returns true without copying.
    if (::lstat(nvr_path(from).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    std::string data;
    return nvr_read_file(nvr_path(from), data) && nvr_write_file_atomic(nvr_path(to), data, 0644) == 0;
}

void touch(const std::string &path) {
    // O_NOFOLLOW makes the open fail on a link instead of reaching its target. The file is only
    // created, never written.
    int fd = ::open(nvr_path(path).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

// The regular files directly in the OEM area, as "rm <dir>/*" removes
// them: folders, links and names beginning with '.' stay.
void remove_oem_files() {
    const std::string dir = nvr_path(kOemDir);
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *de = ::readdir(d)) {
        // This also skips the . and .. entries.
        if (de->d_name[0] == '.')
            continue;
        const std::string p = dir + "/" + de->d_name;
        struct stat st {};
        // lstat keeps a link from being judged by its target, so only real regular files are
        // unlinked.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(p.c_str());
    }
    ::closedir(d);
}

void httpoption_oemclean(const httpoption_entry &) {
    // A backup that could not be put back is not removed with the rest.
    const bool logo = copy_back(std::string(kOemDir) + "/logo.jpg_bk", std::string(kAppBin) + "/logo.jpg");
    if (!copy_back(std::string(kOemDir) + "/gui.rcc_bk", std::string(kAppBin) + "/gui.rcc") || !logo)
        return option_reply("ERROR");
    remove_oem_files();
    RunOptions quiet;
    quiet.discard_output = true;
    // Unpacks the web archive over the web folder with its output discarded. Its result is not
    // checked.
    nvr_run({"tar", "-zxf", nvr_path(std::string(kWebDir) + "/web.tar.gz"), "-C", nvr_path(kWebDir) + "/"}, quiet);
    touch(std::string(kNandApp) + "/eraseip");
    touch(std::string(kNandApp) + "/eraseuser");
    const int stored = set_param_int(KXDB_PATH, "oem_type", 0);
    // oem_type follows the same 1-then-add rule as store_text. If the store fails, the reply is
    // ERROR and eraseall is never created.
    if ((stored == 1 ? add_param_value(KXDB_PATH, "oem_type", "0") : stored) != 0)
        return option_reply("ERROR");
    // eraseall is created only after oem_type is stored, and sync flushes the file system before
    // OK goes out.
    touch(std::string(kNandApp) + "/eraseall");
    ::sync();
    option_reply("OK");
}

void httpoption_paratest(const httpoption_entry &e) {
    // Only the value chipinfo is served. For example, paratest=chipinfo replies "OK chipinfo="
    // followed by the record as get_chip_info copied it.
    if (std::strcmp(e.value, "chipinfo") != 0)
        return option_reply("Param ERROR");
    char record[64] = {};
    if (get_chip_info(record, sizeof record) != 0)
        return option_reply("ERROR");
    char text[64];
    // snprintf cuts the reply to 63 characters. The record may still hold its line end from the
    // tool's output.
    std::snprintf(text, sizeof text, "OK chipinfo=%s\n", record);
    option_reply(text);
}

// The current record as 32 characters: its line end dropped, a short or
// unreadable record filled with '0' so that no NUL travels.
std::string current_record() {
    char raw[64] = {};
    get_chip_info(raw, sizeof raw);
    std::string r(raw, strnlen(raw, sizeof raw));
    // When there is no line end, find_first_of gives npos and substr keeps the whole text. For
    // example, "ABC\r\n" becomes "ABC", and resize then makes "ABC" followed by 29 '0's. A failed
    // read leaves raw empty, which gives 32 '0's.
    r = r.substr(0, r.find_first_of("\r\n"));
    r.resize(kChipRecord, '0');
    for (char &c : r)
        if (c == '\0')
            c = '0';
    return r;
}

void run_chip_program(const std::string &record) {
    RunOptions quiet;
    quiet.discard_output = true;
    // kxchip_update receives the whole 32-character record as one argument. Its output and result
    // are ignored.
    nvr_run({"kxchip_update", record}, quiet);
}

// The characters after the letter, `width` of them, '0' filling a short value.
std::string field_text(const std::string &value, size_t width) {
    // For example, value "N12" with width 6 gives "12", which is padded to "120000".
    std::string f = value.substr(1, width);
    f.resize(width, '0');
    return f;
}

void httpoption_chipupdate(const httpoption_entry &e) {
    std::string record = current_record();
    // The value is cut to 63 characters. Lengths 21..31 are then padded to 32 with '0' before any
    // other check.
    std::string value(e.value, strnlen(e.value, 63));
    if (value.size() > 20 && value.size() < kChipRecord)
        value.resize(kChipRecord, '0');
    // Only 1..32 characters go on, so the KXN case never grows the record past 32.
    if (value.empty() || value.size() > kChipRecord)
        return option_reply("NG chipupdate");
    struct Field {
        char letter;
        size_t at, width;
    } static const fields[] = {{'N', 3, 6}, {'H', 10, 2}, {'E', 13, 7}, {'S', 21, 11}};
    bool done = false;
    for (const auto &f : fields)
        if (value[0] == f.letter) {
            record.replace(f.at, f.width, field_text(value, f.width));
            done = true;
        }
    // A value starting with KXN that matched no letter replaces the whole record, padded to 32.
    if (!done && value.compare(0, 3, "KXN") == 0) {
        record = value;
        record.resize(kChipRecord, '0');
        done = true;
    }
    if (!done)
        return option_reply("NG chipupdate");
    run_chip_program(record);
    option_reply("OK chipupdate");
}

void httpoption_modelupdate(const httpoption_entry &e) {
    std::string record = current_record();
    std::string value(e.value, strnlen(e.value, 63));
    if (value.empty())
        return option_reply("NG modelupdate");
    struct Field {
        char letter;
        size_t at, width;
    } static const fields[] = {{'N', 2, 7}, {'H', 9, 3}, {'E', 12, 8}, {'S', 20, 12}};
    for (const auto &f : fields)
        if (value[0] == f.letter) {
            // A value longer than its field is refused. For example, "H1234" for the 3-wide H
            // field ends in NG modelupdate.
            if (value.size() > f.width)
                break;
            value.resize(f.width, '0');
            record.replace(f.at, f.width, value);
            run_chip_program(record);
            return option_reply("OK modelupdate");
        }
    option_reply("NG modelupdate");
}

void httpoption_softversion(const httpoption_entry &) {
    char version[256];
    get_param_value(KXDB_PATH, "software_version", version, sizeof version, "7x.7.0.9");
    option_reply(version);
}

// Names must be distinct, because http_option_search returns the first row in a bucket whose name
// matches.
HttpOption HttpOptionTable[] = {
    {"setlang", httpoption_setlang, nullptr},       {"setdefault", httpoption_setdefault, nullptr},
    {"decode", httpoption_decode, nullptr},         {"hotplug", httpoption_hotplug, nullptr},
    {"oemclean", httpoption_oemclean, nullptr},     {"paratest", httpoption_paratest, nullptr},
    {"chipupdate", httpoption_chipupdate, nullptr}, {"modelupdate", httpoption_modelupdate, nullptr},
    {"softversion", httpoption_softversion, nullptr},
};

// kBuckets is a power of two, so hash & (kBuckets - 1) keeps the low six bits as the bucket.
constexpr int kBuckets = 64;
HttpOption *cmd_hash[kBuckets];

// A query equal to one of these words is run as that option with value 1. ostrid and debug have no
// row in HttpOptionTable, so they reply ERROR.
const char HTTP_OPTION_NO_ARG[10][64] = {"oemclean", "ostrid", "debug", "softversion", "", "", "", "", "", ""};
} // namespace

uint32_t hash_cal_value(const char *name) {
    uint32_t h = 0;
    // Unsigned arithmetic wraps modulo 2^32. For example, "a" hashes to 97, and 97 & 63 puts it in
    // bucket 33.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
        h = h * 37u + *p;
    return h;
}

static void hash_insert_entry(int bucket, HttpOption *row) {
    // Pushes the row at the head of its bucket, so later table rows come first in a chain.
    row->next = cmd_hash[bucket];
    cmd_hash[bucket] = row;
}

static int hash_table_init() {
    // Each call rebuilds the chains from empty heads, and each insert resets the row's next, so
    // repeated calls never link a row twice.
    std::memset(cmd_hash, 0, sizeof cmd_hash);
    for (auto &row : HttpOptionTable)
        hash_insert_entry(int(hash_cal_value(row.name) & (kBuckets - 1)), &row);
    return 0;
}

static int hash_table_destory() {
    // Only the heads are cleared. Rows keep their old next pointers until the next init overwrites
    // them.
    std::memset(cmd_hash, 0, sizeof cmd_hash);
    return 0;
}

static HttpOption *http_option_search(const char *name) {
    for (HttpOption *row = cmd_hash[hash_cal_value(name) & (kBuckets - 1)]; row; row = row->next)
        if (!std::strcmp(row->name, name))
            return row;
    return nullptr;
}

int is_httpoption_no_arg(const char *query) {
    // Only an exact match of the whole query counts, so oemclean=1 takes the name=value path
    // instead.
    for (const auto &word : HTTP_OPTION_NO_ARG)
        if (!std::strcmp(word, query))
            return 1;
    return 0;
}

int get_httpoption_argnum(const char *query) {
    int n = 0;
    // Each '=' in the first 255 characters counts as one entry, so "decode=1&hotplug=0" gives 2.
    for (int i = 0; i < 255 && query[i]; ++i)
        n += query[i] == '=';
    return n;
}

int ui_decodeing(const char *query, httpoption_entry *entries, int count) {
    if (count < 1 || count > HTTP_OPTION_ENTRIES)
        return -1;
    char buf[256];
    // Longer queries are cut to 255 characters.
    std::snprintf(buf, sizeof buf, "%s", query);
    const int len = int(std::strlen(buf));
    int at = 0;
    for (int i = 0; i < count; ++i) {
        int n = 0;
        while (at < len && buf[at] != '=') {
            // Every name and value character must lie within the first 64 characters of the query,
            // and each field may hold at most 63 characters, so the zeroed entry keeps its
            // terminator. One longer field fails the whole query.
            if (at >= 64 || n >= 63)
                return -1;
            entries[i].name[n++] = buf[at++];
        }
        // Entries past the end of the text stay empty. Their empty names find no row and reply
        // ERROR.
        if (at < len)
            ++at; // '='
        n = 0;
        while (at < len && buf[at] != '&') {
            if (at >= 64 || n >= 63)
                return -1;
            entries[i].value[n++] = buf[at++];
        }
        if (at < len)
            ++at; // '&'
    }
    return 0;
}

int get_chip_info(char *buffer, int size) {
    std::string out;
    RunOptions capture;
    capture.stdout_data = &out;
    capture.max_output = 64 * 1024;
    // -r 32 asks the tool for the 32-character record, with captured output limited to 64 KiB.
    nvr_run({"kxchip_update", "-r", "32"}, capture);
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        size_t stop = end == std::string::npos ? out.size() : end + 1;
        // Each line is taken with its newline, cut to at most 127 characters.
        std::string line = out.substr(at, std::min<size_t>(stop - at, 127));
        if (line.find("Read old:") != std::string::npos) {
            // The first 9 characters of the line are dropped, which is the marker's length when
            // the line starts with it. For example, "Read old:ABC\n" copies "ABC\n", cut to size -
            // 1.
            std::snprintf(buffer, size_t(size), "%s", line.size() > 9 ? line.c_str() + 9 : "");
            return 0;
        }
        at = stop;
    }
    // When no line has the marker, buffer is left untouched.
    return -1;
}

void on_http_option_callback(void *, const ipc_msg_header *, const void *) {}

int on_http_option(const char *body) {
    if (!body)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR");
    if (hash_table_init() != 0)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR");
    // The array is static and zeroed on every call, so names and values that ui_decodeing copies
    // without terminators still end in NUL.
    static httpoption_entry entries[HTTP_OPTION_ENTRIES];
    std::memset(entries, 0, sizeof entries);
    int count = 0;
    if (is_httpoption_no_arg(body)) {
        std::snprintf(entries[0].name, sizeof entries[0].name, "%s", body);
        std::snprintf(entries[0].value, sizeof entries[0].value, "1");
        count = 1;
    } else {
        count = get_httpoption_argnum(body);
        // A query with no '=' that is not a no-argument word, or one that ui_decodeing refuses,
        // gets PARAM ERROR before any option runs.
        if (count == 0 || ui_decodeing(body, entries, count) != 0) {
            hash_table_destory();
            return cgi_writeback_webserver(CGI_REPLY_TEXT, "PARAM ERROR");
        }
    }
    // One response for every option's reply: the latch is held open until
    // the last option has answered.
    if (!cgi_reply_begin())
        return hash_table_destory();
    // Options run in query order. An unknown name replies ERROR and stops the loop, but the
    // options before it have already run and replied.
    for (int i = 0; i < count; ++i) {
        HttpOption *row = http_option_search(entries[i].name);
        if (!row) {
            option_reply("ERROR");
            break;
        }
        row->handler(entries[i]);
    }
    // stdout is flushed before cgi_reply_end closes the one response.
    std::fflush(stdout);
    cgi_reply_end();
    return hash_table_destory();
}

// The log as it grows, at 1 000, 10 000 and 100 000 entries (and 1 000 000
// with --large):
// - webcgi's CSV export ("/1003") of a data file of that many entries against
//   a floor that reads the same file and prints the same CSV with stdio
//   (64 KiB buffers, fprintf, the same translation calls), both writing into
//   a pipe that the bench empties, as a web server would. The export's CPU
//   (user + system) is the whole request's, and also less that of an export
//   of no rows (start, session check, channel); webcgi's peak resident size
//   shows its memory stays flat. The export's CSV is first compared byte for
//   byte with the floor's.
// - coresvc's log search ("/1002", page 1, every entry a match) against the
//   same SQL statement stepped over the same file in a loop, each copying
//   every row's record out: coresvc's CPU for the request (its process clock
//   around the round trip) over the loop's; coresvc's peak resident size.
// Printed: the medians over interleaved rounds, each size's cases taking
// turns in an order that changes from round to round.
//   log_export_bench [rounds] [--large]
#include "bench_cgi.h"
#include "bytes_text.h"
#include "cgi_ipc.h"
#include "coresvc_fixture.h"
#include "log_record.h"
#include "trans.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
const int64_t kSubTypes[] = {201, 204, 207, 210};
const int32_t kParameters[] = {921, 0, 5};

const char kTexts[] = R"({"1":"All","3":"Operation","201":"Login","204":"Accounts","207":"Disk format",)"
                      R"("210":"Channel settings","921":"Add user","5":"Main stream"})";
const char kColumns[] = "Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n";

log_info entry(size_t i) {
    log_info e{};
    e.mainType = LOG_MAIN_TYPE_OPERATION;
    e.subType = kSubTypes[i % 4];
    e.pts = 1700000000 + int32_t(i);
    e.parameter = kParameters[i % 3];
    e.remote = 1;
    e.chanNo = int32_t(i % 17);
    snprintf(e.ip, sizeof e.ip, "::ffff:192.168.1.%d", int(i % 200));
    snprintf(e.user, sizeof e.user, "admin");
    e.size = snprintf(reinterpret_cast<char *>(e.detail), sizeof e.detail, "channel %d settings saved", int(i % 17));
    return e;
}

double cpu_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string read_file(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    std::vector<char> buf(1 << 16);
    for (size_t k; (k = fread(buf.data(), 1, buf.size(), f)) > 0;)
        s.append(buf.data(), k);
    fclose(f);
    return s;
}

// An export data file of `rows` entries, as the core service writes it.
void write_data_file(const std::string &path, size_t rows) {
    FILE *f = fopen(path.c_str(), "wb");
    std::vector<char> buf(1 << 16);
    if (f)
        setvbuf(f, buf.data(), _IOFBF, buf.size());
    const int32_t count = int32_t(rows);
    bool ok = f && fwrite(&count, sizeof count, 1, f) == 1;
    auto x = std::make_unique<log_export_entry>();
    for (size_t i = 0; ok && i < rows; ++i) {
        memset(x.get(), 0, sizeof *x);
        x->entry = entry(i);
        memcpy(x->text, x->entry.detail, size_t(x->entry.size));
        ok = fwrite(x.get(), sizeof *x, 1, f) == 1;
    }
    if (!f || fclose(f) != 0 || !ok) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

int main_index(int main_type) {
    static const int table[][2] = {{1, 1}, {2, 2}, {4, 3}, {8, 4}, {32, 5}, {64, 6}};
    for (const auto &t : table)
        if (t[0] == main_type)
            return t[1];
    return -1;
}

// The floor of the export: the same file read and the same CSV printed,
// plainly, with stdio.
void floor_export(const std::string &data, const std::string &out_path) {
    trans_init("en-US");
    FILE *f = fopen(data.c_str(), "rb"), *out = fopen(out_path.c_str(), "wb");
    if (!f || !out) {
        fprintf(stderr, "floor: cannot open %s or %s\n", data.c_str(), out_path.c_str());
        exit(1);
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 16);
    setvbuf(out, nullptr, _IOFBF, 1 << 16);
    fputs(kColumns, out);
    int32_t count = 0;
    auto x = std::make_unique<log_export_entry>();
    if (fread(&count, sizeof count, 1, f) == 1)
        for (int32_t n = 1; n <= count && fread(x.get(), sizeof *x, 1, f) == 1; ++n) {
            const log_info &e = x->entry;
            char main[128], sub[128], parameter[128];
            trans_get_value(main_index(e.mainType), main, sizeof main);
            trans_get_value(int32_t(e.subType), sub, sizeof sub);
            trans_get_value(e.parameter, parameter, sizeof parameter);
            const time_t t = e.pts;
            tm local{};
            localtime_r(&t, &local);
            const char *ip = e.ip;
            size_t ip_length = strnlen(e.ip, sizeof e.ip);
            if (strncmp(ip, "::ffff:", 7) == 0 && memchr(ip, '.', ip_length)) {
                ip += 7;
                ip_length -= 7;
            }
            if (const void *zone = memchr(ip, '%', ip_length))
                ip_length = size_t(static_cast<const char *>(zone) - ip);
            const size_t detail = strnlen(x->text, sizeof x->text);
            fprintf(out, "%d,%4d-%02d-%02d %02d:%02d:%02d,%s,%s,%s,%.*s,%.*s,%d,\"%.*s\",\r\n", n,
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    main, sub, parameter[0] ? parameter : "N/A", int(strnlen(e.user, sizeof e.user)), e.user,
                    int(ip_length), ip, e.chanNo, detail ? int(detail) : 3, detail ? x->text : "N/A");
        }
    fclose(f);
    fclose(out);
    trans_deinit();
}

// A pipe in the file system that a thread of the bench empties, as a web
// server reads a CGI program's output: what the export and the floor write
// goes through it. Held open for reading and writing, it never ends.
class Drain {
public:
    explicit Drain(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0 || (fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
            fprintf(stderr, "cannot make the pipe %s\n", path_.c_str());
            exit(1);
        }
        thread_ = std::thread([this] {
            std::vector<char> buf(1 << 16);
            while (!stop_.load() && read(fd_, buf.data(), buf.size()) > 0) {
            }
        });
    }
    ~Drain() {
        stop_.store(true);
        (void)!write(fd_, "", 1);
        thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    Drain(const Drain &) = delete;
    Drain &operator=(const Drain &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The search reply as it reaches the bench.
int32_t g_total = -1, g_count = -1;
void on_search_reply(void *, const ipc_msg_header *h, const void *data) {
    if (h->code != REQUEST_SEARCH_LOG + REQUEST_REPLY_OFFSET || !data || h->size < 8)
        return;
    memcpy(&g_total, data, 4);
    memcpy(&g_count, static_cast<const char *>(data) + 4, 4);
    g_callback_done.store(1, std::memory_order_release);
}

log_search every_operation_entry() {
    log_search s{};
    s.start_time = 0;
    s.end_time = INT32_MAX;
    s.main_type = LOG_MAIN_TYPE_OPERATION;
    s.sub_types[0] = 10;
    s.sub_type_count = 1;
    s.page = 1;
    return s;
}

// A log of `rows` entries in a root of its own, kept by a coresvc of its
// own, and the same file open for the loop.
struct SearchLog {
    size_t rows;
    TempRoot root;
    std::unique_ptr<Coresvc> core;
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;

    explicit SearchLog(size_t n) : rows(n), core(std::make_unique<Coresvc>(root)) {
        std::vector<log_info> part;
        for (size_t i = 0; i < rows; i += part.size()) {
            part.clear();
            for (size_t k = i; k < rows && part.size() < 100000; ++k)
                part.push_back(entry(k));
            if (!core->add_oplog(part)) {
                fprintf(stderr, "cannot fill the log of %zu entries\n", rows);
                exit(1);
            }
        }
        if (sqlite3_open_v2(root.path(CORESVC_OPLOG_DB).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "SELECT record FROM oplog ORDER BY id", -1, &st, nullptr) != SQLITE_OK) {
            fprintf(stderr, "cannot read %s\n", root.path(CORESVC_OPLOG_DB).c_str());
            exit(1);
        }
    }
    ~SearchLog() {
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // coresvc's CPU seconds for one search; exits when its answer is wrong.
    double coresvc_search() {
        ScopedRootEnv env(root.dir());
        clockid_t clock{};
        if (clock_getcpuclockid(core->pid(), &clock) != 0 || kx_sock_init(on_search_reply, 0, 3, CGI_IPC_SOCKET) != 0) {
            fprintf(stderr, "cannot reach coresvc\n");
            exit(1);
        }
        const log_search s = every_operation_entry();
        g_callback_done.store(0);
        const double t0 = cpu_of(clock);
        kx_sock_send_msg(1, REQUEST_SEARCH_LOG, &s, sizeof s, 0);
        const bool answered = g_callback_done.wait_nonzero_for(std::chrono::seconds(120));
        const double t1 = cpu_of(clock);
        kx_sock_uninit();
        if (!answered || g_total != int32_t(rows) || g_count != std::min(int32_t(rows), LOG_PAGE_ENTRIES)) {
            fprintf(stderr, "search of %zu entries: answered %d, total %d, page %d\n", rows, int(answered), g_total,
                    g_count);
            exit(1);
        }
        return t1 - t0;
    }

    // coresvc's peak resident size so far.
    long coresvc_peak_kib() const {
        FILE *f = fopen(("/proc/" + std::to_string(core->pid()) + "/status").c_str(), "r");
        long kib = 0;
        char line[256];
        while (f && fgets(line, sizeof line, f))
            if (sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        if (f)
            fclose(f);
        return kib;
    }

    // The same statement stepped over every row, each record copied out.
    double sql_loop() {
        const double t0 = cpu_of(CLOCK_THREAD_CPUTIME_ID);
        size_t seen = 0;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            log_info e;
            const void *blob = sqlite3_column_blob(st, 0);
            if (!blob || sqlite3_column_bytes(st, 0) < int(sizeof e))
                continue;
            memcpy(&e, blob, sizeof e);
            sum += e.pts;
            ++seen;
        }
        sqlite3_reset(st);
        const double t1 = cpu_of(CLOCK_THREAD_CPUTIME_ID);
        if (seen != rows || sum == 0) {
            fprintf(stderr, "SQL loop: %zu of %zu rows\n", seen, rows);
            exit(1);
        }
        return t1 - t0;
    }
};

struct Size {
    size_t rows;
    std::string data;
    std::unique_ptr<SearchLog> log;
    std::vector<double> export_cpu, floor_cpu, whole, net, search_cpu, sql_cpu, search;
    long peak_kib = 0;
};
} // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    bool large = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--large") == 0)
            large = true;
        else
            rounds = std::max(1, atoi(argv[i]));
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("load average %.2f %.2f %.2f, %d rounds\n", load[0], load[1], load[2], rounds);

    TempRoot web;
    bench_make_store(web);
    Coresvc core(web);
    const std::string cookie = bench_session(web);
    web.write("/opt/app/trans/en-US.json", kTexts);
    log_export_reply reply{};
    snprintf(reply.path, sizeof reply.path, "/tmp/export.dat");
    core.script(REQUEST_EXPORT_LOG, "data=" + hex(&reply, sizeof reply));
    const std::string body = R"({"language":"en-US","startTime":"2000-01-01T00:00:00","endTime":"2037-12-31T23:59:59",)"
                             R"("mainType":4,"subTypeArr":[10],"curPageNum":1,"ch":"0","na":1})";
    const std::string handed = web.path("/tmp/export.dat");
    // webcgi removes the file it exports: it gets a second name of the data.
    auto run_export = [&](const std::string &data, const std::string &out) {
        unlink(handed.c_str());
        if (link(data.c_str(), handed.c_str()) != 0) {
            fprintf(stderr, "cannot link %s\n", data.c_str());
            exit(1);
        }
        CgiRun r = bench_run_webcgi(web, "/1003", cookie, body, out);
        if (access(handed.c_str(), F_OK) == 0) {
            fprintf(stderr, "webcgi left the data file\n");
            exit(1);
        }
        return r;
    };

    std::vector<Size> sizes;
    for (size_t rows : {size_t(1000), size_t(10000), size_t(100000), size_t(1000000)})
        if (rows < 1000000 || large) {
            Size z;
            z.rows = rows;
            z.data = web.dir() + "/export-" + std::to_string(rows) + ".dat";
            write_data_file(z.data, rows);
            z.log = std::make_unique<SearchLog>(rows);
            sizes.push_back(std::move(z));
        }
    const std::string empty = web.dir() + "/export-0.dat", out = web.dir() + "/reply.out",
                      floor_out = web.dir() + "/floor.out";
    write_data_file(empty, 0);

    {
        ScopedRootEnv env(web.dir());
        for (const Size &z : sizes) {
            run_export(z.data, out);
            floor_export(z.data, floor_out);
            const std::string reply_text = read_file(out), floor_text = read_file(floor_out);
            const size_t csv = reply_text.find(kColumns);
            if (csv == std::string::npos || reply_text.compare(csv, std::string::npos, floor_text) != 0) {
                fprintf(stderr, "%zu rows: the export's CSV is not the floor's\n", z.rows);
                return 1;
            }
        }
        unlink(out.c_str());
        unlink(floor_out.c_str());
    }

    Drain drain(web.dir() + "/reply.pipe");
    std::vector<double> empty_cpu;
    for (int r = 0; r < rounds; ++r) {
        const double fixed = run_export(empty, drain.path()).cpu;
        empty_cpu.push_back(fixed);
        for (size_t k = 0; k < sizes.size(); ++k) {
            Size &z = sizes[(k + size_t(r)) % sizes.size()];
            double webcgi = 0, plain = 0, search = 0, sql = 0;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn + r) % 2 == 0) {
                    CgiRun run = run_export(z.data, drain.path());
                    webcgi = run.cpu;
                    z.peak_kib = std::max(z.peak_kib, run.max_rss_kib);
                    search = z.log->coresvc_search();
                } else {
                    ScopedRootEnv env(web.dir());
                    const double t0 = cpu_of(CLOCK_THREAD_CPUTIME_ID);
                    floor_export(z.data, drain.path());
                    plain = cpu_of(CLOCK_THREAD_CPUTIME_ID) - t0;
                    sql = z.log->sql_loop();
                }
            }
            z.export_cpu.push_back(webcgi);
            z.floor_cpu.push_back(plain);
            z.whole.push_back(webcgi / plain);
            z.net.push_back((webcgi - fixed) / plain);
            z.search_cpu.push_back(search);
            z.sql_cpu.push_back(sql);
            z.search.push_back(search / sql);
        }
    }

    getloadavg(load, 3);
    printf("export of no rows: webcgi CPU %.2f ms (median)\n", median(empty_cpu) * 1e3);
    printf("%9s | %10s %9s %12s %10s %9s | %11s %9s %10s %9s\n", "entries", "export ms", "floor ms", "export/floor",
           "less fixed", "peak KiB", "coresvc ms", "SQL ms", "search/SQL", "peak KiB");
    for (const Size &z : sizes)
        printf("%9zu | %10.2f %9.2f %12.2f %10.2f %9ld | %11.2f %9.2f %10.2f %9ld\n", z.rows, median(z.export_cpu) * 1e3,
               median(z.floor_cpu) * 1e3, median(z.whole), median(z.net), z.peak_kib, median(z.search_cpu) * 1e3,
               median(z.sql_cpu) * 1e3, median(z.search), z.log->coresvc_peak_kib());
    printf("targets: export/floor <= 1.3 at 100 000 entries; memory flat; search/SQL the same at every size\n");
    printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}

// The record search's largest reply: webcgi answering "/4000" while coresvc
// replies with as many sections as one message holds (209 715 of 80 bytes,
// 16 MiB), against one section. Printed: webcgi's peak resident size, and its
// CPU time per section (user + system, the one-section run subtracted)
// against printf writing the same bytes. The reply is first compared byte
// for byte with what printf writes.
//   search_reply_bench [rounds]
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "kx_wire.h"
#include "playback_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
constexpr int kMost = int(KX_WIRE_MAX_DATA / sizeof(record_section)); // one message at most

// Builds section i with camId 2 and sid 5. lock alternates 0/1 and recordType cycles 1 to 4. Both
// times take i as seconds into the day, so i = 3661 gives 01:01:01 to 01:01:02.
record_section section(int i) {
    record_section s{};
    s.camId = 2;
    s.sid = 5;
    s.lock = i % 2;
    s.recordType = 1 + i % 4;
    snprintf(s.startTime, sizeof s.startTime, "2024-05-01 %02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
    snprintf(s.endTime, sizeof s.endTime, "2024-05-01 %02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, (i + 1) % 60);
    return s;
}

// Two lowercase hex digits per byte, high nibble first, so 0xA5 becomes "a5".
std::string hex_of(const void *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    const auto *b = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 15];
    }
    return out;
}

// The reply of `count` sections as printf writes it.
void printf_reply(FILE *out, const std::vector<record_section> &sections) {
    // camId comes from the last section and sid from the first; every section here carries camId 2
    // and sid 5, so either end gives the same header.
    fprintf(out, "Content-type: application/json\r\n\r\n{ \"status\": \"OK\", \"camId\": %d, \"sectionNum\": %d, "
                 "\"sid\": %d, \"section\": [",
            sections.back().camId, int(sections.size()), sections.front().sid);
    for (size_t i = 0; i < sections.size(); ++i) {
        const record_section &s = sections[i];
        // The first section is preceded by a single space and every later one by ", ".
        fprintf(out, "%s{ \"startTime\": \"%s\", \"endTime\": \"%s\", \"recordType\": %d, \"lock\": %d }",
                i ? ", " : " ", s.startTime, s.endTime, s.recordType, s.lock);
    }
    fputs(" ] }", out);
}

// Process CPU time in seconds, counting only this process, so the printf baseline excludes webcgi.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Returns an empty string when the file cannot be opened.
std::string read_file(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, k);
    fclose(f);
    return s;
}
} // namespace

int main(int argc, char **argv) {
    // A missing argument gives 3 rounds; zero, a negative or a non-numeric argument gives 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    TempRoot root;
    bench_make_store(root);
    Coresvc core(root);
    const std::string cookie = bench_session(root);
    const std::string body = R"({"channelId": 2, "sid": -1, "streamType": 0, "time": "2024-05-01 00:00:00", )"
                             R"("endTime": "2024-05-01 23:59:59"})";
    auto run_search = [&](const std::string &out) { return bench_run_webcgi(root, "/4000", cookie, body, out); };
    std::vector<record_section> all;
    for (int i = 0; i < kMost; ++i)
        all.push_back(section(i));
    const std::string out = root.dir() + "/reply.out", expect_path = root.dir() + "/expect.out";

    struct Size {
        int count;
        CgiRun best;
    } sizes[] = {{1, {}}, {kMost, {}}};
    for (Size &z : sizes) {
        std::vector<record_section> part(all.begin(), all.begin() + z.count);
        // coresvc is scripted to answer the search request with these sections' raw bytes as hex.
        core.script(REQUEST_SEARCH_RECORD, "data=" + hex_of(part.data(), part.size() * sizeof(record_section)));
        FILE *e = fopen(expect_path.c_str(), "wb");
        printf_reply(e, part);
        fclose(e);
        run_search(out);
        // The check run writes to a file and is untimed; only the later rounds to /dev/null are
        // measured.
        if (read_file(out) != read_file(expect_path)) {
            fprintf(stderr, "%d sections: the reply is not the bytes printf writes\n", z.count);
            return 1;
        }
        // Starting at 1e9 lets the first round's CPU time become the minimum.
        z.best.cpu = 1e9;
        for (int r = 0; r < rounds; ++r) {
            CgiRun run = run_search("/dev/null");
            z.best.cpu = std::min(z.best.cpu, run.cpu);
            z.best.max_rss_kib = std::max(z.best.max_rss_kib, run.max_rss_kib);
        }
    }
    double printf_cpu = 1e9;
    for (int r = 0; r < rounds; ++r) {
        FILE *devnull = fopen("/dev/null", "wb");
        double t0 = cpu_now();
        // fclose stays inside the timed span, so the final flush of buffered output is counted
        // too.
        printf_reply(devnull, all);
        fclose(devnull);
        printf_cpu = std::min(printf_cpu, cpu_now() - t0);
    }
    // Subtracting the one-section run removes startup cost; dividing by the kMost-1 added sections
    // gives the per-section cost. For example, 1.0 s and 0.1 s give 0.9 / 209714, about 4.29 us.
    const double per_section = (sizes[1].best.cpu - sizes[0].best.cpu) / (kMost - 1);
    printf("search reply of 1 section: webcgi CPU %.3f s, peak RSS %ld KiB\n", sizes[0].best.cpu,
           sizes[0].best.max_rss_kib);
    // expect_path was last written for kMost sections, so its size is the largest reply's.
    printf("search reply of %d sections (%zu bytes of reply): webcgi CPU %.3f s, peak RSS %ld KiB (target < 32768)\n",
           kMost, read_file(expect_path).size(), sizes[1].best.cpu, sizes[1].best.max_rss_kib);
    printf("CPU per section: webcgi %.3f us, printf %.3f us, ratio %.2f (target <= 3)\n", per_section * 1e6,
           printf_cpu / kMost * 1e6, per_section / (printf_cpu / kMost));
    return 0;
}

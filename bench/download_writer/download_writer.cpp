// The download writer's throughput and the download's memory.
//
// 1. 256 MiB of frames through the writer (chunks in, AVI out) to a file,
//    against cp of the resulting file and a raw write(2) of the same frame
//    bytes; the ratios are printed.
// 2. The peak resident size of webcgi serving "/4013" while coresvc streams
//    a 64 MiB and a 1 GiB recording: memory must not grow with the length.
#include "backup_frame.h"
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "fsutil.h"
#include "nvr_path.h"
#include "process.h"
#include "remote_backup.h"
#include "temp_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 614400;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Frame i: sizes from 40 to 250 KiB, a key frame every 25.
backup_frame frame_header(int i) {
    backup_frame h{};
    h.kind = BACKUP_FRAME_VIDEO;
    h.codec = BACKUP_CODEC_H264;
    h.key_frame = i % 25 == 0;
    h.width = 1920;
    h.height = 1080;
    h.fps = 25;
    h.pts_us = int64_t(i) * 40000;
    h.size = int32_t((40 << 10) + (i * 7919) % (210 << 10));
    return h;
}

template <class F> void each_frame(uint64_t total, F f) {
    uint64_t done = 0;
    for (int i = 0; done < total; ++i) {
        backup_frame h = frame_header(i);
        f(h);
        done += uint64_t(h.size);
    }
}

double writer_run(const std::string &path, const std::vector<unsigned char> &data, uint64_t total) {
    FILE *out = fopen(path.c_str(), "wb");
    auto t0 = Clock::now();
    kx_avi_handle avi = nullptr;
    if (!out || remote_backup_kxfs_open(out, &avi) != 0) {
        fprintf(stderr, "cannot open the writer on %s\n", path.c_str());
        exit(1);
    }
    each_frame(total, [&](const backup_frame &h) {
        for (int32_t off = 0; off < h.size; off += int32_t(kChunk))
            remote_backup_kxfs_write(&h, data.data() + off, off, std::min<int32_t>(int32_t(kChunk), h.size - off));
    });
    remote_backup_kxfs_close(avi);
    fclose(out);
    return seconds_since(t0);
}

double raw_run(const std::string &path, const std::vector<unsigned char> &data, uint64_t total) {
    auto t0 = Clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    each_frame(total, [&](const backup_frame &h) {
        if (write(fd, data.data(), size_t(h.size)) != h.size)
            perror("write");
    });
    close(fd);
    return seconds_since(t0);
}

double cp_run(const std::string &from, const std::string &to) {
    auto t0 = Clock::now();
    auto r = run_process("/bin/cp", {from, to}, {{"PATH", "/usr/bin:/bin"}}, "", 600000);
    if (r.exit_code != 0)
        fprintf(stderr, "cp failed: %s\n", r.err.c_str());
    return seconds_since(t0);
}

void throughput(const std::string &dir) {
    const uint64_t total = 256ull << 20;
    std::vector<unsigned char> data(256 << 10);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    const std::string avi = dir + "/writer.avi", raw = dir + "/raw.bin", copy = dir + "/copy.avi";
    // Single runs vary by a third (the page cache, the disk's writeback, the
    // threads' placement): each figure is the best of the rounds, and the
    // ratio of each round's pair is shown as a median too.
    constexpr int kRounds = 9;
    double w = 1e9, c = 1e9, r = 1e9;
    std::vector<double> per_round;
    for (int round = 0; round < kRounds; ++round) {
        const double wr = writer_run(avi, data, total), cr = cp_run(avi, copy);
        w = std::min(w, wr);
        c = std::min(c, cr);
        r = std::min(r, raw_run(raw, data, total));
        per_round.push_back(wr / cr);
        unlink(copy.c_str());
        unlink(raw.c_str());
    }
    unlink(avi.c_str());
    std::sort(per_round.begin(), per_round.end());
    printf("256 MiB of frames, best of %d rounds: writer %.3f s, cp %.3f s, write(2) %.3f s\n", kRounds, w, c, r);
    printf("writer/cp %.2f, writer/write(2) %.2f; median of the rounds' writer/cp %.2f\n", w / c, w / r,
           per_round[kRounds / 2]);
}

// The recording file coresvc streams: frame headers and data.
void make_recording(const std::string &path, uint64_t total) {
    FILE *f = fopen(path.c_str(), "wb");
    std::vector<unsigned char> data(256 << 10, 0x5a);
    each_frame(total, [&](const backup_frame &h) {
        fwrite(&h, sizeof h, 1, f);
        fwrite(data.data(), 1, size_t(h.size), f);
    });
    fclose(f);
}

void memory(const std::string &) {
    TempRoot root;
    Coresvc core(root);
    const std::string cookie = bench_session(root);
    const std::string body = "{\"id\": 1, \"streamType\": 0, \"startTime\": \"2024-05-01T10:00:00Z\", "
                             "\"endTime\": \"2024-05-01T11:00:00Z\"}";
    nvr_mkdirs(root.path("/var/run/coresvc/frames"));
    core.script(1173, "frames=rec chunk=614400 end=-1");
    long rss[2] = {0, 0};
    const uint64_t sizes[2] = {64ull << 20, 1ull << 30};
    for (int i = 0; i < 2; ++i) {
        const std::string rec = root.path("/var/run/coresvc/frames/rec");
        make_recording(rec, sizes[i]);
        CgiRun r = bench_run_webcgi(root, "/4013", cookie, body, "/dev/null"); // thrown away
        unlink(rec.c_str());
        rss[i] = r.max_rss_kib;
        printf("%4llu MiB download: peak RSS %ld KiB, %.2f s (%.0f MiB/s), exit status %d\n",
               (unsigned long long)(sizes[i] >> 20), r.max_rss_kib, r.seconds, double(sizes[i] >> 20) / r.seconds,
               r.status);
    }
    printf("1 GiB peak RSS - 64 MiB peak RSS: %ld KiB (bound 16384)\n", rss[1] - rss[0]);
}
} // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    throughput(dir);
    memory(dir);
    return 0;
}

// The download writer's throughput and the download's memory.
//
// 1. 256 MiB of frames through the writer (chunks in, AVI out) to a file,
//    against the same AVI made on one thread: the floor (each frame copied
//    into a pool buffer, then written with its chunk head, the two copies of
//    a queued frame) and the straight floor (each frame written from the
//    received buffer); and against cp of the resulting file and a raw
//    write(2) of the frame bytes. The ratios are medians of rounds that take
//    turns.
// 2. The peak resident size of webcgi serving "/4013" while coresvc streams
//    a 64 MiB and a 1 GiB recording: memory must not grow with the length.
#include "backup_frame.h"
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "fsutil.h"
#include "kx_avi.h"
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

// The same AVI on one thread. `pooled`: each frame is first copied into a
// pool buffer, as the queue's frames are.
double floor_run(const std::string &path, const std::vector<unsigned char> &data, uint64_t total, bool pooled) {
    FILE *out = fopen(path.c_str(), "wb");
    auto t0 = Clock::now();
    kx_avi_handle avi = out ? kx_avi_open_fp(out) : nullptr;
    if (!avi) {
        fprintf(stderr, "cannot open the AVI writer on %s\n", path.c_str());
        exit(1);
    }
    std::vector<unsigned char> pool(data.size());
    each_frame(total, [&](const backup_frame &h) {
        const unsigned char *from = data.data();
        if (pooled) {
            for (int32_t off = 0; off < h.size; off += int32_t(kChunk))
                memcpy(pool.data() + off, data.data() + off, size_t(std::min<int32_t>(int32_t(kChunk), h.size - off)));
            from = pool.data();
        }
        kx_avi_write_fp_ex(avi, &h, int(sizeof h));
        kx_avi_write_fp_ex(avi, from, h.size);
    });
    kx_avi_close_fp(avi);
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void throughput(const std::string &dir) {
    const uint64_t total = 256ull << 20;
    std::vector<unsigned char> data(256 << 10);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    const std::string out = dir + "/case.out", source = dir + "/source.avi";
    floor_run(source, data, total, false); // what cp copies: the same AVI
    // Single runs vary by a third (the page cache, the disk's writeback, the
    // threads' placement): every round runs each case, in an order that turns
    // from round to round, each on a fresh file removed after it; each ratio
    // is the median of the rounds' own ratios.
    constexpr int kRounds = 9;
    enum { kWriter, kFloor, kStraight, kCp, kRaw, kCases };
    std::vector<double> t[kCases];
    std::vector<double> w_fl, w_st, w_c, w_r;
    for (int round = 0; round < kRounds; ++round) {
        double now[kCases];
        for (int k = 0; k < kCases; ++k) {
            const int which = (k + round) % kCases;
            unlink(out.c_str());
            switch (which) {
            case kWriter: now[which] = writer_run(out, data, total); break;
            case kFloor: now[which] = floor_run(out, data, total, true); break;
            case kStraight: now[which] = floor_run(out, data, total, false); break;
            case kCp: now[which] = cp_run(source, out); break;
            default: now[which] = raw_run(out, data, total); break;
            }
            unlink(out.c_str());
        }
        for (int k = 0; k < kCases; ++k)
            t[k].push_back(now[k]);
        w_fl.push_back(now[kWriter] / now[kFloor]);
        w_st.push_back(now[kWriter] / now[kStraight]);
        w_c.push_back(now[kWriter] / now[kCp]);
        w_r.push_back(now[kWriter] / now[kRaw]);
    }
    unlink(source.c_str());
    std::vector<double> &w = t[kWriter], &fl = t[kFloor], &st = t[kStraight], &c = t[kCp], &r = t[kRaw];
    printf("256 MiB of frames, medians of %d rounds: writer %.3f s, floor (pool copy, one thread) %.3f s, straight "
           "floor %.3f s, cp %.3f s, write(2) %.3f s\n",
           kRounds, median(w), median(fl), median(st), median(c), median(r));
    printf("writer/floor %.2f (target 1.15), writer/straight floor %.2f, writer/cp %.2f, writer/write(2) %.2f\n",
           median(w_fl), median(w_st), median(w_c), median(w_r));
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

// The download writer and the AVI writer in one process: frames assembled
// from chunks, the bounded queue, the task's endings, and the AVI files they
// make, read back with an independent RIFF reader (and by ffprobe and
// ffmpeg when they are installed).
#include "avi_check.h"
#include "coresvc.h"
#include "kx_avi.h"
#include "media.h"
#include "kxstd.h"
#include "nvr_path.h"
#include "remote_backup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
using namespace std::chrono_literals;

std::string read_all(FILE *f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[65536];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, k);
    return s;
}

// A pipe whose reader takes everything once released, as a slow client.
class PipeSink {
public:
    PipeSink() {
        EXPECT_EQ(pipe(fds_), 0);
        out = fdopen(fds_[1], "w");
    }
    ~PipeSink() {
        release();
        if (out)
            fclose(out);
        if (reader_.joinable())
            reader_.join();
    }
    void release() {
        if (reader_.joinable())
            return;
        reader_ = std::thread([this] {
            char buf[65536];
            for (ssize_t k; (k = read(fds_[0], buf, sizeof buf)) > 0;)
                got_.append(buf, size_t(k));
            close(fds_[0]);
        });
    }
    // Closes the writing end and returns all that was read.
    std::string finish() {
        release();
        fclose(out);
        out = nullptr;
        reader_.join();
        return got_;
    }
    FILE *out = nullptr;

private:
    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::string got_;
};

void write_frames(kx_avi_handle avi, const std::vector<TestFrame> &frames) {
    for (const auto &f : frames) {
        ASSERT_EQ(kx_avi_write_fp_ex(avi, &f.header, int(sizeof f.header)), 0);
        ASSERT_EQ(kx_avi_write_fp_ex(avi, f.data.data(), int(f.data.size())), 0);
    }
}

// The chunks of video frames from the first key frame, in order.
std::vector<std::string> written_video(const std::vector<TestFrame> &frames) {
    std::vector<std::string> v;
    bool started = false;
    for (const auto &f : frames) {
        started |= f.header.kind == BACKUP_FRAME_VIDEO && f.header.key_frame == 1;
        if (started && f.header.kind == BACKUP_FRAME_VIDEO)
            v.push_back(f.data);
    }
    return v;
}

std::vector<std::string> chunks_of(const AviFile &a, const std::string &id) {
    std::vector<std::string> v;
    for (const auto &c : a.chunks)
        if (c.id == id)
            v.push_back(c.data);
    return v;
}

class AviWriter : public ::testing::Test {};

TEST_F(AviWriter, SeekableFileHasItsSizesAndIndex) {
    FILE *f = tmpfile();
    fputs("Content-Type:application/octet-stream\r\n\r\n", f); // written before the writer opens
    const std::string head = "Content-Type:application/octet-stream\r\n\r\n";
    kx_avi_handle avi = kx_avi_open_fp(f);
    ASSERT_NE(avi, nullptr);
    std::vector<TestFrame> frames = {video_frame(0, false, 500), audio_frame(0)}; // before the key frame: dropped
    for (auto &fr : recording(30, 10, BACKUP_CODEC_ULAW))
        frames.push_back(fr);
    write_frames(avi, frames);
    ASSERT_EQ(kx_avi_close_fp(avi), 0);
    std::string all = read_all(f);
    fclose(f);
    ASSERT_EQ(all.substr(0, head.size()), head);
    AviFile a = read_avi(all.substr(head.size()), true);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.video_handler, "H264");
    EXPECT_EQ(a.video_compression, "H264");
    EXPECT_EQ(a.width, 320u);
    EXPECT_EQ(a.height, 240u);
    EXPECT_EQ(a.video_rate, 25u);
    EXPECT_EQ(a.streams, 2u);
    EXPECT_TRUE(a.audio);
    EXPECT_EQ(a.audio_format, 7); // mu-law
    EXPECT_EQ(a.audio_rate, 8000u);
    EXPECT_EQ(chunks_of(a, "00dc"), written_video(frames));
    EXPECT_EQ(chunks_of(a, "01wb").size(), 30u);
    EXPECT_EQ(a.total_frames, 30u);
    for (size_t i = 0; i < a.index.size(); ++i)
        if (a.index[i].id == "00dc") {
            EXPECT_EQ(a.index[i].flags, (i / 2) % 10 == 0 ? 0x10u : 0u) << i;
        }
}

TEST_F(AviWriter, PipeLeavesTheSizesOpen) {
    PipeSink sink;
    sink.release();
    kx_avi_handle avi = kx_avi_open_fp(sink.out);
    ASSERT_NE(avi, nullptr);
    auto frames = recording(25);
    frames[0].header.codec = BACKUP_CODEC_H265;
    write_frames(avi, frames);
    ASSERT_EQ(kx_avi_close_fp(avi), 0);
    AviFile a = read_avi(sink.finish(), false);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.video_handler, "HEVC");
    EXPECT_FALSE(a.audio);
    EXPECT_EQ(a.streams, 1u);
    EXPECT_EQ(chunks_of(a, "00dc"), written_video(frames));
}

TEST_F(AviWriter, NoKeyFrameNoBytes) {
    FILE *f = tmpfile();
    kx_avi_handle avi = kx_avi_open_fp(f);
    write_frames(avi, {video_frame(0, false, 100), audio_frame(1), video_frame(2, false, 101)});
    EXPECT_EQ(kx_avi_close_fp(avi), 0);
    EXPECT_EQ(read_all(f), "");
    fclose(f);
}

TEST_F(AviWriter, RefusesHeadersAndDataOfTheWrongSize) {
    FILE *f = tmpfile();
    kx_avi_handle avi = kx_avi_open_fp(f);
    TestFrame k = video_frame(0, true, 100);
    char junk[100] = {};
    EXPECT_EQ(kx_avi_write_fp_ex(avi, &k.header, 87), KX_AVI_REFUSED);
    EXPECT_EQ(kx_avi_write_fp_ex(avi, &k.header, 88), 0);
    EXPECT_EQ(kx_avi_write_fp_ex(avi, junk, 99), KX_AVI_REFUSED); // the frame is dropped
    write_frames(avi, {k});
    EXPECT_EQ(kx_avi_close_fp(avi), 0);
    AviFile a = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(chunks_of(a, "00dc"), std::vector<std::string>{k.data});
}

// A frame that would carry the file past its limit ends it, complete.
TEST_F(AviWriter, FullFileEndsComplete) {
    FILE *f = tmpfile();
    kx_avi_handle avi = kx_avi_open_fp(f);
    kx_avi_set_max_file(avi, 20000);
    int written = 0, result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) {
        TestFrame fr = video_frame(i, i == 0, 3000);
        result = kx_avi_write_fp_ex(avi, &fr.header, 88);
        if (result == 0)
            result = kx_avi_write_fp_ex(avi, fr.data.data(), 3000);
        written += result == 0;
    }
    EXPECT_EQ(result, KX_AVI_ENDED);
    EXPECT_EQ(written, 6);
    TestFrame more = video_frame(7, true, 10);
    EXPECT_EQ(kx_avi_write_fp_ex(avi, &more.header, 88), KX_AVI_ENDED);
    EXPECT_EQ(kx_avi_close_fp(avi), 0);
    std::string all = read_all(f);
    fclose(f);
    EXPECT_LE(all.size(), 20000u);
    AviFile a = read_avi(all, true);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.chunks.size(), 6u);
}

// The writer with its task: chunks in, AVI out.
class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("NVR_TIME_SCALE", "0.01", 1);
        nvr_env_reload();
        in_use_ = kx_malloc_in_use();
    }
    void TearDown() override {
        EXPECT_EQ(kx_malloc_in_use(), in_use_); // every frame and node freed
        unsetenv("NVR_TIME_SCALE");
        nvr_env_reload();
    }
    // The recorder's own timing: a turn of 40 ms, an idle limit of a minute.
    static void at_scale_one() {
        setenv("NVR_TIME_SCALE", "1", 1);
        nvr_env_reload();
    }
    static int hand(const TestFrame &f, int offset, int length) {
        return remote_backup_kxfs_write(&f.header, f.data.data() + offset, offset, length);
    }
    static void hand_whole(const TestFrame &f) { ASSERT_EQ(hand(f, 0, f.header.size), 0); }
    // Waits until the task has taken every queued frame.
    static void drained() {
        for (int i = 0; i < 500 && remote_backup_node_count() > 0; ++i)
            std::this_thread::sleep_for(2ms);
    }
    size_t in_use_ = 0;
};

TEST_F(Writer, FramesFromChunks) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    EXPECT_NE(remote_backup_task_run_status(), 0);
    TestFrame a = video_frame(1, true, 1000), b = video_frame(2, false, 500), c = video_frame(3, false, 800),
              d = video_frame(4, false, 300);
    EXPECT_EQ(hand(a, 0, 600), 0);
    EXPECT_EQ(hand(a, 600, 400), 0);
    EXPECT_EQ(remote_backup_kxfs_write(&a.header, "xyz", 1000, 3), 0); // no frame being assembled: ignored
    // A chunk longer than the frame still lacks is cut to fit.
    std::string longer = b.data + std::string(200, 'Z');
    EXPECT_EQ(remote_backup_kxfs_write(&b.header, longer.data(), 0, 700), 0);
    // A new frame while one is half assembled drops the half.
    EXPECT_EQ(hand(c, 0, 400), 0);
    EXPECT_EQ(hand(d, 0, 300), 0);
    EXPECT_EQ(remote_backup_kxfs_write(&c.header, c.data.data() + 400, 400, 400), 0); // ignored
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    EXPECT_EQ(remote_backup_task_run_status(), 0);
    AviFile out = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(chunks_of(out, "00dc"), (std::vector<std::string>{a.data, b.data, d.data}));
}

TEST_F(Writer, RefusedChunks) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    const size_t before = kx_malloc_in_use();
    struct Case {
        const char *name;
        int32_t size;
        int length;
    } cases[] = {{"empty frame", 0, 0},
                 {"frame too large", REMOTE_BACKUP_MAX_FRAME + 1, 10},
                 {"negative frame size", -5, 10},
                 {"negative length", 100, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backup_frame h{};
        h.kind = BACKUP_FRAME_VIDEO;
        h.key_frame = 1;
        h.size = c.size;
        EXPECT_EQ(remote_backup_kxfs_write(&h, "0123456789", 0, c.length), -1);
        EXPECT_EQ(kx_malloc_in_use(), before); // refused before allocating
    }
    EXPECT_EQ(remote_backup_kxfs_write(nullptr, "x", 0, 1), -1);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    EXPECT_EQ(read_all(f), "");
    fclose(f);
}

// The writer blocked on a client that does not read: frames queue up.
TEST_F(Writer, StopWritesTheQueueInterruptDropsIt) {
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt" : "stop");
        PipeSink sink;
        kx_avi_handle avi = nullptr;
        ASSERT_EQ(remote_backup_kxfs_open(sink.out, &avi), 0);
        TestFrame big = video_frame(0, true, 400000);
        hand_whole(big); // the task takes it and blocks on the full pipe
        drained();
        std::vector<TestFrame> queued = {video_frame(1, false, 100), video_frame(2, false, 200), video_frame(3, false, 300)};
        for (const auto &q : queued)
            hand_whole(q);
        EXPECT_EQ(remote_backup_node_count(), 3);
        if (interrupt)
            remote_backup_kxfs_interrup();
        sink.release();
        EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
        AviFile a = read_avi(sink.finish(), false);
        ASSERT_EQ(a.error, "");
        std::vector<std::string> want = {big.data};
        if (!interrupt)
            for (const auto &q : queued)
                want.push_back(q.data);
        EXPECT_EQ(chunks_of(a, "00dc"), want);
    }
}

// A written frame's buffer serves the next frames, grown only for a larger
// one: every frame still comes out whole, and what the writer holds between
// frames stays one frame's buffer or two however many pass.
TEST_F(Writer, WrittenFramesLendTheirBuffersToTheNext) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    const size_t before = kx_malloc_in_use();
    std::vector<TestFrame> frames;
    int i = 0;
    for (int size : {1000, 300, 5000, 200, 5000, 4999, 6000})
        frames.push_back(video_frame(i, i == 0, size)), ++i;
    size_t largest = 0;
    for (const auto &fr : frames) {
        hand_whole(fr);
        drained();
        largest = std::max(largest, size_t(fr.header.size));
        // A spare buffer and the frame still being written, at most.
        EXPECT_LE(kx_malloc_in_use() - before, 2 * (largest + 1024)) << fr.header.size;
    }
    // A frame dropped half assembled gives its buffer back too.
    TestFrame half = video_frame(i++, false, 3000), last = video_frame(i++, false, 2500);
    EXPECT_EQ(hand(half, 0, 1000), 0);
    hand_whole(last);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    frames.push_back(last);
    AviFile out = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(chunks_of(out, "00dc"), written_video(frames));
}

// A frame that arrives whole while nothing waits is written from the
// caller's buffer: the writer allocates nothing for it. Frames assembled
// from chunks still are copied.
TEST_F(Writer, WholeFramesAreWrittenWithoutACopy) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    const size_t before = kx_malloc_in_use();
    std::vector<TestFrame> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(video_frame(i, i % 10 == 0, 1000 + size_t(i) * 7919 % 200000));
    for (const auto &fr : frames) {
        hand_whole(fr);
        EXPECT_EQ(kx_malloc_in_use(), before) << fr.header.size;
        EXPECT_EQ(remote_backup_node_count(), 0);
    }
    TestFrame split = video_frame(40, false, 3000);
    EXPECT_EQ(hand(split, 0, 1000), 0);
    EXPECT_GT(kx_malloc_in_use(), before); // the frame being assembled
    EXPECT_EQ(hand(split, 1000, 2000), 0);
    frames.push_back(split);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile out = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(chunks_of(out, "00dc"), written_video(frames));
}

// Frames written at once are frames for the task's idle limit too: a
// download of them is not ended after a minute (0.6 s at this scale).
TEST_F(Writer, FramesWrittenAtOnceKeepTheTaskRunning) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    std::vector<TestFrame> frames;
    for (int i = 0; i < 75; ++i) {
        frames.push_back(video_frame(i, i == 0, 2000));
        hand_whole(frames.back());
        std::this_thread::sleep_for(20ms); // 1.5 s in all
    }
    EXPECT_NE(remote_backup_task_run_status(), 0);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile out = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(chunks_of(out, "00dc"), written_video(frames));
}

// Frames written at once and frames that waited in the queue for a slow
// reader come out in the order they were handed in.
TEST_F(Writer, FramesKeepTheirOrderWhateverWayTheyGo) {
    // At scale 1 the task's idle limit is a minute: a producer held back by a
    // busy machine does not end the task.
    at_scale_one();
    PipeSink sink;
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(sink.out, &avi), 0);
    std::vector<TestFrame> frames = {video_frame(0, true, 400000)}; // more than the pipe holds: queued
    for (int i = 1; i < 400; ++i)
        frames.push_back(video_frame(i, i % 25 == 0, 500 + size_t(i) * 7919 % 20000));
    std::thread producer([&] {
        hand_whole(frames[0]);
        drained(); // the task is writing it, held by the reader
        for (size_t i = 1; i < frames.size(); ++i) {
            const TestFrame &fr = frames[i];
            if (i % 7 == 0) { // in two chunks
                EXPECT_EQ(hand(fr, 0, fr.header.size / 2), 0);
                EXPECT_EQ(hand(fr, fr.header.size / 2, fr.header.size - fr.header.size / 2), 0);
            } else {
                hand_whole(fr);
            }
            if (i == 50) {
                sink.release(); // the reader starts while frames wait
                drained();      // then each frame put together from chunks waits for the task
            }
        }
    });
    producer.join();
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile a = read_avi(sink.finish(), false);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(chunks_of(a, "00dc"), written_video(frames));
}

TEST_F(Writer, FullQueueHoldsTheProducerUntilTheTaskCatchesUp) {
    // At scale 1 the task's idle limit is a minute: a producer that a busy
    // machine holds back between two frames does not end the task.
    at_scale_one();
    PipeSink sink;
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(sink.out, &avi), 0);
    std::vector<TestFrame> frames;
    for (int i = 0; i < 14; ++i)
        frames.push_back(video_frame(i, i == 0, 1 << 20));
    std::atomic<int> handed{0};
    std::thread producer([&] {
        for (const auto &f : frames) {
            EXPECT_EQ(hand(f, 0, f.header.size), 0);
            ++handed;
        }
    });
    std::this_thread::sleep_for(1500ms); // more than the 25 turns of 40 ms that once dropped frames
    EXPECT_LT(handed.load(), 14);
    EXPECT_LE(remote_backup_node_count(), 11);
    sink.release();
    producer.join();
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile a = read_avi(sink.finish(), false);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(chunks_of(a, "00dc"), written_video(frames));
}

// A producer held by a full queue goes on as soon as the task has written
// half of it, not at the end of its turn; meanwhile the writer holds the
// queue's cap of frames and the two beside it, the one being written and the
// one in the producer's hand: written frames serve the next ones.
TEST_F(Writer, AProducerHeldByAFullQueueGoesOnOnceHalfOfItIsWritten) {
    // The recorder's turn of 40 ms scaled by 100: a producer that slept out
    // its turn would wait 4 s, however fast the machine; the idle limit is far.
    setenv("NVR_TIME_SCALE", "100", 1);
    nvr_env_reload();
    PipeSink sink;
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(sink.out, &avi), 0);
    const size_t before = kx_malloc_in_use();
    constexpr int kFrame = 1 << 20;
    std::vector<TestFrame> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(video_frame(i, i == 0, kFrame));
    std::atomic<int> handed{0};
    std::atomic<size_t> peak{0};
    auto note = [&] {
        const size_t now = kx_malloc_in_use() - before;
        for (size_t p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
    };
    std::thread producer([&] {
        for (const auto &f : frames) {
            hand_whole(f);
            if (++handed == 1)
                drained(); // the task is writing it, held by the reader
            note();
        }
    });
    // The task holds the first frame on the unread pipe, ten more fill the queue.
    constexpr int kQueued = REMOTE_BACKUP_QUEUE_CAP / kFrame;
    for (int i = 0; i < 30000 && (handed.load() <= kQueued || remote_backup_node_count() < kQueued); ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // the producer is in its turn
    EXPECT_EQ(handed.load(), kQueued + 1);
    note();
    sink.release();
    const auto released = std::chrono::steady_clock::now();
    for (int i = 0; i < 30000 && handed.load() == kQueued + 1; ++i) {
        note();
        std::this_thread::sleep_for(1ms);
    }
    const auto waited = std::chrono::steady_clock::now() - released;
    producer.join();
    // Writing half the queue to the reader takes milliseconds; the turn 4 s.
    EXPECT_LT(waited, 2000ms);
    EXPECT_LE(peak.load(), size_t(REMOTE_BACKUP_QUEUE_CAP) + 2 * kFrame + 64 * 1024);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile a = read_avi(sink.finish(), false);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(chunks_of(a, "00dc"), written_video(frames));
}

// A whole frame that the pipe has no room for, with nobody reading, is
// queued at once: the producer never blocks on the reader.
TEST_F(Writer, AWholeFrameForAFullPipeIsQueuedAtOnce) {
    at_scale_one();
    const int room = 16 << 10; // what the pipe has left
    // A frame whose data alone fills that room, and one of twice the room.
    for (int frame_size : {room, 2 * room}) {
        SCOPED_TRACE(frame_size);
        PipeSink sink;
        const int size = fcntl(fileno(sink.out), F_GETPIPE_SZ);
        ASSERT_GT(size, room);
        const std::string head(size_t(size - room), 'h'); // written before, as the reply's headers are
        ASSERT_EQ(fwrite(head.data(), 1, head.size(), sink.out), head.size());
        ASSERT_EQ(fflush(sink.out), 0);
        kx_avi_handle avi = nullptr;
        ASSERT_EQ(remote_backup_kxfs_open(sink.out, &avi), 0);
        const size_t before = kx_malloc_in_use();
        const TestFrame frame = video_frame(0, true, size_t(frame_size));
        std::atomic<bool> handed{false};
        std::thread producer([&] {
            EXPECT_EQ(hand(frame, 0, frame.header.size), 0);
            handed = true;
        });
        for (int i = 0; i < 5000 && !handed.load(); ++i)
            std::this_thread::sleep_for(2ms);
        const bool at_once = handed.load();
        EXPECT_GE(kx_malloc_in_use(), before + size_t(frame_size)) << "a copy waits for the reader";
        sink.release();
        producer.join();
        EXPECT_TRUE(at_once) << "the producer waited for the reader";
        EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
        const std::string out = sink.finish();
        ASSERT_EQ(out.substr(0, head.size()), head);
        AviFile a = read_avi(out.substr(head.size()), false);
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(chunks_of(a, "00dc"), std::vector<std::string>{frame.data});
    }
}

TEST_F(Writer, EndedTaskRefusesAtOnce) {
    // At scale 1 a turn is 40 ms and the idle turns a minute: a refusal
    // that waited for either would show.
    at_scale_one();
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    remote_backup_kxfs_interrup();
    for (int i = 0; i < 10000 && remote_backup_task_run_status(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(remote_backup_task_run_status(), 0);
    auto t0 = std::chrono::steady_clock::now();
    TestFrame k = video_frame(0, true, 1000);
    EXPECT_EQ(hand(k, 0, 1000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    fclose(f);
}

TEST_F(Writer, IdleTaskEndsByItself) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    // 1501 empty turns of 40 ms, scaled by 0.01: about 0.6 s.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(remote_backup_task_run_status(), 0);
    for (int i = 0; i < 300 && remote_backup_task_run_status(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(remote_backup_task_run_status(), 0);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    fclose(f);
}

// A client that goes away ends the task as an interrupt.
std::atomic<int> g_failed_calls{0};
void count_failed() { ++g_failed_calls; }

// A client that is gone fails the write: the task ends, and the output's
// failure is told once. A full file ends the task as well, but its output
// has not failed.
TEST_F(Writer, GoneClientEndsTheTask) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    signal(SIGPIPE, SIG_IGN);
    FILE *out = fdopen(fds[1], "w");
    close(fds[0]);
    g_failed_calls = 0;
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(out, &avi, count_failed), 0);
    for (int i = 0; i < 20; ++i)
        hand(video_frame(i, i == 0, 50000), 0, 50000);
    for (int i = 0; i < 300 && remote_backup_task_run_status(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(remote_backup_task_run_status(), 0);
    EXPECT_EQ(remote_backup_kxfs_close(avi), -1);
    EXPECT_EQ(g_failed_calls.load(), 1);
    fclose(out);

    FILE *f = tmpfile();
    g_failed_calls = 0;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi, count_failed), 0);
    kx_avi_set_max_file(avi, 200000);
    for (int i = 0; i < 20; ++i)
        hand(video_frame(i, i == 0, 50000), 0, 50000);
    for (int i = 0; i < 300 && remote_backup_task_run_status(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(remote_backup_task_run_status(), 0);
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    EXPECT_EQ(g_failed_calls.load(), 0);
    fclose(f);
}

// The handler's close order: forget the handle, join the delivery, close.
// The sanitizer build checks that no chunk touches freed state.
TEST_F(Writer, CloseWhileChunksArrive) {
    FILE *f = tmpfile();
    kx_avi_handle avi = nullptr;
    ASSERT_EQ(remote_backup_kxfs_open(f, &avi), 0);
    std::atomic<kx_avi_handle> handle{avi};
    std::atomic<int> frames{0};
    std::thread delivery([&] {
        for (int i = 0; handle.load(); ++i) {
            TestFrame fr = video_frame(i, i == 0, 2000);
            hand(fr, 0, 1000);
            if (!handle.load())
                break;
            hand(fr, 1000, 1000);
            ++frames;
        }
    });
    while (frames.load() < 50)
        std::this_thread::sleep_for(1ms);
    handle.store(nullptr);
    delivery.join();
    EXPECT_EQ(remote_backup_kxfs_close(avi), 0);
    AviFile a = read_avi(read_all(f), true);
    fclose(f);
    ASSERT_EQ(a.error, "");
    EXPECT_GE(a.chunks.size(), 50u);
}
} // namespace

namespace {
// Real encoded frames through the AVI writer, to a file and to a pipe,
// as players see them.
class AviPlayers : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/avi-players-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const char *f : {"/video.h264", "/video.hevc", "/audio.g711", "/out.avi"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    std::string make(const std::vector<TestFrame> &frames, bool pipe_output) {
        std::string bytes;
        if (pipe_output) {
            PipeSink sink;
            sink.release();
            kx_avi_handle avi = kx_avi_open_fp(sink.out);
            write_frames(avi, frames);
            EXPECT_EQ(kx_avi_close_fp(avi), 0);
            bytes = sink.finish();
        } else {
            FILE *f = tmpfile();
            kx_avi_handle avi = kx_avi_open_fp(f);
            write_frames(avi, frames);
            EXPECT_EQ(kx_avi_close_fp(avi), 0);
            bytes = read_all(f);
            fclose(f);
        }
        EXPECT_EQ(read_avi(bytes, !pipe_output).error, "");
        spit(dir + "/out.avi", bytes);
        return dir + "/out.avi";
    }
};

TEST_F(AviPlayers, H264WithALawFromTheFirstKeyFrame) {
    SKIP_WITHOUT_FFMPEG();
    auto video = encoded_video(dir, BACKUP_CODEC_H264, 60, BACKUP_CODEC_ALAW);
    // Start inside a group of pictures: the frames before the next key frame go.
    std::vector<TestFrame> cut(video.begin() + 5, video.end());
    auto frames = interleave(cut, encoded_audio(dir, BACKUP_CODEC_ALAW, 3));
    for (bool pipe_output : {false, true}) {
        SCOPED_TRACE(pipe_output ? "pipe" : "file");
        std::string file = make(frames, pipe_output);
        EXPECT_EQ(probe(file, "v:0"), "h264,320,240,35"); // frames 25..59
        EXPECT_EQ(probe(file, "a:0"), "pcm_alaw,8000,1");
        EXPECT_EQ(decode_errors(file), "");
    }
}

TEST_F(AviPlayers, H265WithMuLaw) {
    SKIP_WITHOUT_FFMPEG();
    auto frames = interleave(encoded_video(dir, BACKUP_CODEC_H265, 50, BACKUP_CODEC_ULAW),
                             encoded_audio(dir, BACKUP_CODEC_ULAW, 2));
    for (bool pipe_output : {false, true}) {
        SCOPED_TRACE(pipe_output ? "pipe" : "file");
        std::string file = make(frames, pipe_output);
        EXPECT_EQ(probe(file, "v:0"), "hevc,320,240,50");
        EXPECT_EQ(probe(file, "a:0"), "pcm_mulaw,8000,1");
        EXPECT_EQ(decode_errors(file), "");
    }
}
} // namespace

namespace {
TEST(CoresvcDownloadScript, FramesLines) {
    std::vector<ScriptedReply> r;
    std::string error;
    ASSERT_TRUE(coresvc_parse_script("delay=5 frames=rec-1.bin chunk=4096 end=none\nframes=b chunk=1\n", 1173, r, error))
        << error;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].frames, "rec-1.bin");
    EXPECT_EQ(r[0].chunk, 4096);
    EXPECT_EQ(r[0].end, CORESVC_NO_END);
    EXPECT_EQ(r[0].delay_ms, 5);
    EXPECT_EQ(r[0].code, 6173);
    EXPECT_EQ(r[1].end, -1);
    for (const char *bad : {"frames=../x chunk=1", "frames=a/b chunk=1", "frames=.hidden chunk=1", "frames=a",
                            "frames=a chunk=0", "frames=a chunk=614401", "frames=a chunk=1 end=-3", "frames= chunk=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(coresvc_parse_script(bad, 1173, r, error));
    }
}
} // namespace

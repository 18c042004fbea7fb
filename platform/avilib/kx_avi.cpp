/*
 * Turns a stream of backup_frame headers and their data into an AVI file written through a kx_avi
 * handle. kx_avi_write_fp_ex takes header and data calls in turn; write_frame writes the RIFF
 * headers at the first video key frame and then each frame as a chunk, while that frame's 16-byte
 * index entry goes to a temporary file. The headers hold 0 for sizes and counts, and kx_avi
 * remembers where those fields are. kx_avi_close_fp appends the index as idx1 and, on a seekable
 * stream, patches those fields. After a write failure the ended flag stops further frames.
 */
#include "kx_avi.h"

#include "nvr_path.h"

#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {
// These are AVI flags: the main header announces an idx1 index and interleaved data, and index
// entries of key frames carry kAviifKeyframe.
constexpr uint32_t kAvifHasIndex = 0x10, kAvifIsInterleaved = 0x100, kAviifKeyframe = 0x10;
// These are WAVE format tags for the audio strf. At 8000 Hz with one byte per sample, bytes and
// samples count alike.
constexpr int kWaveAlaw = 6, kWaveUlaw = 7, kAudioRate = 8000;
// Each idx1 entry holds fourcc, flags, offset and size, four bytes each.
constexpr size_t kIndexEntry = 16;

// Appends little-endian, low byte first, as RIFF requires.
void put16(std::vector<unsigned char> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<unsigned char> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put_fourcc(std::vector<unsigned char> &b, const char *cc) { b.insert(b.end(), cc, cc + 4); }
// Overwrites four bytes in place; at+3 must already lie inside b.
void set32(std::vector<unsigned char> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Opens a list or chunk; close_chunk() fills in its size.
size_t open_chunk(std::vector<unsigned char> &b, const char *id, const char *list_type = nullptr) {
    put_fourcc(b, id);
    size_t at = b.size();
    put32(b, 0);
    if (list_type)
        put_fourcc(b, list_type);
    // Returns the position of the size field, not of the id. A list type written after it is
    // counted in the size.
    return at;
}
// The size counts everything after the size field. A size field at 4 with b.size() 20 gets 20-4-4
// = 12.
void close_chunk(std::vector<unsigned char> &b, size_t size_at) { set32(b, size_at, uint32_t(b.size() - size_at - 4)); }

// The unlinked temporary file of the index entries.
FILE *index_file() {
    // The name goes through nvr_path, so under NVR_ROOT the file lands in that root's /tmp.
    std::string path = nvr_path("/tmp/kxavi-index-XXXXXX");
    int fd = mkstemp(path.data());
    if (fd >= 0) {
        // Unlinked at once, so the data vanishes when the stream is closed, also if the process
        // dies.
        unlink(path.c_str());
        if (FILE *f = fdopen(fd, "w+b"))
            return f;
        close(fd);
    }
    // If the named file cannot be made, tmpfile() is tried; a null from it makes kx_avi_open_fp
    // fail.
    return tmpfile();
}
} // namespace

struct kx_avi {
    FILE *fp = nullptr;
    FILE *index = nullptr;
    bool seekable = false;
    off_t base = 0;          // where the stream stood at open
    uint64_t max_file = KX_AVI_MAX_FILE;
    uint64_t written = 0;    // bytes of the file so far
    bool started = false;    // headers written
    bool ended = false;
    bool have_header = false; // a header waits for its data
    backup_frame pending{};
    bool audio = false;
    // audio_bytes also serves as the audio length in samples, since each sample is one byte.
    uint32_t video_frames = 0, audio_bytes = 0, index_count = 0;
    size_t movi_size_at = 0; // offsets in the file, from base
    size_t total_frames_at = 0, video_length_at = 0, audio_length_at = 0;
    uint64_t movi_fourcc = 0; // offset of 'movi', the origin of index offsets
};

namespace {
// Counts n into written even when the write fails. Once ended is set, every later put returns
// false.
bool put(kx_avi &a, const void *data, size_t n) {
    if (n && fwrite(data, 1, n, a.fp) != n)
        a.ended = true;
    if (ferror(a.fp))
        a.ended = true;
    a.written += n;
    return !a.ended;
}

// A large frame goes out in one system call with its chunk head: through
// the stream's buffer it would take two, and a copy of its first bytes.
constexpr size_t kDirectFrom = 64 * 1024;

bool put_frame(kx_avi &a, const unsigned char (&head)[8], const void *data, size_t n, size_t pad) {
    // Small frames go through the stdio buffer. The pad byte keeps every chunk at an even size.
    if (n < kDirectFrom) {
        static const unsigned char zero = 0;
        return put(a, head, 8) && put(a, data, n) && (!pad || put(a, &zero, 1));
    }
    // Buffered bytes must reach the descriptor first, or writev would put the frame ahead of them.
    if (fflush(a.fp) != 0) {
        a.ended = true;
        return false;
    }
    unsigned char zero = 0;
    iovec iov[3] = {{const_cast<unsigned char *>(head), 8}, {const_cast<void *>(data), n}, {&zero, pad}};
    iovec *v = iov;
    int count = pad ? 3 : 2;
    // writev may write less than asked, so the loop drops fully written vectors and moves into the
    // partly written one. With 8+100001+1 bytes and k 50000, the head is dropped and the data
    // resumes at byte 49992.
    while (count > 0) {
        ssize_t k = writev(fileno(a.fp), v, count);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0) {
            a.ended = true;
            return false;
        }
        size_t done = size_t(k);
        while (count > 0 && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char *>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
    // Counted here rather than through put, because these bytes bypassed the stream.
    a.written += 8 + n + pad;
    return true;
}

bool write_headers(kx_avi &a, const backup_frame &key) {
    // An fps outside 1..1000 falls back to 25, which keeps 1000000/fps from dividing by zero.
    const uint32_t fps = key.fps > 0 && key.fps <= 1000 ? uint32_t(key.fps) : 25;
    const bool hevc = key.codec == BACKUP_CODEC_H265;
    // An audio stream exists only for a G.711 codec named on the key frame. Without it, later
    // audio frames are dropped.
    a.audio = key.audio_codec == BACKUP_CODEC_ALAW || key.audio_codec == BACKUP_CODEC_ULAW;
    std::vector<unsigned char> b;
    open_chunk(b, "RIFF", "AVI "); // size filled in at close
    size_t hdrl = open_chunk(b, "LIST", "hdrl");
    size_t avih = open_chunk(b, "avih");
    // Microseconds per frame, e.g. 40000 at 25 fps.
    put32(b, 1000000 / fps);
    put32(b, 0);
    put32(b, 0);
    put32(b, kAvifHasIndex | kAvifIsInterleaved);
    a.total_frames_at = b.size();
    put32(b, 0); // total frames
    put32(b, 0);
    // Stream count: 2 with audio, else 1.
    put32(b, a.audio ? 2 : 1);
    put32(b, 1 << 20);
    put32(b, key.width);
    put32(b, key.height);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    close_chunk(b, avih);

    size_t strl = open_chunk(b, "LIST", "strl");
    size_t strh = open_chunk(b, "strh");
    put_fourcc(b, "vids");
    put_fourcc(b, hevc ? "HEVC" : "H264");
    put32(b, 0);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, 1);   // scale
    put32(b, fps); // rate
    put32(b, 0);
    a.video_length_at = b.size();
    put32(b, 0); // length in frames
    put32(b, 1 << 20);
    put32(b, 0xFFFFFFFFu);
    put32(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, key.width);
    put16(b, key.height);
    close_chunk(b, strh);
    size_t strf = open_chunk(b, "strf");
    put32(b, 40);
    put32(b, key.width);
    put32(b, key.height);
    put16(b, 1);
    put16(b, 24);
    put_fourcc(b, hevc ? "HEVC" : "H264");
    // Image size as for 24-bit pixels: 1920x1080 gives 6220800.
    put32(b, uint32_t(key.width) * key.height * 3);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    close_chunk(b, strf);
    close_chunk(b, strl);

    if (a.audio) {
        strl = open_chunk(b, "LIST", "strl");
        strh = open_chunk(b, "strh");
        put_fourcc(b, "auds");
        put32(b, 0);
        put32(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0);
        put32(b, 1);          // scale
        put32(b, kAudioRate); // rate
        put32(b, 0);
        a.audio_length_at = b.size();
        put32(b, 0); // length in samples (bytes)
        put32(b, 4096);
        put32(b, 0xFFFFFFFFu);
        put32(b, 1); // sample size
        for (int i = 0; i < 4; ++i)
            put16(b, 0);
        close_chunk(b, strh);
        strf = open_chunk(b, "strf");
        put16(b, key.audio_codec == BACKUP_CODEC_ALAW ? kWaveAlaw : kWaveUlaw);
        put16(b, 1);
        put32(b, kAudioRate);
        put32(b, kAudioRate);
        put16(b, 1);
        put16(b, 8);
        put16(b, 0);
        close_chunk(b, strf);
        close_chunk(b, strl);
    }
    close_chunk(b, hdrl);
    // The movi size field sits 4 bytes past the current end, after "LIST", and the "movi" fourcc
    // follows it. After the list is opened, that fourcc is at b.size()-4.
    a.movi_size_at = b.size() + 4;
    open_chunk(b, "LIST", "movi");
    a.movi_fourcc = b.size() - 4;
    a.started = true;
    return put(a, b.data(), b.size());
}

int write_frame(kx_avi &a, const backup_frame &h, const void *data, size_t n) {
    const bool video = h.kind == BACKUP_FRAME_VIDEO;
    if (!a.started) {
        if (!video || h.key_frame != 1)
            return 0; // nothing before the first video key frame
        if (!write_headers(a, h))
            return KX_AVI_ENDED;
    }
    // Audio is written only when the headers declared an audio stream; any other kind is dropped
    // and returns 0.
    if (!video && (h.kind != BACKUP_FRAME_AUDIO || !a.audio))
        return 0;
    const size_t pad = n & 1;
    // The file must still fit after this chunk, the idx1 head and every index entry including this
    // one. With written 1000, n 101 (pad 1) and 9 entries: 1000+8+101+1+8+160 = 1278 must not
    // exceed max_file.
    const uint64_t after = a.written + 8 + n + pad + 8 + uint64_t(a.index_count + 1) * kIndexEntry;
    if (after > a.max_file) {
        a.ended = true;
        return KX_AVI_ENDED;
    }
    unsigned char entry[kIndexEntry], head[8];
    memcpy(head, video ? "00dc" : "01wb", 4);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(n >> (8 * i));
    memcpy(entry, head, 4);
    // Every audio chunk is marked as a key frame.
    const uint32_t flags = !video || h.key_frame == 1 ? kAviifKeyframe : 0;
    // The offset is that of the chunk head from the 'movi' fourcc, both counted in written.
    const uint32_t offset = uint32_t(a.written - a.movi_fourcc);
    for (int i = 0; i < 4; ++i) {
        entry[4 + i] = uint8_t(flags >> (8 * i));
        entry[8 + i] = uint8_t(offset >> (8 * i));
        entry[12 + i] = uint8_t(n >> (8 * i));
    }
    if (!put_frame(a, head, data, n, pad))
        return KX_AVI_ENDED;
    // The entry is stored only after its frame is out, so the index never names a chunk that was
    // not written.
    if (fwrite(entry, 1, sizeof entry, a.index) != sizeof entry) {
        a.ended = true;
        return KX_AVI_ENDED;
    }
    ++a.index_count;
    if (video)
        ++a.video_frames;
    else
        a.audio_bytes += uint32_t(n);
    return 0;
}

// Writes a little-endian value at an offset from base. This moves the file position, so close
// seeks back to the end afterwards.
bool patch(kx_avi &a, size_t at, uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return fseeko(a.fp, a.base + off_t(at), SEEK_SET) == 0 && fwrite(b, 1, 4, a.fp) == 4;
}
} // namespace

kx_avi_handle kx_avi_open_fp(FILE *fp) {
    if (!fp)
        return nullptr;
    auto *a = new (std::nothrow) kx_avi;
    if (!a)
        return nullptr;
    a->fp = fp;
    a->index = index_file();
    if (!a->index) {
        delete a;
        return nullptr;
    }
    // ftello and a seek to the current position show whether the output can be patched later. On a
    // pipe they fail and base becomes 0.
    a->base = ftello(fp);
    a->seekable = a->base >= 0 && fseeko(fp, 0, SEEK_CUR) == 0;
    if (!a->seekable)
        a->base = 0;
    return a;
}

void kx_avi_set_max_file(kx_avi_handle avi, uint64_t bytes) {
    if (avi)
        avi->max_file = bytes;
}

int kx_avi_write_fp_ex(kx_avi_handle avi, const void *buffer, int length) {
    if (!avi || !buffer || length < 0)
        return KX_AVI_REFUSED;
    if (avi->ended)
        return KX_AVI_ENDED;
    // The first call of each pair must be exactly the 88-byte header, which is kept in pending.
    if (!avi->have_header) {
        if (length != int(sizeof(backup_frame)))
            return KX_AVI_REFUSED;
        memcpy(&avi->pending, buffer, sizeof avi->pending);
        avi->have_header = true;
        return 0;
    }
    // Cleared before the length check, so after a refused data call the next call is taken as a
    // header again.
    avi->have_header = false;
    if (length != avi->pending.size)
        return KX_AVI_REFUSED;
    return write_frame(*avi, avi->pending, buffer, size_t(length));
}

int kx_avi_close_fp(kx_avi_handle avi) {
    if (!avi)
        return -1;
    kx_avi &a = *avi;
    // A stream error from before close leaves the file with no index and no patches.
    bool ok = !ferror(a.fp);
    if (a.started && ok) {
        const uint64_t idx1_at = a.written;
        unsigned char head[8] = {'i', 'd', 'x', '1'};
        const uint32_t n = a.index_count * uint32_t(kIndexEntry);
        for (int i = 0; i < 4; ++i)
            head[4 + i] = uint8_t(n >> (8 * i));
        // The index is appended even after a failed write: a short file is
        // still better closed than cut in the middle of nothing.
        a.ended = false;
        put(a, head, 8);
        rewind(a.index);
        std::vector<unsigned char> block(65536);
        // Copies the temporary index after the idx1 head in 64 KiB blocks, stopping at the first
        // failed write.
        for (size_t k; !a.ended && (k = fread(block.data(), 1, block.size(), a.index)) > 0;)
            put(a, block.data(), k);
        ok = !a.ended;
        if (ok && a.seekable && fflush(a.fp) == 0) {
            // The RIFF size covers everything after its first 8 bytes. The movi size runs from
            // just after its size field up to the idx1 head.
            ok = patch(a, 4, uint32_t(a.written - 8)) && patch(a, a.movi_size_at, uint32_t(idx1_at - a.movi_size_at - 4)) &&
                 patch(a, a.total_frames_at, a.video_frames) && patch(a, a.video_length_at, a.video_frames) &&
                 (!a.audio || patch(a, a.audio_length_at, a.audio_bytes)) &&
                 fseeko(a.fp, a.base + off_t(a.written), SEEK_SET) == 0;
        }
    }
    if (fflush(a.fp) != 0)
        ok = false;
    fclose(a.index);
    // Only the handle and the index file are freed; the output stream stays open for the caller.
    delete avi;
    return ok ? 0 : -1;
}

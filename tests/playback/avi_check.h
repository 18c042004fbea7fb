// Test tools of the recording download: frames made here (or by ffmpeg when
// it is installed), frame files as coresvc streams them, and a small RIFF
// reader that checks an AVI file independently of the writer.
#pragma once
#include "backup_frame.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One frame as the tests hand it around. The makers below set header.size from the length of data.
struct TestFrame {
    backup_frame header{};
    std::string data;
};

// Video frame i of a synthetic recording: content that names the frame.
inline TestFrame video_frame(int i, bool key, size_t size, int codec = BACKUP_CODEC_H264, int audio_codec = 0) {
    TestFrame f;
    f.header.kind = BACKUP_FRAME_VIDEO;
    f.header.codec = codec;
    f.header.key_frame = key ? 1 : 0;
    f.header.channel = 3;
    // 40000 us apart matches fps 25, so frame 3 has pts 120000.
    f.header.pts_us = int64_t(i) * 40000;
    f.header.width = 320;
    f.header.height = 240;
    f.header.fps = 25;
    f.header.audio_codec = audio_codec;
    f.header.data_ref = 0xA5A5A5A5u;
    f.data.resize(size);
    for (size_t j = 0; j < size; ++j)
        f.data[j] = char((i * 31 + int(j)) & 0xff);
    // The first four bytes carry i in host byte order, so two frames of equal size still differ
    // and a swapped or repeated frame is caught.
    if (size >= 4)
        memcpy(f.data.data(), &i, 4);
    f.header.size = int32_t(size);
    return f;
}

inline TestFrame audio_frame(int i, int codec = BACKUP_CODEC_ALAW, size_t size = 320) {
    TestFrame f;
    f.header.kind = BACKUP_FRAME_AUDIO;
    f.header.codec = codec;
    f.header.pts_us = int64_t(i) * 40000;
    // Each audio frame is one repeated byte, 0x55 + i, which wraps through char for larger i.
    f.data.assign(size, char(0x55 + i));
    f.header.size = int32_t(size);
    return f;
}

// A recording of n video frames, a key frame every `gop`, with sizes that
// vary (odd ones too).
inline std::vector<TestFrame> recording(int n, int gop = 10, int audio_codec = 0) {
    std::vector<TestFrame> v;
    for (int i = 0; i < n; ++i) {
        // Frame 0 is always a key frame. The sizes run 1000 + (i * 7919 % 30001): 1000, 8919,
        // 16838, 23757, then 2675, once the product wraps past 30001. Odd sizes exercise the
        // writer's pad byte.
        v.push_back(video_frame(i, i % gop == 0, 1000 + size_t(i * 7919 % 30001), BACKUP_CODEC_H264, audio_codec));
        // When audio_codec is set, each video frame is followed by one audio frame with the same
        // pts.
        if (audio_codec)
            v.push_back(audio_frame(i, audio_codec));
    }
    return v;
}

// The frame file coresvc streams: each frame's header, then its data.
inline std::string frame_file(const std::vector<TestFrame> &frames) {
    std::string out;
    for (const auto &f : frames) {
        // The header goes out as its raw in-memory bytes, in host layout, just as a reader on the
        // same host takes it back.
        out.append(reinterpret_cast<const char *>(&f.header), sizeof f.header);
        out += f.data;
    }
    return out;
}

// What the RIFF reader found.
struct AviChunk {
    std::string id;
    // Measured this way, the offset can be compared directly with the offset field of an idx1
    // entry.
    uint32_t offset = 0; // of the chunk's id from the 'movi' fourcc
    std::string data;
};
struct AviIndexEntry {
    std::string id;
    uint32_t flags = 0, offset = 0, size = 0;
};
struct AviFile {
    std::string error; // empty when the file reads as a whole
    uint32_t riff_size = 0, movi_size = 0, total_frames = 0, streams = 0, width = 0, height = 0;
    std::string video_type, video_handler, video_compression;
    uint32_t video_rate = 0, video_length = 0;
    bool audio = false;
    uint16_t audio_format = 0, audio_channels = 0;
    uint32_t audio_rate = 0, audio_length = 0;
    std::vector<AviChunk> chunks;
    std::vector<AviIndexEntry> index;
};

namespace avi_detail {
// The value is read in host byte order, and the caller must make sure four bytes exist at `at`.
inline uint32_t u32(const std::string &b, size_t at) {
    uint32_t v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}
inline uint16_t u16(const std::string &b, size_t at) {
    uint16_t v = 0;
    memcpy(&v, b.data() + at, 2);
    return v;
}
} // namespace avi_detail

// Reads an AVI 1.0 file. With `sized` the RIFF and movi sizes and the
// counts must be filled in (a seekable output), otherwise they must be 0.
inline AviFile read_avi(const std::string &b, bool sized) {
    using namespace avi_detail;
    AviFile f;
    // The lambda returns a copy of f with its error set, and every caller returns that copy, so
    // reading stops at the first problem.
    auto fail = [&](const std::string &why) {
        f.error = why;
        return f;
    };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "AVI "))
        return fail("no RIFF AVI header");
    f.riff_size = u32(b, 4);
    // The RIFF size counts everything after its 8-byte head, so a 1000-byte file must say 992.
    // Unsized output must say 0.
    if (sized ? f.riff_size != b.size() - 8 : f.riff_size != 0)
        return fail("RIFF size " + std::to_string(f.riff_size) + " for a file of " + std::to_string(b.size()));
    size_t at = 12;
    bool in_movi = false;
    size_t movi_fourcc = 0, movi_end = b.size();
    int strl = 0;
    std::string stream_type;
    // The loop walks chunks flat. A LIST head is stepped into (12 bytes) rather than skipped, so
    // its nested chunks are read by this same loop.
    while (at < b.size()) {
        if (b.size() - at < 8)
            return fail("a cut chunk head at " + std::to_string(at));
        std::string id = b.substr(at, 4);
        uint32_t size = u32(b, at + 4);
        if (id == "LIST") {
            std::string type = b.substr(at + 8, 4);
            if (type == "movi") {
                f.movi_size = size;
                // A sized file needs a real movi size, and an unsized one must leave it 0.
                if (sized ? size == 0 : size != 0)
                    return fail("movi size " + std::to_string(size));
                movi_fourcc = at + 8;
                if (size)
                    movi_end = at + 8 + size;
                in_movi = true;
            } else if (type == "strl") {
                ++strl;
            }
            at += 12;
            continue;
        }
        if (size > b.size() - at - 8)
            return fail("chunk " + id + " runs past the end");
        std::string data = b.substr(at + 8, size);
        // Once inside movi, every chunk other than idx1 counts as a stream chunk. This includes
        // stray chunks, which fail if they lie past movi_end.
        if (in_movi && id != "idx1") {
            if (at >= movi_end)
                return fail("chunk after movi");
            f.chunks.push_back({id, uint32_t(at - movi_fourcc), data});
        } else if (id == "avih" && size == 56) {
            f.total_frames = u32(data, 16);
            f.streams = u32(data, 24);
            f.width = u32(data, 32);
            f.height = u32(data, 36);
        } else if (id == "strh" && size == 56) {
            // The stream type is kept so that the strf chunk following this strh is read as video
            // or audio.
            stream_type = data.substr(0, 4);
            if (stream_type == "vids") {
                f.video_type = stream_type;
                f.video_handler = data.substr(4, 4);
                f.video_rate = u32(data, 24);
                f.video_length = u32(data, 32);
            } else if (stream_type == "auds") {
                f.audio = true;
                f.audio_rate = u32(data, 24);
                f.audio_length = u32(data, 32);
            }
        } else if (id == "strf") {
            if (stream_type == "vids" && size >= 40)
                f.video_compression = data.substr(16, 4);
            else if (stream_type == "auds" && size >= 16) {
                f.audio_format = u16(data, 0);
                f.audio_channels = u16(data, 2);
            }
        } else if (id == "idx1") {
            for (size_t e = 0; e + 16 <= data.size(); e += 16)
                f.index.push_back({data.substr(e, 4), u32(data, e + 4), u32(data, e + 8), u32(data, e + 12)});
        }
        // Odd sizes carry one pad byte, so a chunk of 8919 bytes advances at by 8928.
        at += 8 + size + (size & 1);
    }
    if (!in_movi)
        return fail("no movi list");
    if (strl != int(f.streams))
        return fail("stream lists do not match avih");
    if (f.index.size() != f.chunks.size())
        return fail("index of " + std::to_string(f.index.size()) + " for " + std::to_string(f.chunks.size()) + " chunks");
    // Index entries must pair with the chunks in order, by id, offset and size.
    for (size_t i = 0; i < f.index.size(); ++i)
        if (f.index[i].id != f.chunks[i].id || f.index[i].offset != f.chunks[i].offset ||
            f.index[i].size != f.chunks[i].data.size())
            return fail("index entry " + std::to_string(i) + " does not match its chunk");
    uint32_t video = 0, audio = 0;
    for (const auto &c : f.chunks)
        (c.id == "00dc" ? video : audio) += c.id == "00dc" ? 1 : uint32_t(c.data.size());
    // Unsized output must leave all these counts at 0.
    if (sized ? (f.total_frames != video || f.video_length != video || (f.audio && f.audio_length != audio))
              : (f.total_frames || f.video_length || f.audio_length))
        return fail("frame counts not as expected");
    return f;
}

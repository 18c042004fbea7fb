// Real H.264/H.265 and G.711 frames made by Debian's ffmpeg at test time,
// and ffprobe's view of an AVI file. Tests that need them skip, saying why,
// when the ffmpeg package is not installed.
#pragma once
#include "avi_check.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Absolute paths, so the check does not depend on the test's PATH.
#define FFMPEG_PROGRAM "/usr/bin/ffmpeg"
#define FFPROBE_PROGRAM "/usr/bin/ffprobe"
// GTEST_SKIP returns from the enclosing function, so this macro must be used in the test body
// itself, not in a helper.
#define SKIP_WITHOUT_FFMPEG()                                                                                       \
    do {                                                                                                           \
        if (access(FFMPEG_PROGRAM, X_OK) != 0 || access(FFPROBE_PROGRAM, X_OK) != 0)                               \
            GTEST_SKIP() << "ffmpeg/ffprobe are not installed (Debian package ffmpeg): no real-codec check";        \
    } while (0)

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream truncates the file, writes the bytes, and closes when the statement ends.
inline void spit(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline ProcessResult run_ffmpeg_tool(const char *program, const std::vector<std::string> &args) {
    // The tools run with PATH set to /usr/bin:/bin.
    return run_process(program, args, {{"PATH", "/usr/bin:/bin"}}, "", 120000);
}

// n frames of a test picture, a key frame every 25, split into access units
// at their delimiters.
inline std::vector<TestFrame> encoded_video(const std::string &dir, int codec, int n, int audio_codec = 0) {
    // Any codec other than H.265 is encoded as H.264.
    const bool hevc = codec == BACKUP_CODEC_H265;
    const std::string out = dir + (hevc ? "/video.hevc" : "/video.h264");
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                     "-frames:v", std::to_string(n), "-pix_fmt", "yuv420p"};
    // aud=1 makes both encoders emit an access unit delimiter before each frame; the split below
    // depends on it. A key frame is forced every 25 frames.
    if (hevc)
        args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "keyint=25:min-keyint=25:aud=1:open-gop=0:log-level=error", "-f", "hevc", out});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-g", "25", "-x264-params", "aud=1", "-f", "h264", out});
    auto r = run_ffmpeg_tool(FFMPEG_PROGRAM, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string es = slurp(out);
    // The four-byte start code followed by each codec's delimiter header.
    const std::string aud = hevc ? std::string("\0\0\0\1\x46\x01", 6) : std::string("\0\0\0\1\x09", 5);
    std::vector<size_t> starts;
    // Searching from at + 1 finds each delimiter once.
    for (size_t at = es.find(aud); at != std::string::npos; at = es.find(aud, at + 1))
        starts.push_back(at);
    std::vector<TestFrame> frames;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each access unit runs from its delimiter to the next one; the last runs to the end of
        // the stream.
        std::string au = es.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : es.size()) - starts[i]);
        bool key = false;
        // Four-byte start codes contain the three-byte one, so both are found. The bound at + 3 <
        // size keeps the header byte inside the unit.
        for (size_t at = au.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 3 < au.size();
             at = au.find(std::string("\0\0\1", 3), at + 3)) {
            // The NAL type sits in bits 1–6 of the first header byte for H.265 and in the low 5
            // bits for H.264. H.265 types 16–21 and H.264 type 5 count as key frames.
            const int type = hevc ? (uint8_t(au[at + 3]) >> 1) & 0x3f : uint8_t(au[at + 3]) & 0x1f;
            key |= hevc ? (type >= 16 && type <= 21) : type == 5;
        }
        // video_frame supplies the header; its data and size are then replaced by the real access
        // unit.
        TestFrame f = video_frame(int(i), key, 0, codec, audio_codec);
        f.data = au;
        f.header.size = int32_t(au.size());
        frames.push_back(f);
    }
    // One access unit per requested frame proves the split found every delimiter.
    EXPECT_EQ(int(frames.size()), n);
    return frames;
}

// seconds of a tone as G.711 frames of 40 ms.
inline std::vector<TestFrame> encoded_audio(const std::string &dir, int codec, int seconds) {
    const std::string out = dir + "/audio.g711";
    auto r = run_ffmpeg_tool(FFMPEG_PROGRAM, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                                              "-t", std::to_string(seconds), "-ac", "1", "-f",
                                              codec == BACKUP_CODEC_ALAW ? "alaw" : "mulaw", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string pcm = slurp(out);
    std::vector<TestFrame> frames;
    // At 8000 samples a second and one byte per sample, 320 bytes are 40 ms. The last frame may be
    // shorter.
    for (size_t at = 0; at < pcm.size(); at += 320) {
        TestFrame f = audio_frame(int(at / 320), codec, 0);
        f.data = pcm.substr(at, 320);
        f.header.size = int32_t(f.data.size());
        frames.push_back(f);
    }
    return frames;
}

// Video and audio frames interleaved, one audio frame per video frame.
inline std::vector<TestFrame> interleave(const std::vector<TestFrame> &video, const std::vector<TestFrame> &audio) {
    std::vector<TestFrame> out;
    for (size_t i = 0; i < video.size(); ++i) {
        out.push_back(video[i]);
        if (i < audio.size())
            out.push_back(audio[i]);
    }
    return out;
}

// "codec,width,height,frames" of the file's video stream, as ffprobe reads
// it after counting every frame; "codec,frames"-style line of the audio.
inline std::string probe(const std::string &file, const char *stream) {
    // "v:0" asks for codec, size and read-frame count. Any other stream asks for codec, sample
    // rate and channels. -count_frames makes nb_read_frames the count of decoded frames.
    bool video = std::string(stream) == "v:0";
    auto r = run_ffmpeg_tool(FFPROBE_PROGRAM, {"-v", "error", "-count_frames", "-select_streams", stream,
                                               "-show_entries",
                                               video ? "stream=codec_name,width,height,nb_read_frames"
                                                     : "stream=codec_name,sample_rate,channels",
                                               "-of", "csv=p=0", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string out = r.out;
    // Trailing line ends are stripped so the result compares directly with a literal.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// ffmpeg decodes the whole file without a message.
inline std::string decode_errors(const std::string &file) {
    auto r = run_ffmpeg_tool(FFMPEG_PROGRAM, {"-v", "error", "-i", file, "-f", "null", "-"});
    // Returns empty only when ffmpeg exits with 0 and prints nothing. A non-zero exit is prefixed
    // with its code.
    return r.exit_code == 0 ? r.err : "exit " + std::to_string(r.exit_code) + ": " + r.err;
}

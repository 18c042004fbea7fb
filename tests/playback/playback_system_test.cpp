// The playback module as the demo runs it: webcgi behind the web server, driven by
// curl, with coresvc and a store made by the store tools. An account with
// the retrieve, playback and live-view rights searches, plays back and
// watches live; one without the playback right is refused.
#include "coresvc_fixture.h"
#include "eventually.h"
#include "fsutil.h"
#include "web_system.h"
#include "log_record.h"
#include "media.h"
#include "module_test.h"
#include "playback_records.h"

#include "raw_http.h"

#include <csignal>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
class PlaybackSystem : public WebSystem {
protected:
    PlaybackSystem() {
        cgi_env["TZ"] = "UTC";
    }

    void add_account(const std::string &admin, const std::string &name, const std::string &rights) {
        auto a = curl("/6071", "{\"name\":\"" + name + "\",\"password\":\"" + kOtherMd5 +
                                   "\",\"type\":1,\"permission\":-1,\"remotePermission\":0," + rights + "}",
                      admin);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body.substr(0, 3), "id=");
    }

    std::vector<int32_t> codes() {
        std::vector<int32_t> c;
        for (const auto &e : core.journal())
            if (e.code != REQUEST_WRITE_LOG)
                c.push_back(e.code);
        core.clear_journal();
        return c;
    }
};

TEST_F(PlaybackSystem, SearchPlayBackAndWatchLive) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    add_account(admin, "viewer", "\"remoteLiveView\":1,\"remotePlayback\":1,\"remoteRetrieve\":1");
    add_account(admin, "watcher", "\"remoteLiveView\":1,\"remoteRetrieve\":1");
    const std::string viewer = login("viewer", kOtherMd5), watcher = login("watcher", kOtherMd5);
    ASSERT_FALSE(viewer.empty());
    ASSERT_FALSE(watcher.empty());
    core.clear_journal();

    record_section s{};
    s.camId = 2;
    s.sid = 17;
    s.recordType = 1;
    set_text(s.startTime, "2024-05-01 10:00:00");
    set_text(s.endTime, "2024-05-01 11:00:00");
    core.script(1159, "data=" + hex_of(s));
    playback_session ps{};
    ps.sessionId = 17;
    ps.port = 554;
    set_text(ps.sourcePath, "/pb/17");
    core.script(3502, "data=" + hex_of(ps));
    live_reply lr{};
    lr.channel = 2;
    lr.port = 554;
    set_text(lr.rtspAddr, "rtsp://nvr/live2");
    core.script(3500, "data=" + hex_of(lr));
    stream_addresses sa{};
    set_text(sa.ipc_main, "rtsp://cam/main");
    set_text(sa.mainUsername, "view");
    set_text(sa.mainPassword, "streamSecret");
    set_text(sa.subPassword, "subSecret");
    core.script(3503, "data=" + hex_of(sa));

    struct Step {
        const char *path;
        std::string body, reply;
        std::vector<int32_t> sent;
    } steps[] = {
        {"/4000", "{\"channelId\":2,\"sid\":-1,\"streamType\":0,\"time\":\"2024-05-01 00:00:00\",\"endTime\":\"2024-05-01 23:59:59\"}",
         "{ \"status\": \"OK\", \"camId\": 2, \"sectionNum\": 1, \"sid\": 17, \"section\": [ { \"startTime\": "
         "\"2024-05-01 10:00:00\", \"endTime\": \"2024-05-01 11:00:00\", \"recordType\": 1, \"lock\": 0 } ] }",
         {1159}},
        {"/4001", "{\"channelId\":2,\"sid\":17,\"startTime\":\"2024-05-01 10:00:00\",\"endTime\":\"2024-05-01 11:00:00\",\"playTime\":\"2024-05-01 10:10:00\"}",
         "{ \"sessionId\": 17, \"sourcePath\": \"\\/pb\\/17\", \"port\": 554, \"status\": \"OK\", \"realPlayTime\": "
         "\"2024-05-01 10:10:00\", \"external_port\": 0, \"external_http_port\": 0, \"ddns_port\": 0, "
         "\"ddns_http_port\": 0 }",
         {1162, 3502}},
        {"/4004", "{\"num\":1,\"sid\":[17]}", "OK", {1165}},
        {"/4009", "{\"num\":1,\"sid\":[17],\"chnid\":[2],\"jumpTime\":\"2024-05-01 10:30:00\"}", "{ \"status\": \"OK\" }",
         {1171}},
        {"/4003", "{\"close\":1,\"num\":1,\"sid\":[17]}", "OK", {1903, 1164, 1160}},
        {"/4010", "{\"id\":2,\"streamType\":0,\"streamFrom\":0}",
         "{ \"status\": \"OK\", \"port\": 554, \"direct\": 0, \"rtspAddr\": \"rtsp:\\/\\/nvr\\/live2\", \"resPath\": \"\" }",
         {3500}},
        {"/4011", "{\"id\":2,\"streamType\":0,\"streamFrom\":0}", "OK", {1901}},
        {"/3000", "{\"chnid\":2}",
         "{ \"status\": \"OK\", \"brightness\": 0, \"contrast\": 0, \"saturation\": 0, \"Sharpness\": 0, "
         "\"NoiseReduction\": 0, \"i2ddnr\": 0, \"supportLpr\": 0, \"isNtPlatform\": 0, \"isPanoramaStitch\": 0 }",
         {3002}},
        {"/3001", "{\"id\":2,\"brightness\":100,\"contrast\":100,\"saturation\":100}", "OK", {1205}},
        {"/3002", "2",
         "{ \"ChannelId\": 2, \"Brightness\": 128, \"Contrast\": 128, \"Saturation\": 128, \"Sharpness\": 128, "
         "\"NoiseReduction\": 128 }",
         {1205}},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.path);
        auto a = curl(st.path, st.body, viewer);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, st.reply);
        EXPECT_EQ(codes(), st.sent);
    }
    auto a = curl("/4018", "", viewer);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"mainUsername\": \"view\", \"mainPassword\": \"\""), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("Secret"), std::string::npos);

    std::vector<int64_t> logged;
    for (const auto &row : core.oplog())
        if (row.user == "viewer")
            logged.push_back(row.sub_type);
    EXPECT_EQ(logged, (std::vector<int64_t>{201, 209, 208, 217}));

    codes();
    a = curl("/4001", steps[1].body, watcher);
    EXPECT_EQ(a.status, 403);
    EXPECT_TRUE(codes().empty());
    a = curl("/4000", steps[0].body, watcher);
    EXPECT_EQ(a.status, 200);
}

// curl -o rec.avi of "/4013" while coresvc streams the recording.
TEST_F(PlaybackSystem, DownloadThroughTheWebServer) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    std::vector<TestFrame> rec;
    const bool real = access(FFMPEG_PROGRAM, X_OK) == 0 && access(FFPROBE_PROGRAM, X_OK) == 0;
    if (real)
        rec = interleave(encoded_video(root.path("/tmp"), BACKUP_CODEC_H264, 50, BACKUP_CODEC_ULAW),
                         encoded_audio(root.path("/tmp"), BACKUP_CODEC_ULAW, 2));
    else
        rec = recording(50, 25, BACKUP_CODEC_ULAW);
    root.write("/var/run/coresvc/frames/rec", frame_file(rec));
    core.script(1173, "frames=rec chunk=16384 end=-1");

    const std::string file = root.dir() + "/rec.avi";
    auto res = run_process(CURL_PROGRAM,
                           {"-sS", "-D", root.dir() + "/headers", "-o", file, "-H", "Cookie: " + admin, "-H",
                            "Content-Type: application/json", "--data-binary",
                            "{\"id\":2,\"streamType\":0,\"startTime\":\"2024-05-01T10:00:00Z\",\"endTime\":\"2024-05-01T10:01:00Z\"}",
                            server.url("/cgi-bin/webcgi/4013")},
                           {{"PATH", "/usr/bin:/bin"}}, "", 20000);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    std::string headers = slurp(root.dir() + "/headers");
    EXPECT_NE(headers.find("Content-Disposition: attachment; filename= 4DDD2024_5_1_10_0_0_1714557600-2024_5_1_10_1_0_1714557660_2.avi"),
              std::string::npos)
        << headers;
    AviFile a = read_avi(slurp(file), false);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.chunks.size(), 100u);
    if (!real)
        GTEST_SKIP() << "ffmpeg/ffprobe are not installed: the file was checked by the RIFF reader only";
    EXPECT_EQ(probe(file, "v:0"), "h264,320,240,50");
    EXPECT_EQ(decode_errors(file), "");
}
// A download ended by SIGTERM (a web server's answer to a client that cancels)
// removes its marker; one ended by SIGKILL leaves a marker whose process is
// gone, which the next download takes over. Either way the next one starts.
TEST_F(PlaybackSystem, ADownloadEndedBySignalLeavesNoBusyState) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    root.write("/var/run/coresvc/frames/rec", frame_file(recording(2, 25, BACKUP_CODEC_ULAW)));
    // A recording that keeps coming for two minutes.
    std::string slow;
    for (int i = 0; i < 600; ++i)
        slow += "delay=200 frames=rec chunk=16384 end=none\n";
    const std::string body =
        R"({"id":2,"streamType":0,"startTime":"2024-05-01T10:00:00Z","endTime":"2024-05-01T10:01:00Z"})";
    auto fetch = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"-sS", "-D", root.dir() + "/headers", "-o", root.dir() + "/rec.avi",
                                         "-H", "Cookie: " + admin, "-H", "Content-Type: application/json",
                                         "--data-binary", body};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(server.url("/cgi-bin/webcgi/4013"));
        return run_process(CURL_PROGRAM, args, {{"PATH", "/usr/bin:/bin"}}, "", 180000);
    };
    auto wait_for = [](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    auto starts = [&] {
        core.script(1173, "frames=rec chunk=16384 end=-1");
        auto r = fetch({});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(slurp(root.dir() + "/headers").find("Content-Disposition: attachment;"), std::string::npos);
        EXPECT_EQ(read_avi(slurp(root.dir() + "/rec.avi"), false).error, "");
        EXPECT_FALSE(root.exists(PLAYBACK_DOWNLOAD_MARKER));
    };

    {
        SCOPED_TRACE("cancelled by the client: SIGTERM from the server");
        core.script(1173, slow);
        // curl gives up after a second, while the recording still comes.
        auto r = fetch({"--max-time", "1"});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(wait_for([&] { return !root.exists(PLAYBACK_DOWNLOAD_MARKER); }));
        starts();
    }
    {
        SCOPED_TRACE("SIGKILL");
        core.script(1173, slow);
        std::thread client([&] { fetch({}); });
        const bool marked = wait_for([&] {
            return root.exists(PLAYBACK_DOWNLOAD_MARKER) &&
                   root.read(PLAYBACK_DOWNLOAD_MARKER).find('\n') != std::string::npos;
        });
        const pid_t pid = marked ? pid_t(std::stol(root.read(PLAYBACK_DOWNLOAD_MARKER))) : 0;
        const bool killed = pid > 1 && kill(pid, SIGKILL) == 0;
        client.join();
        ASSERT_TRUE(killed) << "the download's own process, running";
        ASSERT_TRUE(root.exists(PLAYBACK_DOWNLOAD_MARKER)) << "no process removes it";
        EXPECT_EQ(curl("/4019", "{}", admin).body, "{ \"isOK\": 1 }");
        starts();
    }
}

// The playback system with webcgi at its own timing: a download's wait for
// the end marker is its full 40 s.
class PlaybackSystemAtFullTime : public PlaybackSystem {
protected:
    PlaybackSystemAtFullTime() { cgi_env["NVR_TIME_SCALE"] = "1"; }
};

const std::string kDownloadBody =
    R"({"id":2,"streamType":0,"startTime":"2024-05-01T10:00:00Z","endTime":"2024-05-01T10:01:00Z"})";

std::string download_head(const std::string &cookie) {
    return "POST /cgi-bin/webcgi/4013 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kDownloadBody.size()) +
           "\r\n\r\n" + kDownloadBody;
}

// The process of the download in progress: the id its marker holds, 0 when
// there is no marker or its process has ended.
pid_t download_process(const TempRoot &root) {
    if (!root.exists(PLAYBACK_DOWNLOAD_MARKER))
        return 0;
    const std::string text = root.read(PLAYBACK_DOWNLOAD_MARKER);
    const pid_t pid = text.find('\n') == std::string::npos ? 0 : pid_t(std::stol(text));
    return pid > 1 && kill(pid, 0) == 0 ? pid : 0;
}

// A download reaches its client as it is written, and ends with its client.
// The client reads the first MiB while the recording still comes (its end
// marker never does), then closes its connection: the download ends at once
// (on the server's SIGTERM or on its failed write, whichever comes first),
// with one stop request and without its marker, and the next one is served.
TEST_F(PlaybackSystemAtFullTime, ADownloadStreamsAndEndsWithItsClient) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    root.write("/var/run/coresvc/frames/rec", frame_file(recording(20, 25, BACKUP_CODEC_ULAW)));
    std::string endless;
    for (int i = 0; i < 300; ++i)
        endless += "delay=20 frames=rec chunk=16384 end=none\n";
    core.script(1173, endless);
    core.clear_journal();

    RawHttp client;
    ASSERT_TRUE(client.open(server.port(), download_head(admin)));
    client.read_until(1 << 20, 20000);
    ASSERT_GE(client.received().size(), size_t(1 << 20)) << "nothing came while the download ran";
    EXPECT_EQ(client.status(), 200);
    EXPECT_NE(client.received().find("Content-Disposition: attachment;"), std::string::npos);
    EXPECT_NE(client.received().find("RIFF"), std::string::npos);
    EXPECT_NE(download_process(root), 0) << "the first MiB came only after the download had ended";
    EXPECT_TRUE(core.journal(1178).empty());

    client.close();
    // It needs a fraction of a second; its wait for the end marker is 40 s.
    EXPECT_TRUE(eventually([&] { return !root.exists(PLAYBACK_DOWNLOAD_MARKER); }, 10000));
    // The core service journals what it reads on its own time.
    EXPECT_TRUE(eventually([&] { return !core.journal(1178).empty(); }, 10000));
    EXPECT_EQ(core.journal(1178).size(), 1u);

    core.script(1173, "frames=rec chunk=16384 end=-1");
    auto next = curl("/4013", kDownloadBody, admin);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.type, "application/octet-stream");
    EXPECT_EQ(read_avi(next.body, false).error, "") << "not busy";
}

// A client that stops reading holds the download: the server takes no more
// of the reply than it can pass on, so nothing of the recording piles up in
// its temporary folder or the recorder's "/tmp" while the client waits.
TEST_F(PlaybackSystem, AClientThatStopsReadingStoresNothing) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    const std::string frames = frame_file(recording(20, 25, BACKUP_CODEC_ULAW));
    root.write("/var/run/coresvc/frames/rec", frames);
    std::string plenty; // about 100 MB, sent as fast as it is taken
    for (int i = 0; i < 300; ++i)
        plenty += "frames=rec chunk=65536 end=none\n";
    core.script(1173, plenty);
    auto stored = [&] {
        off_t bytes = 0;
        for (const std::string &dir : {server.upload_dir(), root.path("/tmp")})
            if (DIR *d = opendir(dir.c_str())) {
                while (dirent *e = readdir(d)) {
                    struct stat st {};
                    if (lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                        bytes += st.st_size;
                }
                closedir(d);
            }
        return bytes;
    };
    const off_t before = stored();

    RawHttp client;
    ASSERT_TRUE(client.open(server.port(), download_head(admin)));
    client.read_until(4096, 20000);
    ASSERT_EQ(client.status(), 200);
    // The client reads no more. Without the hold the server would have
    // taken the whole recording by now.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_NE(download_process(root), 0) << "held, not ended";
    EXPECT_LT(stored() - before, off_t(frames.size())) << "the recording piles up";
    client.close();
    EXPECT_TRUE(eventually([&] { return !root.exists(PLAYBACK_DOWNLOAD_MARKER); }, 10000));
}

} // namespace

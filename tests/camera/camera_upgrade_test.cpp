// Camera firmware upgrade end to end: start, status, online upgrade, stop,
// acknowledge, and the camera image an upload to "/2079" keeps.
#include "route_case.h"

#include "camera_records.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {
// Adds multipart uploads and sorted folder listings of the test root to the route table fixture.
// The upload tests at the end of the file use them.
class CameraUpgrade : public RouteTest {
protected:
    // Posts a multipart body with boundary XyZ, the same boundary part and body_of write, so the
    // route can split the parts. The query is passed through unchanged.
    ProcessResult upload(const std::string &path, const std::string &body, const std::string &query = "") {
        return run({.method = "POST", .path = path, .query = query, .body = body,
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    // Lists one folder of the test root sorted by name, so results compare the same whatever order
    // readdir gives. Dot entries and the websession and kxcore entries are skipped, and a missing
    // folder gives an empty list.
    std::vector<std::string> names_in(const std::string &dir) const {
        std::vector<std::string> names;
        if (DIR *d = opendir(root.path(dir).c_str())) {
            while (dirent *de = readdir(d))
                if (strcmp(de->d_name, ".") && strcmp(de->d_name, "..") && strcmp(de->d_name, "websession") &&
                    strcmp(de->d_name, "kxcore")) // the core service's own marker
                    names.push_back(de->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Builds the expected 3385 payload. Callers pass the complement of the reset mask because the
// route sends reset with every channel bit flipped: a reset on channel 5 gives ~0x20.
ipc_upgrade_request start_request(uint64_t mask, uint64_t reset, int32_t size) {
    ipc_upgrade_request r{};
    r.chnMask = mask;
    r.reset = int64_t(reset);
    r.fileSize = size;
    return r;
}

TEST_F(CameraUpgrade, StartSendsTheMasksAndTheSize) {
    // Mask text reads left to right from channel 0, so a '1' at positions 0 and 5 is 0x21. Both
    // texts are 64 characters long.
    const std::string ones_at_0_5 = "100001" + std::string(58, '0');
    const std::string one_at_5 = "000001" + std::string(58, '0');
    // A short mask text sets only the first channels ('01' is channel 1, mask 2), and a missing
    // size sends 0. A reply too short for a result still sends the request but ends in the error
    // reply. A negative size, or one above 2147483647, is refused before anything is sent.
    const RouteCase cases[] = {
        {"channels 0 and 5, reset 5", "/2078",
         R"({"chnMask": ")" + ones_at_0_5 + R"(", "resetMask": ")" + one_at_5 + R"(", "fileSize": 1234})",
         "data=" + le32_hex(0), kJson + "{ \"res\": 0 }", {{3385, bytes_of(start_request(0x21, ~uint64_t(0x20), 1234))}}},
        {"no reset", "/2078",
         R"({"chnMask": "1", "resetMask": ")" + std::string(64, '0') + R"(", "fileSize": 2147483647})",
         "data=" + le32_hex(uint32_t(-3)), kJson + "{ \"res\": -3 }",
         {{3385, bytes_of(start_request(1, ~uint64_t(0), 2147483647))}}},
        {"short masks, no size", "/2078", R"({"chnMask": "01", "resetMask": "1"})", "data=" + le32_hex(0),
         kJson + "{ \"res\": 0 }", {{3385, bytes_of(start_request(2, ~uint64_t(1), 0))}}},
        {"no data", "/2078", R"({"chnMask": "1"})", "short=1", kJsonError, {{3385, bytes_of(start_request(1, ~uint64_t(0), 0))}}},
        {"fileSize -1", "/2078", R"({"chnMask": "1", "fileSize": -1})", "", kJsonError, {}},
        {"fileSize 4294967296", "/2078", R"({"chnMask": "1", "fileSize": 4294967296})", "", kJsonError, {}},
        {"fileSize 2147483648", "/2078", R"({"chnMask": "1", "fileSize": 2147483648})", "", kJsonError, {}},
        {"unparsable", "/2078", "{", "", kJsonError, {}},
    };
    check_all(cases);
}

TEST_F(CameraUpgrade, StatusIsOneLinePerChannel) {
    // Only channels set in chnMask get a status line, so mask 0x5 prints channels 0 and 2 and
    // skips the 77 of channel 1. chnid is the whole mask in decimal.
    ipc_upgrade_status s{};
    s.chnMask = 0x5;
    s.status[0] = 100;
    s.status[1] = 77; // not in the mask
    s.status[2] = 40;
    ipc_upgrade_status top{};
    // Bit 63 alone makes chnid print as a signed 64-bit number, -9223372036854775808.
    top.chnMask = uint64_t(1) << 63;
    top.status[63] = -1;
    const RouteCase cases[] = {
        {"the example", "/2079", "", "data=" + hex_of(s),
         kText + "chnid=5\r\nstatus0=100\r\nstatus2=40\r\nchnMask=101" + std::string(61, '0') + "\r\n", {{3386, ""}}},
        {"channel 63", "/2079", "", "data=" + hex_of(top),
         kText + "chnid=-9223372036854775808\r\nstatus63=-1\r\nchnMask=" + std::string(63, '0') + "1\r\n",
         {{3386, ""}}},
        {"short reply answers at once", "/2079", "", "short=1", kTextError, {{3386, ""}}},
    };
    check_all(cases);
}

TEST_F(CameraUpgrade, OnlineUpgradeNamesTheChannelsAndTheFixedImage) {
    // Every online upgrade request carries the fixed image path; only the mask, reset and URL
    // change from case to case.
    auto request = [](uint64_t mask, int64_t reset, const std::string &url) {
        ipc_upgrade_request r{};
        r.chnMask = mask;
        r.reset = reset;
        set_text(r.url, url);
        set_text(r.path, "/dev/shm/updateIPCFM.bin");
        return bytes_of(r);
    };
    ipc_upgrade_status s{};
    s.chnMask = uint64_t(1) << 40;
    s.status[40] = 55;
    // With mask 0x80000003 the JSON chnid is the low 32 bits read as signed, -2147483645, while
    // bit 40 alone gives chnid 0. The status array lists the masked channels in channel order.
    ipc_upgrade_status low{};
    low.chnMask = 0x80000003;
    low.status[0] = 1;
    low.status[1] = 2;
    low.status[31] = 3;
    const std::string mask40 = std::string(40, '0') + "1" + std::string(23, '0');
    const std::string url(200, 'u');
    // Channel numbers outside 0..63 (70 and -1) are dropped, a 200-character URL is sent as its
    // first 127, and an empty object still sends a zeroed request. Stop sends its value as four
    // bytes and answers with nothing. Acknowledge sends nothing, answering success for a JSON body
    // and error for an empty one.
    const RouteCase cases[] = {
        {"[2, 70], reset 1", "/2080", R"({"chnAry": [2, 70], "reset": 1, "url": "http://h/i"})", "data=" + hex_of(s),
         kJson + "{ \"chnid\": 0, \"status\": [ 55 ], \"chnMask\": \"" + mask40 + "\" }",
         {{3379, request(4, 1, "http://h/i")}}},
        {"reset -1, url cut at 127", "/2080", R"({"chnAry": [-1, 0, 1, 31], "reset": -1, "url": ")" + url + "\"}",
         "data=" + hex_of(low),
         kJson + "{ \"chnid\": -2147483645, \"status\": [ 1, 2, 3 ], \"chnMask\": \"11" + std::string(29, '0') + "1" +
             std::string(32, '0') + "\" }",
         {{3379, request(0x80000003, -1, std::string(127, 'u'))}}},
        {"no data", "/2080", R"({})", "short=1", kJsonError, {{3379, request(0, 0, "")}}},
        {"unparsable", "/2080", "{", "", kJsonError, {}},
        {"stop", "/2081", R"({"stop": 1})", "", "", {{3390, le32(1)}}},
        {"stop, unparsable", "/2081", "{", "", "", {}},
        {"acknowledge", "/2082", R"({"any": 1})", "", kText + "CGI SUCCESS", {}},
        {"acknowledge, empty body", "/2082", "", "", kText + "CGI ERROR", {}},
    };
    check_all(cases);
}

// Builds one form part. The filename attribute is written only when file_name is not empty, which
// is how a file part without a name is made.
std::string part(const std::string &name, const std::string &file_name, const std::string &data) {
    std::string p = "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!file_name.empty())
        p += "; filename=\"" + file_name + "\"";
    return p + "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}
std::string body_of(const std::string &parts) { return parts + "--XyZ--\r\n"; }

const std::string kImage = "/dev/shm/updateIPCFM.bin";
// The reply an upload gets when no reply is scripted for its status poll: chnid 0, no status lines
// and an all-zero mask.
const std::string kNoStatus = kText + "chnid=0\r\nchnMask=" + std::string(64, '0') + "\r\n";

TEST_F(CameraUpgrade, UploadKeepsTheCameraImage) {
    // The image is given by length, sixteen bytes, so the NUL is kept. The CR LF and the partial
    // boundary "--Xy" check that the body is split only at the real boundary, and 0xff checks that
    // bytes pass through unchanged.
    const std::string image("IMG\0\r\n--Xy\xff tail", 16);
    // Client names with folders or '..' in either separator style, plus the query, must not move
    // the image. Each upload leaves only the fixed image in /dev/shm, nothing in /tmp and no
    // /mnt/nand/x.
    for (const char *client : {"fw.bin", "../../mnt/nand/x", "updateFM.bin", "C:\\a\\..\\..\\x"}) {
        SCOPED_TRACE(client);
        core.clear_journal();
        auto res = upload("/2079", body_of(part("note", "", "n") + part("file", client, image)), "param:../../x");
        EXPECT_EQ(res.out, kNoStatus) << res.exit_code << res.err;
        EXPECT_EQ(root.read(kImage), image);
        EXPECT_EQ(names_in("/dev/shm"), std::vector<std::string>{"updateIPCFM.bin"});
        EXPECT_EQ(names_in("/tmp"), std::vector<std::string>{});
        EXPECT_FALSE(root.exists("/mnt/nand/x"));
        // Each upload sends exactly one request to the core service, the status poll.
        ASSERT_EQ(core.journal().size(), 1u);
    }
    // A poll without a file keeps the image; so does one whose file part has no name.
    for (const std::string &body : {body_of(part("note", "", "n")), body_of(part("file", "", "other"))}) {
        EXPECT_EQ(upload("/2079", body).out, kNoStatus);
        EXPECT_EQ(root.read(kImage), image);
    }
    // A second upload replaces the first.
    EXPECT_EQ(upload("/2079", body_of(part("file", "b.bin", "second"))).out, kNoStatus);
    EXPECT_EQ(root.read(kImage), "second");
}

TEST_F(CameraUpgrade, UploadReplacesALinkAtTheImage) {
    // The link points at a file outside /dev/shm. The upload must replace the link with a regular
    // file, not write through it.
    root.write("/mnt/nand/target", "keep me");
    // EEXIST is accepted since the folder may already exist.
    ASSERT_EQ(mkdir(root.path("/dev").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(root.path("/dev/shm").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(symlink(root.path("/mnt/nand/target").c_str(), root.path(kImage).c_str()), 0);
    EXPECT_EQ(upload("/2079", body_of(part("file", "fw.bin", "new image"))).out, kNoStatus);
    struct stat st {};
    // lstat looks at the link itself, so a regular file here means the link was replaced.
    ASSERT_EQ(lstat(root.path(kImage).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(root.read(kImage), "new image");
    EXPECT_EQ(root.read("/mnt/nand/target"), "keep me");
}

TEST_F(CameraUpgrade, UploadWithoutAShmFolderStillAnswers) {
    ASSERT_EQ(mkdir(root.path("/dev").c_str(), 0755) == 0 || errno == EEXIST, true);
    // The result of rmdir is ignored since the folder may not exist. A plain file then takes its
    // place so the image cannot be written.
    rmdir(root.path("/dev/shm").c_str());
    root.write("/dev/shm", "a file, not a folder");
    // The route still answers with the status reply, and it leaves both the file and /tmp
    // untouched.
    EXPECT_EQ(upload("/2079", body_of(part("file", "fw.bin", "image"))).out, kNoStatus);
    EXPECT_EQ(root.read("/dev/shm"), "a file, not a folder");
    EXPECT_EQ(names_in("/tmp"), std::vector<std::string>{});
}
} // namespace

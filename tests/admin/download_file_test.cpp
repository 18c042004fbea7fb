// The system module's file streamer, which no route leads to, called in this
// process: the attachment as written, and nothing for a file that it may
// not open.
#include "capture.h"
#include "cgi_reply.h"
#include "system_misc.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The streamer's return value, with all it wrote to standard output during that one call.
struct Streamed {
    int result;
    std::string out;
};

// The reply state is reset and the capture started before each call, so the output holds this
// call's bytes alone.
Streamed stream(const char *path) {
    cgi_reply_reset_for_test();
    StdoutCapture out;
    int r = on_download_file(path);
    return {r, out.finish()};
}

TEST(DownloadFile, StreamsTheFileAsAnAttachment) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    std::string data;
    // That is 12302 bytes; as 31 is odd, every run of 256 consecutive bytes holds each byte value
    // once, zero, CR and LF included.
    for (int i = 0; i < 3 * 4095 + 17; ++i) // several pieces and a short last one
        data += char(i * 31 % 256);
    root.write("/mnt/nand/export/log.bin", data);
    root.write("/tmp/empty", "");
    struct Case {
        const char *path, *name;
        std::string data;
    } cases[] = {
        {"/mnt/nand/export/log.bin", "log.bin", data},
        {"//mnt/nand//export/log.bin", "log.bin", data},
        {"/tmp/empty", "empty", ""},
    };
    // The doubled slashes still name the file by its last component, and the empty file gives the
    // header and blank line alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Streamed s = stream(c.path);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.out, std::string("Content-Type:application/octet-stream\r\nContent-Disposition: attachment; "
                                     "filename= ") +
                             c.name + "\r\n\r\n" + c.data);
    }
}

TEST(DownloadFile, RefusedPathsWriteNothing) {
    TempRoot root;
    TempRoot outside;
    ScopedRootEnv env(root.dir());
    outside.write("/secret", "outside the root");
    root.write("/tmp/real/file", "inside");
    ASSERT_EQ(symlink(outside.path("/secret").c_str(), root.path("/tmp/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.dir().c_str(), root.path("/tmp/linked-dir").c_str()), 0);
    ASSERT_EQ(symlink(root.path("/tmp/real").c_str(), root.path("/tmp/inner-link").c_str()), 0);
    ASSERT_EQ(mkfifo(root.path("/tmp/fifo").c_str(), 0600), 0);
    // The last component of the outside root's directory, reached from this root's /tmp through
    // two "..", as a sibling of this root.
    const std::string up = "/tmp/../../" + outside.dir().substr(outside.dir().rfind('/') + 1) + "/secret";
    // The cast gives the null the list's element type of const char *.
    for (const char *path : {"/tmp/missing", "/tmp/link", "/tmp/linked-dir/secret", "/tmp/inner-link/file",
                             up.c_str(), "/tmp/real/../real/file", "/tmp/real", "/tmp/fifo", "tmp/real/file", "",
                             static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(path ? path : "null");
        Streamed s = stream(path);
        EXPECT_EQ(s.result, -1);
        EXPECT_EQ(s.out, "");
    }
    // The file outside the root is left as it was written.
    EXPECT_EQ(outside.read("/secret"), "outside the root");
}

} // namespace

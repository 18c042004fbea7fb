/*
 * Tests the core service's reply-script parser. It also checks that the program refuses to start
 * on a root another instance already serves, or on one whose socket path would be too long.
 */
#include "coresvc.h"
#include "coresvc_fixture.h"
#include "fsutil.h"
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Comment and blank lines give no reply, and neither does "none", so five lines give four replies.
// The reply code defaults to the request code plus 5000 (2503 gives 7503), and hex may be either
// case. zero=3 gives three zero bytes, and short=1 gives one byte less than the 4-byte record.
TEST(CoresvcScript, ParsesEachWord) {
    std::vector<ScriptedReply> r;
    std::string error;
    ASSERT_TRUE(coresvc_parse_script("# comment\n\ndata=0aFF delay=5\nnull\nzero=3 code=9999\nshort=1\nnone\n",
                                     2503, r, error))
        << error;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].code, 7503);
    EXPECT_EQ(r[0].data, (std::vector<unsigned char>{0x0a, 0xff}));
    EXPECT_EQ(r[0].delay_ms, 5);
    EXPECT_TRUE(r[1].data.empty());
    EXPECT_EQ(r[2].code, 9999);
    EXPECT_EQ(r[2].data.size(), 3u);
    EXPECT_EQ(r[3].data.size(), 3u); // the 4-byte record less one
}

TEST(CoresvcScript, RefusesWhatItCannotRead) {
    // Odd-length or non-hex data, a negative delay, a non-numeric zero count, short for a code
    // with no known record, and an unknown word each fail with an error text.
    for (const char *text : {"data=abc", "data=zz", "delay=-1", "zero=x", "short=1", "bogus"}) {
        std::vector<ScriptedReply> r;
        std::string error;
        EXPECT_FALSE(coresvc_parse_script(text, 1001, r, error)) << text; // 1001 has no known record
        EXPECT_FALSE(error.empty());
    }
}

TEST(CoresvcProgram, RefusesToStartWhereItCannotBind) {
    TempRoot root;
    Coresvc first(root);
    ASSERT_TRUE(first.running());
    std::string program = built_program("platform/coresvc/coresvc");
    // A second instance on the same root must exit non-zero while the first keeps answering.
    auto second = run_process(program, {}, {{"NVR_ROOT", root.dir()}}, "", 10000);
    EXPECT_NE(second.exit_code, 0);
    EXPECT_NE(second.err.find("another core service is listening"), std::string::npos) << second.err;
    EXPECT_EQ(first.journal().size(), 0u); // the first one still answers

    TempRoot deep;
    // A 120-character folder name makes the socket path too long, which must also stop startup.
    std::string dir = deep.dir() + "/" + std::string(120, 'd');
    ASSERT_EQ(nvr_mkdirs(dir), 0);
    auto far = run_process(program, {}, {{"NVR_ROOT", dir}}, "", 10000);
    EXPECT_NE(far.exit_code, 0);
    EXPECT_NE(far.err.find("socket path too long"), std::string::npos) << far.err;
}
} // namespace

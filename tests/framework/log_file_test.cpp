/*
 * Checks the CGI utilities against a private TempRoot that ScopedRootEnv points the code at, so
 * files written under /mnt/nand and /tmp are read back through the root. It covers the debug log's
 * line format, length cut, rotation and failure without its folder; the program runner's exit
 * rule; whole-file read and write; and the file lock shared by processes.
 */
#include "cgi_file.h"
#include "cgi_log.h"
#include "fsutil.h"
#include "kxstd.h"
#include "temp_root.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
class Utilities : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
};

TEST_F(Utilities, DebugLogLineFormatAndCuts) {
    ASSERT_EQ(cgi_log("a.cpp", 12, "fn", "value %d", 7), 0);
    std::string log = root.read("/mnt/nand/cgi_log.txt");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[tolvar debug\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  a\.cpp:12 in fn: value 7\n)")))
        << log;

    std::string big(3000, 'm');
    ASSERT_EQ(cgi_log("b.cpp", 1, "g", "%s", big.c_str()), 0);
    log = root.read("/mnt/nand/cgi_log.txt");
    // The first line is the earlier call's, so the second line holds the 3000-character message,
    // which exceeds the cut and keeps no newline.
    std::string second = log.substr(log.find('\n') + 1);
    EXPECT_EQ(second.size(), 2047u); // the whole line is cut to 2047 characters
    EXPECT_NE(second.back(), '\n');
}

TEST_F(Utilities, DebugLogIsRotatedToOneOldCopy) {
    // A file already at the size limit makes the next call move it whole to .1 and start a new
    // file holding only the fresh line.
    root.write("/mnt/nand/cgi_log.txt", std::string(CGI_LOG_MAX_BYTES, 'o'));
    ASSERT_EQ(CGI_LOG("fresh"), 0);
    EXPECT_EQ(root.read("/mnt/nand/cgi_log.txt.1").size(), size_t(CGI_LOG_MAX_BYTES));
    EXPECT_NE(root.read("/mnt/nand/cgi_log.txt").find("fresh\n"), std::string::npos);
    EXPECT_LT(root.read("/mnt/nand/cgi_log.txt").size(), 200u);
}

TEST_F(Utilities, DebugLogFailsWhenFolderIsMissing) {
    nvr_remove_tree(root.path("/mnt/nand"));
    EXPECT_EQ(CGI_LOG("x"), -1);
}

// Only exit status 0 counts: a non-zero exit, death by signal, an unknown program and an empty
// argument list all give -1.
TEST_F(Utilities, WebSystemCountsOnlyCleanExit) {
    root.link_program("/bin/true", "true");
    root.link_program("/bin/false", "false");
    root.fake_program("crash", "#!/bin/sh\nkill -SEGV $$\n");
    EXPECT_EQ(web_system({"true"}), 0);
    EXPECT_EQ(web_system({"false"}), -1);
    EXPECT_EQ(web_system({"crash"}), -1);
    EXPECT_EQ(web_system({"missing-program"}), -1);
    EXPECT_EQ(web_system({}), -1);
}

TEST_F(Utilities, WholeFileReadAndAtomicWrite) {
    std::string p = root.path("/tmp/data.bin");
    // Preset to -1 so the test shows a failed read still sets the size to 0.
    int size = -1;
    EXPECT_EQ(kx_get_file_data(p.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    // An empty write still creates a file whose read returns a non-null buffer of size 0, unlike a
    // missing file.
    ASSERT_EQ(kx_wirte_file_data(p.c_str(), "", 0), 0);
    char *empty = kx_get_file_data(p.c_str(), &size);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    __kx_free(empty, __FILE__, __LINE__);

    std::string data(10000, 'z');
    // An embedded NUL shows the write takes the byte count, not the string length.
    data[5] = '\0';
    ASSERT_EQ(kx_wirte_file_data(p.c_str(), data.data(), int(data.size())), 0);
    ASSERT_EQ(kx_wirte_file_data(p.c_str(), "abc", 3), 0); // shorter: no stale tail
    char *got = kx_get_file_data(p.c_str(), &size);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, size_t(size)), "abc");
    __kx_free(got, __FILE__, __LINE__);
    // A missing directory or a null path fails the write.
    EXPECT_EQ(kx_wirte_file_data(root.path("/no/dir/f").c_str(), "a", 1), -1);
    EXPECT_EQ(kx_wirte_file_data(nullptr, "a", 1), -1);
}

TEST_F(Utilities, FileLockSerialisesProcessesAndRefusesLinks) {
    std::string lock = root.path("/tmp/cgilockfile");
    std::string trace = root.path("/tmp/trace");
    // Each child holds the lock while it appends five tags with sleeps between them, so only a
    // working lock keeps the two runs from interleaving; _exit ends the child without running the
    // parent's test teardown, and exit status 2 marks a lock that failed.
    auto worker = [&](char tag) {
        int fd = file_lock(lock.c_str());
        if (fd < 0)
            _exit(2);
        for (int i = 0; i < 5; ++i) {
            FILE *f = fopen(trace.c_str(), "a");
            fputc(tag, f);
            fclose(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        file_unlock(fd);
        _exit(0);
    };
    pid_t a = fork();
    if (a == 0)
        worker('a');
    pid_t b = fork();
    if (b == 0)
        worker('b');
    int st;
    waitpid(a, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    waitpid(b, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    std::string t = root.read("/tmp/trace");
    EXPECT_TRUE(t == "aaaaabbbbb" || t == "bbbbbaaaaa") << t;
    struct stat s {};
    ASSERT_EQ(stat(lock.c_str(), &s), 0);
    // The lock file is created readable and writable only by its owner.
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    std::string link = root.path("/tmp/lnk");
    // A symlink whose target does not exist is refused, and the lock must not create the target
    // through it.
    ASSERT_EQ(symlink(root.path("/tmp/target").c_str(), link.c_str()), 0);
    EXPECT_EQ(file_lock(link.c_str()), -1);
    EXPECT_FALSE(root.exists("/tmp/target"));
    EXPECT_EQ(file_lock(nullptr), -1);
    file_unlock(-1);
}
} // namespace

// The list of files a request owns, in one process (its signal path is
// tested end to end in request_end_test.cpp): only the registered file is
// removed, never one that took its name since; a moved file is owned under
// its new name; a released one stays; a full list refuses, the atomic
// writer's temporary file included. The probe of a file's owner by its
// process id and start time.
#include "fsutil.h"
#include "request_files.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {
class RequestFiles : public ::testing::Test {
protected:
    TempRoot root;
    std::string made(const std::string &name) {
        root.write("/tmp/" + name, name);
        return root.path("/tmp/" + name);
    }
    void TearDown() override {
        nvr_set_temp_file_owner(nullptr);
        request_files_sweep();
        EXPECT_EQ(request_files_count(), 0);
    }
};

TEST_F(RequestFiles, TheSweepRemovesOnlyWhatIsStillTheRequests) {
    const std::string a = made("a"), kept = made("kept"), swapped = made("swapped"), from = made("from");
    const std::string to = root.path("/tmp/to");
    ASSERT_TRUE(request_file_own(a.c_str()));
    ASSERT_TRUE(request_file_own(kept.c_str()));
    ASSERT_TRUE(request_file_own(swapped.c_str()));
    ASSERT_TRUE(request_file_own(from.c_str()));
    const std::string later = root.path("/tmp/later"); // made by another program after it was registered
    ASSERT_TRUE(request_file_own(later.c_str()));
    root.write("/tmp/later", "x");

    request_file_release(kept.c_str());
    // Another program's file renamed over the registered one.
    root.write("/tmp/other", "other");
    ASSERT_EQ(rename(root.path("/tmp/other").c_str(), swapped.c_str()), 0);
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
    ASSERT_TRUE(request_file_moved(from.c_str(), to.c_str()));
    EXPECT_EQ(request_files_count(), 4);

    request_files_sweep();
    EXPECT_FALSE(root.exists("/tmp/a"));
    EXPECT_FALSE(root.exists("/tmp/to"));
    EXPECT_FALSE(root.exists("/tmp/later"));
    EXPECT_EQ(root.read("/tmp/kept"), "kept");
    EXPECT_EQ(root.read("/tmp/swapped"), "other");
    EXPECT_EQ(request_files_count(), 0);
}

TEST_F(RequestFiles, RemoveTakesTheFileOffTheList) {
    const std::string a = made("a"), b = made("b");
    const int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(request_file_own(a.c_str(), fd));
    close(fd);
    request_file_remove(a.c_str());
    EXPECT_FALSE(root.exists("/tmp/a"));
    EXPECT_EQ(request_files_count(), 0);
    request_file_remove(b.c_str()); // not on the list: removed as named
    EXPECT_FALSE(root.exists("/tmp/b"));
}

TEST_F(RequestFiles, AFullListAndATooLongPathAreRefused) {
    for (int i = 0; i < REQUEST_FILES_MAX; ++i)
        ASSERT_TRUE(request_file_own(made("f" + std::to_string(i)).c_str())) << i;
    EXPECT_FALSE(request_file_own(made("one-more").c_str()));
    // A path already on the list takes no second place.
    EXPECT_TRUE(request_file_own(root.path("/tmp/f0").c_str()));
    request_files_sweep();
    EXPECT_EQ(root.read("/tmp/one-more"), "one-more");
    EXPECT_FALSE(request_file_own(std::string(REQUEST_FILE_PATH_SIZE, 'p').c_str()));
}

// The atomic writer's temporary file is on the list while it exists: with
// the list full the write fails and leaves no file; with room the target is
// written and nothing stays on the list.
TEST_F(RequestFiles, TheAtomicWritersTemporaryFileIsOnTheList) {
    request_files_start();
    const std::string target = made("target");
    for (int i = 0; i < REQUEST_FILES_MAX; ++i)
        ASSERT_TRUE(request_file_own(made("f" + std::to_string(i)).c_str())) << i;
    EXPECT_NE(nvr_write_file_atomic(target, "new"), 0);
    EXPECT_EQ(root.read("/tmp/target"), "target");
    request_files_sweep();
    EXPECT_EQ(names_below(root.path("/tmp")), std::set<std::string>{target});

    EXPECT_EQ(nvr_write_file_atomic(target, "new"), 0);
    EXPECT_EQ(root.read("/tmp/target"), "new");
    EXPECT_EQ(request_files_count(), 0);
}

// A running process is never gone: with its start, with none, and whoever
// has it (a process of another user counts as running). An ended one is;
// an id that another process took since, with an earlier start, is too.
TEST(RequestOwner, OnlyAnEndedOwnerIsGone) {
    const int self = int(getpid());
    const unsigned long long start = request_process_start(self);
    ASSERT_NE(start, 0u);
    EXPECT_EQ(request_process_start(self), start);
    EXPECT_NE(request_process_start(int(getppid())), 0u);
    EXPECT_FALSE(request_owner_gone(self, start));
    EXPECT_FALSE(request_owner_gone(self, 0));
    EXPECT_FALSE(request_owner_gone(1, 0));
    EXPECT_FALSE(request_owner_gone(1, request_process_start(1)));
    EXPECT_TRUE(request_owner_gone(self, start - 1)) << "an earlier process of this id";
    EXPECT_TRUE(request_owner_gone(self, start + 1));
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    const unsigned long long child_start = request_process_start(int(child));
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(request_owner_gone(int(child), child_start));
    EXPECT_TRUE(request_owner_gone(int(child), 0));
    EXPECT_EQ(request_process_start(int(child)), 0u);
    EXPECT_FALSE(request_owner_gone(0, 0));
    EXPECT_FALSE(request_owner_gone(-1, 0));
}
} // namespace

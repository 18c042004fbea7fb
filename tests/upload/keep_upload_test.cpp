// Keeping an uploaded file under a fixed name: rename, the copy used across
// file systems, files too large to keep, links at the destination; the
// private copies made for programs that take a file by name.
#include "cgi_file.h"
#include "cgi_form.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

namespace {
class KeepUpload : public ::testing::Test {
protected:
    TempRoot root;
    std::string dest = root.path("/dev/shm/image.bin");
    void SetUp() override { root.write("/dev/shm/.keep", ""); }
    int entries(const std::string &dir) const {
        int n = 0;
        if (DIR *d = opendir(root.path(dir).c_str())) {
            while (dirent *de = readdir(d))
                n += strcmp(de->d_name, ".") && strcmp(de->d_name, "..") && strcmp(de->d_name, ".keep");
            closedir(d);
        }
        return n;
    }
};

TEST_F(KeepUpload, RenameAndCopyGiveTheExactBytes) {
    const std::string data("A\0B\xff", 4);
    root.write("/tmp/up1", data);
    EXPECT_EQ(cgi_keep_upload(root.path("/tmp/up1").c_str(), dest.c_str()), 0);
    EXPECT_EQ(root.read("/dev/shm/image.bin"), data);
    EXPECT_FALSE(root.exists("/tmp/up1"));

    root.write("/tmp/up2", std::string(200000, 'z'));
    EXPECT_EQ(cgi_copy_over(root.path("/tmp/up2").c_str(), dest.c_str()), 0);
    EXPECT_EQ(root.read("/dev/shm/image.bin"), std::string(200000, 'z'));
    EXPECT_EQ(entries("/dev/shm"), 1); // no temporary copy left
    struct stat st {};
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeepUpload, CopyReplacesALinkAndLeavesItsTarget) {
    root.write("/mnt/nand/target", "target");
    ASSERT_EQ(symlink(root.path("/mnt/nand/target").c_str(), dest.c_str()), 0);
    root.write("/tmp/up", "new");
    EXPECT_EQ(cgi_copy_over(root.path("/tmp/up").c_str(), dest.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(lstat(dest.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(root.read("/dev/shm/image.bin"), "new");
    EXPECT_EQ(root.read("/mnt/nand/target"), "target");
}

TEST_F(KeepUpload, AFileAboveTheSignedSizeIsNotKeptAndRemovesTheOldOne) {
    root.write("/dev/shm/image.bin", "old image");
    root.write("/tmp/big", "");
    ASSERT_EQ(truncate(root.path("/tmp/big").c_str(), off_t(INT32_MAX) + 1), 0); // sparse
    EXPECT_EQ(cgi_keep_upload(root.path("/tmp/big").c_str(), dest.c_str()), -1);
    EXPECT_FALSE(root.exists("/dev/shm/image.bin"));
    EXPECT_EQ(entries("/dev/shm"), 0);

    // A missing upload or a failing copy also leaves no old image behind.
    root.write("/dev/shm/image.bin", "old image");
    EXPECT_EQ(cgi_keep_upload(root.path("/tmp/none").c_str(), dest.c_str()), -1);
    EXPECT_FALSE(root.exists("/dev/shm/image.bin"));
    EXPECT_EQ(cgi_copy_over(root.path("/tmp/none").c_str(), dest.c_str()), -1);
    EXPECT_EQ(entries("/dev/shm"), 0);
}
// A private copy is created anew: whatever stands at its name (what an
// earlier process of the same id left there) never becomes the copy, and
// nothing it leads to is written.
TEST_F(KeepUpload, APrivateCopyIsCreatedAnewWhateverStandsAtItsName) {
    ScopedRootEnv env(root.dir());
    const std::string name = "/var/run/webcgi/copy." + std::to_string(getpid());
    const std::string place = root.path(name), other = root.path("/mnt/nand/other");
    struct Case {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"a file", [&] { root.write(name, "an earlier process's longer content\n"); }},
        {"a hard link to another file", [&] { ASSERT_EQ(link(other.c_str(), place.c_str()), 0); }},
        {"a symbolic link to another file", [&] { ASSERT_EQ(symlink(other.c_str(), place.c_str()), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.write("/mnt/nand/other", "other");
        cgi_run_path(""); // the run folder, the system's own
        c.plant();
        {
            RunFile copy("copy");
            EXPECT_EQ(copy.path(), place);
            EXPECT_TRUE(copy.write("new"));
            EXPECT_EQ(root.read(name), "new");
            struct stat st {};
            ASSERT_EQ(lstat(place.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_FALSE(root.exists(name)) << "the copy goes with its object";
        EXPECT_EQ(root.read("/mnt/nand/other"), "other");
    }
}
} // namespace

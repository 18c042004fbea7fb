// Disk directories of the mount table, and the URL text coding the network
// disks use.
#include "cgi_disk.h"
#include "kxstd.h"
#include "nvr_path.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {
class DiskDir : public ::testing::Test {
protected:
    // Every path the checker returns lies under root's directory, as root.path() in the
    // expectations shows; env sets the variable that nvr_env_reload makes the path layer read.
    TempRoot root;
    ScopedRootEnv env{root.dir()};

    void SetUp() override {
        nvr_env_reload();
        // The table mixes mounts to accept (ext4 disks, an md array, nfs4, cifs) with ones to
        // refuse (rootfs and ext4 on /, ubifs nand, tmpfs on /tmp and a tmpfs nested inside
        // /mnt/sdb1); the cifs mount point spells its space as \040, the way /proc/mounts writes
        // it.
        root.write("/proc/mounts", "rootfs / rootfs rw 0 0\n"
                                   "/dev/sda1 / ext4 rw 0 0\n"
                                   "ubi0:app /mnt/nand ubifs rw 0 0\n"
                                   "tmpfs /tmp tmpfs rw 0 0\n"
                                   "/dev/sda1 /mnt/sda1 ext4 rw 0 0\n"
                                   "/dev/md0 /mnt/md0 ext4 rw 0 0\n"
                                   "10.0.0.2:/export /mnt/nfs1 nfs4 rw 0 0\n"
                                   "//10.0.0.3/share /mnt/smb\\040one cifs rw 0 0\n"
                                   "/dev/sdb1 /mnt/sdb1 ext4 rw 0 0\n"
                                   "tmpfs /mnt/sdb1/ram tmpfs rw 0 0\n");
        for (const char *d : {"/mnt/sda1/rec/sub", "/mnt/md0", "/mnt/nfs1/cap", "/mnt/smb one/cap", "/mnt/nand/app",
                              "/tmp/x", "/etc", "/mnt/sdb1/ram", "/mnt/sdb1/ok"})
            std::filesystem::create_directories(root.path(d));
        // Here out and up lead off the disk to /etc, to-disk leads from nand onto a disk, link
        // stays inside, and loop points at itself; file below is a plain file.
        symlink("/etc", root.path("/mnt/sda1/out").c_str());
        symlink("../../../etc", root.path("/mnt/sda1/rec/up").c_str());
        symlink("/mnt/sda1/rec", root.path("/mnt/nand/to-disk").c_str());
        symlink("sub", root.path("/mnt/sda1/rec/link").c_str());
        symlink("loop", root.path("/mnt/sda1/loop").c_str());
        root.write("/mnt/sda1/file", "x");
    }
    void TearDown() override { nvr_env_reload(); }
};

TEST_F(DiskDir, AcceptsDirectoriesOnDisks) {
    struct Case {
        const char *path, *resolved;
    } cases[] = {
        {"/mnt/sda1", "/mnt/sda1"},
        {"/mnt/sda1/rec/sub", "/mnt/sda1/rec/sub"},
        {"/mnt/sda1/rec/", "/mnt/sda1/rec"},
        {"/mnt/sda1/rec/link", "/mnt/sda1/rec/sub"},
        {"/mnt/nand/to-disk", "/mnt/sda1/rec"},
        {"/mnt/sda1/rec/sub/../sub/.", "/mnt/sda1/rec/sub"},
        {"/mnt/md0", "/mnt/md0"},
        {"/mnt/nfs1/cap", "/mnt/nfs1/cap"},
        {"/mnt/smb one/cap", "/mnt/smb one/cap"},
        {"/mnt/sdb1/ok", "/mnt/sdb1/ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string host;
        // An accepted path comes back fully resolved, with its trailing slash, "..", "." and
        // symlinks removed, under the test root.
        EXPECT_EQ(cgi_disk_dir(c.path, host), 0);
        EXPECT_EQ(host, root.path(c.resolved));
    }
}

TEST_F(DiskDir, RefusesEverythingElse) {
    // The refusals cover non-disk mounts, symlink and ".." escapes, missing targets, a file, a
    // self-loop, the tmpfs nested in a disk mount, the escaped spelling that names no directory, a
    // relative path and empty text.
    for (const char *path : {"/", "/mnt/nand/app", "/mnt/nand", "/tmp/x", "/etc", "/mnt/sda1/out",
                             "/mnt/sda1/rec/up", "/mnt/sda1/../../etc", "/mnt/sda1/../../../..", "/mnt/sda1/missing",
                             "/mnt/sda1/file", "/mnt/sda1/loop", "/mnt/sdb1/ram", "/mnt/smb\\040one/cap",
                             "mnt/sda1", ""}) {
        SCOPED_TRACE(path);
        std::string host = "unchanged";
        EXPECT_EQ(cgi_disk_dir(path, host), -1);
        // On refusal the output string is left as it was.
        EXPECT_EQ(host, "unchanged");
    }
    std::string host;
    EXPECT_EQ(cgi_disk_dir(nullptr, host), -1);
    // Without a mount table, not even a disk path is accepted.
    unlink(root.path("/proc/mounts").c_str());
    EXPECT_EQ(cgi_disk_dir("/mnt/sda1", host), -1);
}

TEST(UrlCoding, EncodeAndDecode) {
    char out[128];
    // Letters, digits and ~-_. pass through while space and & become %20 and %26, so 11 input
    // bytes give 15 characters.
    EXPECT_EQ(get_url_encode("a b&c~-_.Z9", 11, out, sizeof out), 15);
    EXPECT_STREQ(out, "a%20b%26c~-_.Z9");
    EXPECT_EQ(get_url_encode("a b", 1, out, sizeof out), 1); // only `length` bytes
    EXPECT_STREQ(out, "a");
    // The escapes use upper-case hex and also cover "/" and bytes above 0x7F.
    EXPECT_EQ(get_url_encode("\xff/", 2, out, sizeof out), 6);
    EXPECT_STREQ(out, "%FF%2F");
    // With 5 bytes of room "ab" fits, but "%20" needs three more plus the terminator, 6 in all, so
    // encoding stops and returns 2.
    EXPECT_EQ(get_url_encode("ab c", 4, out, 5), 2); // an escape that does not fit ends the text
    EXPECT_STREQ(out, "ab");
    // One byte of room holds only the terminator, giving length 0.
    EXPECT_EQ(get_url_encode("abc", 3, out, 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(get_url_encode(nullptr, 0, out, 8), -1);

    // Decoding takes hex of either case, leaves "+" as it is and copies incomplete or non-hex
    // escapes literally. It makes one pass, so "%25%32%30" gives "%20" and not a space.
    struct Case {
        const char *in, *out;
    } cases[] = {{"a%20b", "a b"}, {"%41%4a%4A", "AJJ"}, {"a+b", "a+b"}, {"100%", "100%"},
                 {"%2", "%2"},     {"%zz%2G", "%zz%2G"}, {"", ""},       {"%25%32%30", "%20"}};
    for (const auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        // The return value is the decoded length.
        EXPECT_EQ(get_url_decode(buf), int(strlen(c.out))) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(get_url_decode(nullptr), -1);
}
} // namespace

// The unpacker's entry checks and its unpacking into a folder.
#include "oem_archive.h"
#include "oem_package_maker.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
namespace fs = std::filesystem;

// Dots count only as whole components, so "a..b" and "..a/b.." pass. Any "." or ".." component, an
// absolute name, a backslash, an empty component (a double slash) or an empty name is refused.
TEST(OemEntryName, OnlyNamesInsideTheTargetPass) {
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {
        {"logo.png", true},   {"conf/oem.ini", true}, {"conf/", true},    {"a/b/c/", true},
        {".hidden", true},    {"a..b", true},         {"..a/b..", true},  {"", false},
        {"/", false},         {"/etc/passwd", false}, {"../x", false},    {"a/../../x", false},
        {"a/..", false},      {"..", false},          {"../", false},     {"a\\..\\x", false},
        {"a\\b", false},      {"a//b", false},        {"./a", false},     {"a/./b", false},
        {".", false},         {"a/.", false},         {"//x", false},     {"a/b//", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oem_entry_name_ok(c.name), c.ok) << '"' << c.name << '"';
    // A string_view of length 3 keeps the NUL inside the name, so the check sees all three bytes.
    EXPECT_FALSE(oem_entry_name_ok(std::string_view("a\0b", 3)));
}

// The archive's check result and the reason's start.
std::pair<int, std::string> check(const std::string &archive) {
    std::string why;
    zip *za = oem_open_archive(archive.data(), archive.size(), why);
    // -2 marks an archive that cannot be opened, kept apart from the check's -1.
    if (!za)
        return {-2, why};
    std::vector<OemEntry> entries;
    int rc = oem_check_archive(za, entries, why);
    // Closes the archive without writing anything back.
    zip_discard(za);
    // The reason is kept only on failure, so a passing archive compares equal to "".
    return {rc, rc == 0 ? std::string() : why};
}

// A single bad entry, even after good ones, must fail the whole archive. A file and a folder of
// one name are refused in either order.
TEST(OemArchiveCheck, EveryBadEntryRefusesTheWholeArchive) {
    using K = ZipItem::Kind;
    struct Case {
        const char *what;
        std::vector<ZipItem> items;
        std::string why; // "" when the archive passes
    } cases[] = {
        {"files and folders", {{K::File, "a", "x"}, {K::Folder, "d/"}, {K::File, "d/e/f", "y"}}, ""},
        {"an executable file", {{K::File, "run.sh", "#!", false, 0755}}, ""},
        {"a parent name after a good one", {{K::File, "a", "x"}, {K::File, "../x", "y"}}, "name leaves the target"},
        {"a parent name inside", {{K::File, "a/../../x", "y"}}, "name leaves the target"},
        {"an absolute name", {{K::File, "/etc/x", "y"}}, "name leaves the target"},
        {"a backslash", {{K::File, "..\\x", "y"}}, "name leaves the target"},
        {"a symbolic link", {{K::File, "a", "x"}, {K::Link, "l", "/etc/passwd"}}, "not a plain file or folder"},
        {"a pipe", {{K::Fifo, "p", ""}}, "not a plain file or folder"},
        {"a file and a folder of one name", {{K::File, "a", "x"}, {K::File, "a/b", "y"}},
         "a file and a folder of one name"},
        {"a folder entry and a file of one name", {{K::Folder, "a/"}, {K::File, "a", "y"}},
         "a file and a folder of one name"},
    };
    for (const auto &c : cases) {
        std::string archive = make_zip(c.items);
        ASSERT_FALSE(archive.empty()) << c.what;
        auto [rc, why] = check(archive);
        EXPECT_EQ(rc, c.why.empty() ? 0 : -1) << c.what << ": " << why;
        // Only the start of the reason is compared.
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what;
    }
    // An empty buffer still opens; the check then fails it for having no entries.
    EXPECT_EQ(check("").first, -1) << "no entries";
    // Bytes that begin like a zip but are none fail at opening.
    EXPECT_EQ(check("PK\3\4 not really").first, -2);
}

// Exactly kOemMaxEntries entries pass; one more is refused.
TEST(OemArchiveCheck, EntryCountAndTotalSizeAreBounded) {
    std::vector<ZipItem> items;
    for (int i = 0; i < kOemMaxEntries; ++i)
        items.push_back({ZipItem::File, std::to_string(i) + ".f", ""});
    EXPECT_EQ(check(make_zip(items)).first, 0);
    items.push_back({ZipItem::File, "one-more", ""});
    EXPECT_EQ(check(make_zip(items)), (std::pair<int, std::string>{-1, "too many entries"}));

    // Two files of half the limit pass; one byte more does not.
    const std::string half(size_t(kOemMaxTotal / 2), 'z');
    EXPECT_EQ(check(make_zip({{ZipItem::File, "a", half}, {ZipItem::File, "b", half}})).first, 0);
    // The second file is one byte longer, so the total goes past the limit.
    EXPECT_EQ(check(make_zip({{ZipItem::File, "a", half}, {ZipItem::File, "b", std::string(half.size() + 1, 'z')}})),
              (std::pair<int, std::string>{-1, "archive too large"}));
}

class OemUnpack : public ::testing::Test {
protected:
    // Declared first so it is built before target and outside, which take their paths from it.
    TempRoot dir;
    std::string target = dir.path("/target");
    // A folder beside target; a link to it checks that nothing is written through the link.
    std::string outside = dir.path("/outside");
    void SetUp() override {
        fs::create_directories(target);
        fs::create_directories(outside);
    }
    int unpack(const std::string &archive, std::string *why_out = nullptr) {
        std::string why;
        int rc = oem_unpack(archive.data(), archive.size(), target, why);
        if (why_out)
            *why_out = why;
        return rc;
    }
    std::string read(const std::string &rel) {
        std::ifstream in(target + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// "old logo" and "new logo" are both 8 bytes, so the listing cannot show the replacement; the read
// below does.
TEST_F(OemUnpack, WritesFilesAndFoldersAndReplacesOldFiles) {
    using K = ZipItem::Kind;
    dir.write("/target/logo.png", "old logo");
    std::string archive = make_zip({{K::File, "logo.png", "new logo"},
                                    {K::Folder, "empty/"},
                                    {K::File, "conf/deep/oem.ini", "[oem]\n"},
                                    {K::File, "run.sh", "#!/bin/sh\n", false, 0755},
                                    {K::File, "suid", "x", false, 04777}});
    ASSERT_EQ(unpack(archive), 0);
    EXPECT_EQ(tree_listing(target), (std::vector<std::string>{"conf/", "conf/deep/", "conf/deep/oem.ini 6", "empty/",
                                                              "logo.png 8", "run.sh 10", "suid 1"}));
    EXPECT_EQ(read("logo.png"), "new logo");
    EXPECT_EQ(read("conf/deep/oem.ini"), "[oem]\n");
    // Executable or not; no other bit of the archive's modes.
    EXPECT_EQ(fs::status(target + "/logo.png").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(target + "/run.sh").permissions(), fs::perms(0755));
    // 04777 comes out as 0755: the setuid and write bits of the archive are dropped and only
    // "executable" is kept.
    EXPECT_EQ(fs::status(target + "/suid").permissions(), fs::perms(0755));
}

// The listing covers the whole temporary root, outside included.
TEST_F(OemUnpack, AFailureBeforeTheRenamesLeavesNothingBehind) {
    using K = ZipItem::Kind;
    dir.write("/target/keep", "kept");
    fs::create_directories(target + "/taken");
    fs::create_directory_symlink(outside, target + "/escape");
    const auto before = tree_listing(dir.dir());

    // A stored entry whose bytes no longer match their checksum.
    const std::string body(4000, 'B');
    std::string damaged = make_zip({{K::File, "new/first", "good"}, {K::File, "new/second", body, true}});
    size_t at = damaged.find(body);
    ASSERT_NE(at, std::string::npos) << "the file must be stored, not compressed";
    // Changing one byte 100 into the stored body makes it fail its checksum, after "new/first" was
    // already read.
    damaged[at + 100] = 'C';

    // Each archive begins with a good entry under "new/", so any partial unpack would show in the
    // listing.
    struct Case {
        const char *what;
        std::string archive;
        std::string why;
    } cases[] = {
        {"a damaged entry", damaged, "damaged entry"},
        {"a file where a folder is", make_zip({{K::File, "new/a", "x"}, {K::File, "taken", "y"}}),
         "a folder has the name of"},
        {"a link to a folder outside", make_zip({{K::File, "new/a", "x"}, {K::File, "escape/x", "y"}}),
         "cannot make the folder of"},
        {"a folder through a file", make_zip({{K::File, "new/a", "x"}, {K::File, "keep/x", "y"}}),
         "cannot make the folder of"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(unpack(c.archive, &why), -1) << c.what;
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what << ": " << why;
        EXPECT_EQ(tree_listing(dir.dir()), before) << c.what;
    }
    EXPECT_EQ(read("keep"), "kept");
}

TEST_F(OemUnpack, TheTargetMustExist) {
    std::string why;
    std::string archive = make_zip({{ZipItem::File, "a", "x"}});
    // A missing target is refused and is not created.
    EXPECT_EQ(oem_unpack(archive.data(), archive.size(), target + "/missing", why), -1);
    EXPECT_EQ(why.rfind("no target folder", 0), 0u) << why;
    EXPECT_FALSE(fs::exists(target + "/missing"));
}
} // namespace

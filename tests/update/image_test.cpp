/*
 * Tests the firmware image reader, verifier, extractor and builder against images made by
 * gen_image: a 2048-byte header of entries, each with offset, size, version, addr, flag, date, a
 * 52-byte name and a CRC, followed by the parts' data. Every test writes its image to
 * /dev/shm/updateFM.bin under a temporary root and checks return codes and the exact text on
 * stdout and stderr. Extraction mode 0 writes only the cmd part to /dev/shm/update, mode 1 the
 * first four parts to named files, and both must leave no output when a part is out of range or
 * fails its CRC.
 */
#include "gen.h"
#include "upfw_image.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
class Image : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};

    // A byte pattern stepping by 7 from the seed, so parts differ in data and CRC.
    std::string body(size_t n, char seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = char(seed + i * 7);
        return s;
    }
    // Offsets follow from the sizes: bld at 2048, ker at 2048 + 3000 = 0x13B8, fs at 0x13B8 + 1025
    // = 0x17B9, then cmd, the tool mode 0 extracts.
    std::vector<GenPart> typical() {
        return {{"bld", body(3000, 1), 0x0701021B, 0, 0, 0x07E80716},
                {"ker", body(1025, 2), 0x0701000D, 0, 0, 0x07E80716},
                {"fs", body(2048, 3), 0x47090013, 0, 1, 0x07E80716},
                {"cmd", "#!/bin/sh\necho new update\n", 0x00010001, 0, 1, 0x07E80716}};
    }
    void put(const std::string &img) { root.write("/dev/shm/updateFM.bin", img); }
    static constexpr const char *kPath = "/dev/shm/updateFM.bin";
};
} // namespace

TEST_F(Image, HeaderReaderRefusesShortAndOddFiles) {
    // One byte short of a header.
    put(std::string(2047, '\0'));
    upfw_header h;
    // The unary + turns each captureless lambda into a plain function pointer, so the list has one
    // element type; all four entry points must reject the short file with the same message.
    for (auto fn : {+[](const char *p) { upfw_header x; return image_get_header_info(p, &x); },
                    +[](const char *p) { return UPFW_list_intfo(p); }, +[](const char *p) { return UPFW_verify(p, 0); },
                    +[](const char *p) { return UPFW_analysis_img(p, 0); }}) {
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(fn(kPath), -1);
        GetCapturedStdout();
        EXPECT_EQ(GetCapturedStderr(), "Bad size: \"/dev/shm/updateFM.bin\" is no valid image\n");
    }
    CaptureStderr();
    EXPECT_EQ(image_get_header_info(nullptr, &h), -1);
    EXPECT_EQ(GetCapturedStderr(), "Please input datafile\n");
    ::mkdir(root.path("/dev/shm/dir").c_str(), 0755);
    CaptureStderr();
    EXPECT_EQ(image_get_header_info("/dev/shm/dir", &h), -1) << "not a regular file";
    GetCapturedStderr();
    CaptureStderr();
    EXPECT_EQ(image_get_header_info("/dev/shm/missing", &h), -1);
    EXPECT_EQ(GetCapturedStderr(), "open output imager: No such file or directory\n");
}

TEST_F(Image, ZeroHeaderListsNothingAndVerifies) {
    // An all-zero header has no named entry, so the list prints only its heading and verify has
    // nothing to check.
    put(std::string(2048, '\0'));
    CaptureStdout();
    EXPECT_EQ(UPFW_list_intfo(kPath), 0);
    EXPECT_EQ(UPFW_verify(kPath, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "Image info: \n");
}

TEST_F(Image, ListShowsEveryNamedEntry) {
    auto parts = typical();
    parts.push_back({"jpg", "", 0x07010002}); // a name without a part: version only
    put(gen_image(parts));
    CaptureStdout();
    ASSERT_EQ(UPFW_list_intfo(kPath), 0);
    std::string out = GetCapturedStdout();
    // Sizes print in whole KiB rounded down, 3000 bytes as 2 K, and the expected CRC is computed
    // here with zlib.
    EXPECT_EQ(out.substr(0, out.find("ker: ")), "Image info: \n"
                                               "bld: \n"
                                               "offset  = 0x00000800\n"
                                               "size    = 2 K\n"
                                               "addr    = 0x00000000\n"
                                               "flag    = 0x00000000\n"
                                               "date    = 2024/7/22\n"
                                               "crc32   = 0x" +
                                                   [&] {
                                                       char b[9];
                                                       std::snprintf(b, sizeof b, "%08X", zcrc(parts[0].data));
                                                       return std::string(b);
                                                   }() +
                                                   "\nversion = 7.1.2.27\n");
    EXPECT_NE(out.find("fs: \noffset  = 0x000017B9\n"), std::string::npos);
    // jpg has no data, so gen_image gave it offset 0 and only its version is printed.
    EXPECT_TRUE(out.ends_with("jpg: \nversion = 7.1.0.2\n"));
}

TEST_F(Image, VerifyChecksEveryPartCrc) {
    put(gen_image(typical()));
    CaptureStdout();
    EXPECT_EQ(UPFW_verify(kPath, 0), 0);
    std::string out = GetCapturedStdout();
    // Verify prints the size in hex and in whole KiB: 1025 bytes are 0x401 and 1 K.
    EXPECT_NE(out.find("ker: \noffset  = 0x000013B8\nsize    = 0x00000401 (1 K)\n"), std::string::npos);

    auto parts = typical();
    // Flipping bit 4 of fs's stored CRC makes verify fail at fs after bld and ker passed.
    parts[2].crc = zcrc(parts[2].data) ^ 0x10;
    put(gen_image(parts));
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(UPFW_verify(kPath, 0), -1);
    EXPECT_EQ(GetCapturedStderr(), "check_img_crc fs failed\n");
    EXPECT_EQ(GetCapturedStdout().find("cmd: "), std::string::npos) << "stops at the first bad part";

    // One flipped byte inside a part's data.
    std::string img = gen_image(typical());
    img[2048 + 3000 + 1024] ^= 1; // the last byte of "ker" (1025 bytes: one chunk of 1024 and one of 1)
    put(img);
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(UPFW_verify(kPath, 0), -1);
    GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "check_img_crc ker failed\n");
}

TEST_F(Image, PartsOutsideTheFileAreRefused) {
    struct Case {
        int64_t offset, size;
    } cases[] = {{0xFFFFFFFF, 0x10}, {2048, 0xFFFFFFFF}, {0x80000000, 0x80000000}, {2048 + 100, 3000}};
    for (const Case &c : cases) {
        std::vector<GenPart> parts = {{"cmd", std::string(3000, 'c')}};
        parts[0].offset = c.offset;
        parts[0].size = c.size;
        put(gen_image(parts));
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(UPFW_verify(kPath, 0), -1) << c.offset << "+" << c.size;
        EXPECT_EQ(UPFW_analysis_img(kPath, 0), -1);
        EXPECT_EQ(UPFW_analysis_img(kPath, 1), -1);
        GetCapturedStdout();
        // A refused part makes the extractor report the failed write and create no
        // /dev/shm/update.
        EXPECT_NE(GetCapturedStderr().find("write /dev/shm/update faild\n"), std::string::npos);
        EXPECT_FALSE(root.exists("/dev/shm/update"));
    }
}

TEST_F(Image, NamesAreBoundedByTheirField) {
    std::vector<GenPart> parts = {{std::string(52, 'n'), "abc"}};
    std::string img = gen_image(parts);
    // With the 52-byte name filling its field, the CRC bytes follow it directly; the list must
    // stop at the field end and never print XXXX.
    img.replace(76, 4, std::string(4, 'X')); // the CRC right after the name, no NUL in between
    put(img);
    CaptureStdout();
    EXPECT_EQ(UPFW_list_intfo(kPath), 0);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(std::string(52, 'n') + ": \n"), std::string::npos);
    EXPECT_EQ(out.find("XXXX"), std::string::npos);
}

TEST_F(Image, AnalysisMode0ExtractsTheToolAtomically) {
    put(gen_image(typical()));
    // An older, longer file and a symbolic link must both be replaced, not written through.
    root.write("/dev/shm/update", std::string(10000, 'o'));
    CaptureStdout();
    ASSERT_EQ(UPFW_analysis_img(kPath, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "==============name /dev/shm/updateFM.bin=\nCreate file: /dev/shm/update \n");
    // The file holds only the cmd part, so the old 10000 bytes were replaced rather than
    // overwritten in place, and mode 0 extracts nothing else.
    EXPECT_EQ(root.read("/dev/shm/update"), typical()[3].data);
    struct stat st {};
    ASSERT_EQ(::stat(root.path("/dev/shm/update").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(root.exists("/dev/shm/bld.bin"));

    root.write("/tmp/victim", "keep");
    ::unlink(root.path("/dev/shm/update").c_str());
    // /dev/shm/update now links to another file; extraction must replace the link and leave that
    // file's contents as they were.
    ASSERT_EQ(::symlink(root.path("/tmp/victim").c_str(), root.path("/dev/shm/update").c_str()), 0);
    CaptureStdout();
    ASSERT_EQ(UPFW_analysis_img(kPath, 0), 0);
    GetCapturedStdout();
    EXPECT_EQ(root.read("/tmp/victim"), "keep");
    EXPECT_EQ(root.read("/dev/shm/update"), typical()[3].data);
}

TEST_F(Image, AnalysisMode0ChecksTheToolCrcFirst) {
    auto parts = typical();
    // A wrong CRC on cmd must fail before any file is touched.
    parts[3].crc = 1;
    put(gen_image(parts));
    root.write("/dev/shm/update", "previous");
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(UPFW_analysis_img(kPath, 0), -1);
    GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "check_img_crc /dev/shm/update failed\nwrite /dev/shm/update faild\n");
    EXPECT_EQ(root.read("/dev/shm/update"), "previous");
    std::set<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(root.path("/dev/shm")))
        left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"update", "updateFM.bin"})) << "no temporary file stays";

    put(gen_image({{"bld", "x"}, {"ker", "y"}})); // no "cmd" entry
    ::unlink(root.path("/dev/shm/update").c_str());
    CaptureStdout();
    // Without a cmd entry mode 0 succeeds and writes nothing.
    EXPECT_EQ(UPFW_analysis_img(kPath, 0), 0);
    GetCapturedStdout();
    EXPECT_FALSE(root.exists("/dev/shm/update"));
}

TEST_F(Image, AnalysisMode1ExtractsTheFirstFourParts) {
    auto parts = typical();
    // A fifth part, jpg, shows that mode 1 extracts only the first four.
    parts.push_back({"jpg", "logo"});
    put(gen_image(parts));
    CaptureStdout();
    ASSERT_EQ(UPFW_analysis_img(kPath, 1), 0);
    GetCapturedStdout();
    // fs is written as ubifs.bin, not under its entry name.
    const char *files[] = {"/dev/shm/bld.bin", "/dev/shm/ker.bin", "/dev/shm/ubifs.bin", "/dev/shm/update"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(root.read(files[i]), parts[size_t(i)].data) << files[i];
    EXPECT_FALSE(root.exists("/dev/shm/boot.jpg"));
}

TEST_F(Image, BuildThenReadBack) {
    // Slots past the six filled stay empty strings.
    std::string files[UPFW_PARTS];
    // Part 4 is an empty file; the other sizes sit around the 2048-byte padding: 4096 stays, 4097
    // grows to 6144, 1 and 100 to 2048.
    const size_t sizes[] = {4096, 4097, 1, 100, 0, 2048};
    for (int i = 0; i < 6; ++i) {
        files[i] = std::string("/tmp/upfw/") + img_name[i] + ".in";
        root.write(files[i], body(sizes[i], char('a' + i)));
    }
    CaptureStdout();
    ASSERT_EQ(UPFW_creat_img_from(files, "/tmp/upfw/out.bin"), 0);
    EXPECT_EQ(GetCapturedStdout(), "Copy data to image!!!\n");
    // Part files are padded in place with 0xFF to whole 2048 bytes.
    EXPECT_EQ(root.read(files[0]).size(), 4096u);
    std::string ker = root.read(files[1]);
    ASSERT_EQ(ker.size(), 6144u);
    EXPECT_EQ(ker.substr(4097), std::string(2047, '\xFF'));

    std::string img = root.read("/tmp/upfw/out.bin");
    upfw_header h;
    ASSERT_EQ(image_get_header_info("/tmp/upfw/out.bin", &h), 0);
    // Parts lie back to back from the header end, each offset the previous one plus the padded
    // size: 2048, 6144, 12288, 14336, then 16384 after the absent entry 4.
    uint64_t off = 2048;
    for (int i = 0; i < UPFW_PARTS; ++i) {
        SCOPED_TRACE(i);
        const upfw_part &p = h.part[i];
        // Entry 4 came from the empty file and entry 6 from the unset path, so neither is present.
        if (i == 4 || i == 6) {
            EXPECT_FALSE(upfw_part_present(p));
            continue;
        }
        std::string data = root.read(files[i]);
        EXPECT_EQ(p.offset, off);
        EXPECT_EQ(p.size, data.size());
        EXPECT_EQ(img.substr(p.offset, p.size), data);
        EXPECT_EQ(p.crc, zcrc(data));
        // Version, flag and name come from the builder's tables ver_hex, load_flag and img_name.
        EXPECT_EQ(p.version, ver_hex[i]);
        EXPECT_EQ(p.flag, load_flag[i]);
        EXPECT_EQ(p.date, 0x07E80716u);
        EXPECT_EQ(upfw_part_name(p), img_name[i]);
        off += p.size;
    }
    // The image ends right after the last part, with no trailing padding.
    EXPECT_EQ(img.size(), off);
    EXPECT_STREQ(h.version, "9.0.19-r3");
    EXPECT_EQ(std::string(h.time).size(), 19u);
    CaptureStdout();
    EXPECT_EQ(UPFW_verify("/tmp/upfw/out.bin", 0), 0);
    GetCapturedStdout();

    // A missing part file fails the build and leaves no partial output image.
    files[2] = "/tmp/upfw/missing";
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(UPFW_creat_img_from(files, "/tmp/upfw/out2.bin"), -1);
    GetCapturedStdout();
    GetCapturedStderr();
    EXPECT_FALSE(root.exists("/tmp/upfw/out2.bin"));
}

// The translation stand-in and the disk-entry decision of the log pages.
#include "kxfs.h"
#include "temp_root.h"
#include "trans.h"

#include <gtest/gtest.h>

// Only files in the trans folder may load: secret.json sits beside that folder, and no language
// code may reach it.
TEST(Trans, LoadsOneLanguageAndRefusesPathsOutOfItsFolder) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.write("/opt/app/trans/en-US.json", R"({"3":"Operation","921":"Add user","7":5})");
    root.write("/opt/app/secret.json", R"({"3":"leaked"})");
    // Pre-filled, so each failed lookup can be seen to clear the buffer to an empty string; eight
    // bytes hold seven characters and the terminator.
    char text[8] = "junk";
    ASSERT_EQ(trans_init("en-US"), 0);
    EXPECT_EQ(trans_get_value(3, text, sizeof text), 0);
    EXPECT_STREQ(text, "Operati"); // cut to the room given
    EXPECT_EQ(trans_get_value(4, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(trans_get_value(7, text, sizeof text), -1); // not a text
    EXPECT_STREQ(text, "");
    // A refused code also leaves no table loaded, as key 3, found before, then fails too.
    for (const char *code : {"../secret", ".hidden", "a/b", "", "missing"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(trans_init(code), -1);
        EXPECT_EQ(trans_get_value(3, text, sizeof text), -1);
        EXPECT_STREQ(text, "");
    }
    trans_deinit();
}

TEST(LogChannel, OnlyDiskEntriesNameADisk) {
    struct Case {
        int main_type;
        // 64-bit on purpose: the last case sets bit 32 above 207 and is not a disk entry, so the
        // whole value is compared, not its low 32 bits.
        int64_t sub_type;
        int disk;
    } cases[] = {{4, 207, 1}, {4, 219, 1}, {4, 220, 1}, {4, 221, 1}, {4, 224, 1}, {4, 204, 1},
                 {4, 201, 0}, {2, 207, 0}, {4, (int64_t(1) << 32) | 207, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(log_channo_is_disk(c.main_type, c.sub_type), c.disk) << c.main_type << "/" << c.sub_type;
}

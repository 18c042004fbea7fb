/*
 * Tests the two-copy environment store on the simulated /dev/mtd1: how env_init picks a copy by
 * CRC and flag byte, how a save writes the other copy first with counted flags, how set, remove
 * and print behave, and how bad blocks, I/O faults and power cuts are survived. Each test builds a
 * fresh UpdateRoot, fills both 64 KiB copies with gen_env_copy and calls env_init before any get
 * or set, since a failed load leaves every later call returning null or -1. Results are read back
 * from the flash bytes through UpdateRoot::copy and env_copy_texts, not only from memory.
 */
#include "env_image.h"
#include "flash_file.h"
#include "fw_env.h"
#include "gen.h"
#include "nvr_path.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
// Turns a missing name into the text "(null)" so EXPECT_EQ can compare it with ordinary string
// results.
std::string value_or_null(const char *name) {
    const char *v = hs_getenv(name);
    return v ? v : "(null)";
}

// Loads the simulated device's side settings, lets the lambda change them and saves them back; an
// ASSERT failure here returns only from this helper, so the test is marked failed but the caller
// goes on.
void edit_sim(const std::string &host, void (*edit)(FlashSimConfig &)) {
    FlashSimConfig c;
    ASSERT_EQ(flashsim_load(host, c), 0);
    edit(c);
    ASSERT_EQ(flashsim_save(host, c), 0);
}
} // namespace

TEST(EnvLoad, ChoosesTheCopyByCrcAndFlag) {
    // Each row is the CRC state and flag byte of copy 0 and copy 1 and the copy whose "who" should
    // load: the higher flag wins, equal flags go to copy 0, a bad CRC rules a copy out, and a pair
    // of 255 and 0 loads copy 1 in both orders, as the third and fourth rows expect.
    struct Case {
        bool good0;
        int flag0;
        bool good1;
        int flag1;
        std::string expect; // value of "who"
    } cases[] = {
        {true, 7, true, 8, "c1"},    {true, 8, true, 7, "c0"},   {true, 255, true, 0, "c1"},
        {true, 0, true, 255, "c1"},  {true, 9, true, 9, "c0"},   {true, 200, false, 201, "c0"},
        {false, 3, true, 1, "c1"},   {false, 1, false, 2, "(null)"},
    };
    for (const Case &c : cases) {
        // A new UpdateRoot per row resets the device and drops the loaded environment, so rows
        // never see each other's state.
        UpdateRoot r;
        r.write_copies(gen_env_copy({"who=c0", "a=1"}, uint8_t(c.flag0), c.good0),
                       gen_env_copy({"who=c1"}, uint8_t(c.flag1), c.good1));
        // Stderr is captured on every row but checked only when both CRCs are bad, the one case
        // that prints a warning and loads the defaults, recognised by bootdelay=5.
        CaptureStderr();
        ASSERT_EQ(env_init(), 0);
        std::string err = GetCapturedStderr();
        SCOPED_TRACE(testing::Message() << c.good0 << "/" << c.flag0 << " " << c.good1 << "/" << c.flag1);
        EXPECT_EQ(value_or_null("who"), c.expect);
        if (!c.good0 && !c.good1) {
            EXPECT_EQ(err, "Warning: Bad CRC, using default environment\n");
            EXPECT_EQ(value_or_null("bootdelay"), "5");
        }
    }
}

TEST(EnvLoad, FlagByteIsCoveredByTheCrc) {
    UpdateRoot r;
    std::string c0 = gen_env_copy({"who=c0"}, 4), c1 = gen_env_copy({"who=c1"}, 3);
    c0[0xFFFF] = 9; // changed after the CRC was taken
    r.write_copies(c0, c1);
    // Copy 0's flag 9 would beat 3, but the edited flag breaks its CRC over bytes 4 to 0xFFFF, so
    // copy 1 loads.
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(value_or_null("who"), "c1");
}

TEST(EnvLoad, DefaultEnvironmentAndFailures) {
    UpdateRoot r;
    CaptureStderr();
    ASSERT_EQ(env_init(), 0); // erased flash: neither copy good
    GetCapturedStderr();
    CaptureStdout();
    ASSERT_EQ(hs_printenv(), 0);
    // The default environment holds exactly these three texts, printed in this order.
    EXPECT_EQ(GetCapturedStdout(),
              "bootcmd=bootp; setenv bootargs root=/dev/nfs nfsroot=${serverip}:${rootpath} "
              "ip=${ipaddr}:${serverip}:${gatewayip}:${netmask}:${hostname}::off; bootm\n"
              "bootdelay=5\nbaudrate=115200\n");
    EXPECT_EQ(env_default_texts().size(), 180u);

    // The first change writes the default to both copies.
    ASSERT_EQ(hs_setenv("x", "1"), 0);
    // Three defaults plus x=1 give 4 texts in each copy, so the save wrote the whole environment
    // to both copies.
    for (int i : {0, 1})
        EXPECT_EQ(env_copy_texts(r.copy(i)).size(), 4u);

    ::unlink(r.mtd1().c_str());
    // With the device file gone env_init fails and drops what was loaded above, so get returns
    // null and set and print refuse with -1.
    CaptureStderr();
    EXPECT_EQ(env_init(), -1);
    EXPECT_EQ(GetCapturedStderr(), "Cannot access MTD device /dev/mtd1: No such file or directory\n");
    EXPECT_EQ(hs_getenv("x"), nullptr);
    EXPECT_EQ(hs_setenv("x", "2"), -1);
    EXPECT_EQ(hs_printenv(), -1);
}

TEST(EnvSave, WritesOtherCopyFirstWithCountedFlags) {
    UpdateRoot r;
    r.write_copies(gen_env_copy({"a=1"}, 5), gen_env_copy({"a=0"}, 4));
    ASSERT_EQ(env_init(), 0);
    // Flags 5 and 4 make copy 0 current.
    ASSERT_EQ(env_current_copy(), 0);
    ASSERT_EQ(hs_setenv("b", "2"), 0);
    for (int i : {0, 1}) {
        std::string c = r.copy(i);
        // The first four bytes of each copy are the little-endian CRC of the rest of the copy,
        // flag byte included.
        EXPECT_EQ(get32(c, 0), zcrc(c.substr(4)));
        EXPECT_EQ(env_copy_texts(c), (std::vector<std::string>{"a=1", "b=2"}));
    }
    // The other copy gets 5 + 1 = 6 and is written first, the current copy then gets 5 + 2 = 7, so
    // the reload below picks copy 0 again as 7 beats 6.
    EXPECT_EQ(uint8_t(r.copy(1)[0xFFFF]), 6);
    EXPECT_EQ(uint8_t(r.copy(0)[0xFFFF]), 7);
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(env_current_copy(), 0);
}

TEST(EnvSave, FlagWrapHandsOverToTheOtherCopy) {
    UpdateRoot r;
    r.write_copies(gen_env_copy({"a=1"}, 254), gen_env_copy({"a=0"}, 3));
    ASSERT_EQ(env_init(), 0);
    ASSERT_EQ(hs_setenv("a", "2"), 0);
    // Copy 0 (254) is current; the other copy gets 254 + 1 = 255 and the current one 254 + 2,
    // which wraps to 0 in the byte, so the reload takes copy 1 with the new a=2.
    EXPECT_EQ(uint8_t(r.copy(1)[0xFFFF]), 255);
    EXPECT_EQ(uint8_t(r.copy(0)[0xFFFF]), 0);
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(env_current_copy(), 1);
    EXPECT_EQ(value_or_null("a"), "2");
}

TEST(EnvSet, SetGetRemoveAndEmptyValues) {
    UpdateRoot r;
    r.write_copies(gen_env_copy({"a=1", "bb=2", "c=3"}, 1), gen_env_copy({}, 0));
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(value_or_null("b"), "(null)") << "a prefix is not a name";
    EXPECT_EQ(value_or_null("bb"), "2");
    ASSERT_EQ(hs_setenv("bb", "22"), 0);
    ASSERT_EQ(hs_setenv("e", ""), 0);
    EXPECT_EQ(value_or_null("e"), "");
    // Replacing bb drops its old text and appends the new one, so only the changed text moves to
    // the end; e= shows that an empty value is stored, unlike a removal.
    EXPECT_EQ(env_copy_texts(r.copy(0)), (std::vector<std::string>{"a=1", "c=3", "bb=22", "e="}));
    // An empty name and a name containing '=' are both refused with -1.
    EXPECT_EQ(hs_setenv("", "x"), -1);
    EXPECT_EQ(hs_setenv("a=b", "x"), -1);
    // kx_setenv and kx_getenv also set and read a value.
    EXPECT_EQ(kx_setenv("k", "v"), 0);
    EXPECT_STREQ(kx_getenv("k"), "v");

    // fw_setenv with only a name removes; removing every text leaves two NULs.
    for (const char *n : {"a", "c", "bb", "e", "k"}) {
        // Only the program name and the variable name are passed, so fw_setenv removes the
        // variable; const_cast is needed because the argv entries are char *.
        char *argv[] = {const_cast<char *>("fw_setenv"), const_cast<char *>(n)};
        ASSERT_EQ(fw_setenv(2, argv), 0);
    }
    std::string c = r.copy(0);
    EXPECT_EQ(c.substr(4, 2), std::string(2, '\0'));
    // A fresh load of the emptied copy prints nothing and still returns 0.
    ASSERT_EQ(env_init(), 0);
    CaptureStdout();
    EXPECT_EQ(hs_printenv(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(EnvSet, SerialNumberIsProtectedAndArgumentsJoin) {
    UpdateRoot r;
    r.write_copies(gen_env_copy({"serial#=K123"}, 1), gen_env_copy({}, 0));
    char *set_sn[] = {const_cast<char *>("fw_setenv"), const_cast<char *>("serial#"), const_cast<char *>("X")};
    CaptureStderr();
    // Changing serial# fails with -1 and errno EROFS, removing it fails too, and K123 stays.
    EXPECT_EQ(fw_setenv(3, set_sn), -1);
    EXPECT_EQ(GetCapturedStderr(), "Can't overwrite \"serial#\"\n");
    EXPECT_EQ(errno, EROFS);
    char *rm_sn[] = {const_cast<char *>("fw_setenv"), const_cast<char *>("serial#")};
    EXPECT_EQ(fw_setenv(2, rm_sn), -1);
    EXPECT_STREQ(fw_getenv("serial#"), "K123");

    // Words after the name are joined with single spaces: run, a and b become "run a b".
    char *join[] = {const_cast<char *>("fw_setenv"), const_cast<char *>("cmd"), const_cast<char *>("run"),
                    const_cast<char *>("a"), const_cast<char *>("b")};
    ASSERT_EQ(fw_setenv(5, join), 0);
    EXPECT_STREQ(fw_getenv("cmd"), "run a b");
    char *only[] = {const_cast<char *>("fw_setenv")};
    // With no name at all fw_setenv fails with EINVAL.
    EXPECT_EQ(fw_setenv(1, only), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(EnvSet, PrintenvNamesAndValueOnly) {
    UpdateRoot r;
    r.write_copies(gen_env_copy({"a=1", "b=2"}, 1), gen_env_copy({}, 0));
    char *argv1[] = {const_cast<char *>("fw_printenv"), const_cast<char *>("b"), const_cast<char *>("zz"),
                     const_cast<char *>("a")};
    CaptureStdout();
    CaptureStderr();
    // Names are printed in argument order; a missing one is reported on stderr and makes the call
    // return -1, while the found ones are still printed.
    EXPECT_EQ(fw_printenv(4, argv1), -1);
    EXPECT_EQ(GetCapturedStderr(), "## Error: \"zz\" not defined\n");
    EXPECT_EQ(GetCapturedStdout(), "b=2\na=1\n");
    char *argv2[] = {const_cast<char *>("fw_printenv"), const_cast<char *>("-n"), const_cast<char *>("a")};
    CaptureStdout();
    // -n prints only the value and needs exactly one name; with none it fails.
    EXPECT_EQ(fw_printenv(3, argv2), 0);
    EXPECT_EQ(GetCapturedStdout(), "1\n");
    char *argv3[] = {const_cast<char *>("fw_printenv"), const_cast<char *>("-n")};
    CaptureStderr();
    EXPECT_EQ(fw_printenv(2, argv3), -1);
    EXPECT_EQ(GetCapturedStderr(), "## Error: `-n' option requires exactly one argument\n");
}

TEST(EnvSet, OverflowChangesNothing) {
    UpdateRoot r;
    // Fill the texts so that 100 bytes stay free before the flag byte.
    std::string big = "big=" + std::string(EnvImage::kText - 112, 'x');
    r.write_copies(gen_env_copy({big, "v=1234"}, 1), gen_env_copy({}, 0));
    ASSERT_EQ(env_init(), 0);
    std::string before0 = r.copy(0);
    CaptureStderr();
    // Replacing v would free its 7 bytes, but the new text still does not fit.
    EXPECT_EQ(hs_setenv("v", std::string(110, 'y').c_str()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Error: environment overflow, \"v\" deleted\n");
    EXPECT_EQ(value_or_null("v"), "1234") << "the old value stays";
    EXPECT_EQ(r.copy(0), before0) << "nothing written";
    // Exactly fitting: free = 100 + 7; need = 1 + len + 3.
    EXPECT_EQ(hs_setenv("v", std::string(103, 'y').c_str()), 0);
    // After the exact fit no byte is free, so even w=1, needing 1 + 1 + 3 = 5, overflows.
    EXPECT_EQ(hs_setenv("w", "1"), -1);
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(value_or_null("v"), std::string(103, 'y'));
    // The byte just before the flag is the environment's closing NUL, so the exact fit used the
    // whole text area and left the flag alone.
    EXPECT_EQ(r.copy(0)[0xFFFF - 1], '\0');

    // A batch applies all changes or none.
    CaptureStderr();
    // The second change grows big by 200 bytes, far past the free space, so the first change to v
    // is not applied either and v keeps its 103 y's.
    EXPECT_EQ(hs_setenv_batch({{"v", "short"}, {"big", big.substr(4) + std::string(200, 'z')}}), -1);
    GetCapturedStderr();
    EXPECT_EQ(value_or_null("v"), std::string(103, 'y'));
}

TEST(EnvLoad, UnterminatedEnvironmentIsRejected) {
    // An EnvImage with all kData bytes set to 'a' has no terminating NUL; end reports -1 and get,
    // set and texts all refuse it.
    EnvImage img;
    std::memset(img.data(), 'a', EnvImage::kData);
    EXPECT_EQ(img.end(), -1);
    EXPECT_EQ(img.get("a"), nullptr);
    EXPECT_EQ(img.set("b", "1"), -1);
    std::vector<std::string_view> t;
    EXPECT_FALSE(img.texts(t));
}

TEST(EnvNand, BadBlockMakesLoadAndSaveOfThatCopyFail) {
    // NAND geometry: each 64 KiB copy is one erase block, copy 0 in block 0 and copy 1 in block 1.
    UpdateRoot r(true);
    r.write_copies(gen_env_copy({"who=c0"}, 1), gen_env_copy({"who=c1"}, 0));
    // Block 0 marked bad makes copy 0 unreadable, so copy 1 loads even though copy 0 has the
    // higher flag.
    edit_sim(r.mtd1(), [](FlashSimConfig &c) { c.bad = {0}; });
    CaptureStderr();
    ASSERT_EQ(env_init(), 0) << "copy 1 serves when copy 0 cannot be read";
    EXPECT_EQ(GetCapturedStderr(), "Too few good blocks within range\n");
    EXPECT_EQ(value_or_null("who"), "c1");
    EXPECT_EQ(env_current_copy(), 1);
    CaptureStderr();
    // The save tries the other copy, 0, first; its bad block stops that write with the message,
    // but the write of the current copy 1 succeeds, so hs_setenv returns 0.
    EXPECT_EQ(hs_setenv("x", "1"), 0) << "the current copy's write succeeds";
    EXPECT_EQ(GetCapturedStderr(), "End of range reached, aborting\n");
    EXPECT_EQ(env_copy_texts(r.copy(1)), (std::vector<std::string>{"who=c1", "x=1"}));

    // With both blocks bad no copy can be read and env_init fails.
    edit_sim(r.mtd1(), [](FlashSimConfig &c) { c.bad = {0, 1}; });
    CaptureStderr();
    EXPECT_EQ(env_init(), -1);
    GetCapturedStderr();

    // Unreadable copy 0 and a damaged copy 1: the default lives in copy 1,
    // the one that can be written.
    r.write_copies(gen_env_copy({"who=c0"}, 1), gen_env_copy({"who=c1"}, 0, false));
    // Copy 0 unreadable and copy 1 failing its CRC: the defaults load into copy 1, and the save
    // then puts 3 defaults plus x there.
    edit_sim(r.mtd1(), [](FlashSimConfig &c) { c.bad = {0}; });
    CaptureStderr();
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "Too few good blocks within range\nWarning: Bad CRC, using default environment\n");
    EXPECT_EQ(env_current_copy(), 1);
    CaptureStderr();
    EXPECT_EQ(hs_setenv("x", "2"), 0);
    GetCapturedStderr();
    EXPECT_EQ(env_copy_texts(r.copy(1)).size(), 4u);
}

TEST(EnvNand, OneUnreadableCopyIsSurvivedAndSavesReachTheOther) {
    UpdateRoot r(true);
    // Flags 8 and 9 would load copy 1, so loading copy 0 shows that the failed read ruled copy 1
    // out.
    r.write_copies(gen_env_copy({"who=c0"}, 8), gen_env_copy({"who=c1"}, 9));
    edit_sim(r.mtd1(), [](FlashSimConfig &c) { c.fail_read = 2; }); // the read of copy 1
    CaptureStderr();
    ASSERT_EQ(env_init(), 0);
    EXPECT_EQ(GetCapturedStderr(), "Read error on /dev/mtd1: Input/output error\n");
    EXPECT_EQ(value_or_null("who"), "c0");

    // The counters are reset so the second write counted is the save's own; the other copy, 1, is
    // written first, and the second write, to the current copy 0, fails.
    edit_sim(r.mtd1(), [](FlashSimConfig &c) { c.fail_read = 0; c.fail_write = 2; });
    flashsim_reset_counters();
    CaptureStderr();
    EXPECT_EQ(hs_setenv("x", "1"), -1) << "the current copy's write failed";
    EXPECT_EQ(GetCapturedStderr(),
              "Write error on /dev/mtd1: Input/output error\nError: can't write fw_env to flash\n");
    EXPECT_EQ(value_or_null("x"), "1") << "the change stays in memory";
}

TEST(EnvSave, PowerCutAtAnyPointLeavesOldOrNewEnvironment) {
    // Cut the save every 8 KiB of its 128 KiB of writes (both copies) and in
    // each of its two erases, then load afresh.
    struct Cut {
        uint64_t bytes;
        uint32_t erase;
    };
    std::vector<Cut> cuts;
    // Cuts start at byte 1 and step by 0x2000 up to 0x1E001, 16 byte cuts; with stop_erase 1 and 2
    // for the first and second erase they make the 18 counted at the end.
    for (uint64_t at = 1; at <= 0x20000; at += 0x2000)
        cuts.push_back({at, 0});
    cuts.push_back({0, 1});
    cuts.push_back({0, 2});
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at byte " << cut.bytes << " erase " << cut.erase);
        UpdateRoot r(true);
        // Flags 10 and 9 make copy 0 current, so copy 1 is erased and written first.
        r.write_copies(gen_env_copy({"v=old"}, 10), gen_env_copy({"v=old"}, 9));
        FlashSimConfig c;
        ASSERT_EQ(flashsim_load(r.mtd1(), c), 0);
        c.stop_after_bytes = cut.bytes;
        c.stop_erase = cut.erase;
        ASSERT_EQ(flashsim_save(r.mtd1(), c), 0);
        // The save runs in a child because the cut kills the process; the child exits 3 if its
        // load fails, which the WIFSIGNALED check then reports.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!::freopen("/dev/null", "w", stderr) || env_init() != 0)
                ::_exit(3);
            hs_setenv("v", "new");
            ::_exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st));
        // The stop settings are cleared before the parent loads, so its own flash access is not
        // cut.
        c.stop_after_bytes = 0;
        c.stop_erase = 0;
        ASSERT_EQ(flashsim_save(r.mtd1(), c), 0);
        CaptureStderr();
        ASSERT_EQ(env_init(), 0);
        GetCapturedStderr();
        // The other copy is written first: once it is complete the new value wins.
        bool other_complete = cut.bytes > 0x10000 || cut.erase == 2;
        EXPECT_EQ(value_or_null("v"), other_complete ? "new" : "old");
    }
    EXPECT_EQ(cuts.size(), 18u);
}

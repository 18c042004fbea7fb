// A program that a test starts runs with the test's sanitizer options, and
// its sanitizer report fails the test instead of passing by unseen.
#include "process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ChildSanitizer, OptionsReachTheChildUnlessItsEnvironmentSetsThem) {
    // The caller's UBSAN_OPTIONS is kept, together with whether it was set at all, so the end of
    // the test can restore the value or unset the variable again.
    const char *saved = std::getenv("UBSAN_OPTIONS");
    const std::string old = saved ? saved : "";
    ::setenv("UBSAN_OPTIONS", "halt_on_error=1", 1);
    ::unsetenv("LSAN_OPTIONS");
    // env already holds an ASAN_OPTIONS entry, so add_sanitizer_options must leave it as it is and
    // only append UBSAN_OPTIONS taken from the test's own environment; LSAN_OPTIONS was unset, so
    // no entry is added for it.
    std::vector<std::string> env = {"NVR_ROOT=/x", "ASAN_OPTIONS=detect_leaks=0"};
    add_sanitizer_options(env);
    EXPECT_EQ(env, (std::vector<std::string>{"NVR_ROOT=/x", "ASAN_OPTIONS=detect_leaks=0", "UBSAN_OPTIONS=halt_on_error=1"}));
    // The child is given only PATH, yet its printed environment must still show UBSAN_OPTIONS, so
    // run_process adds the sanitizer options to any list it is handed.
    auto r = run_process("/usr/bin/env", {}, {{"PATH", "/usr/bin:/bin"}}, "");
    EXPECT_NE(r.out.find("UBSAN_OPTIONS=halt_on_error=1\n"), std::string::npos) << r.out;

    // When NVR_CHILD_ASAN_OPTIONS is set, its value becomes the ASAN_OPTIONS entry appended right
    // after NVR_ROOT, which is index 1.
    const char *child = std::getenv("NVR_CHILD_ASAN_OPTIONS");
    const std::string old_child = child ? child : "";
    ::setenv("NVR_CHILD_ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    std::vector<std::string> child_env = {"NVR_ROOT=/x"};
    add_sanitizer_options(child_env);
    EXPECT_EQ(child_env[1], "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    if (child)
        ::setenv("NVR_CHILD_ASAN_OPTIONS", old_child.c_str(), 1);
    else
        ::unsetenv("NVR_CHILD_ASAN_OPTIONS");
    if (saved)
        ::setenv("UBSAN_OPTIONS", old.c_str(), 1);
    else
        ::unsetenv("UBSAN_OPTIONS");
}

TEST(ChildSanitizer, AReportOnStandardErrorFailsTheTest) {
    // Each summary line follows an "==1==ERROR" line, the way a report appears on standard error,
    // and each one alone must record a non-fatal failure naming the program.
    for (const char *report : {"SUMMARY: AddressSanitizer: heap-buffer-overflow x.cpp:3 in f",
                               "SUMMARY: LeakSanitizer: 16 byte(s) leaked in 1 allocation(s).",
                               "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior x.cpp:9:5 in"}) {
        EXPECT_NONFATAL_FAILURE(expect_no_sanitizer_report("webcgi", std::string("==1==ERROR\n") + report + "\n"),
                                "webcgi reported a fault");
    }
    // Output that only contains the words "runtime error", with no sanitizer summary, must not be
    // taken for a report; a failure here would fail this test directly.
    expect_no_sanitizer_report("webcgi", "Content-type: text/plain\r\n\r\nruntime error in the reply text\n");
}

} // namespace

#include "fsutil.h"
#include "nvr_path.h"
#include "runner.h"
#include "temp_root.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

TEST(RootPrefix, PrefixesAbsolutePathsOnlyUnderRoot) {
    {
        ScopedRootEnv env("/srv/r/");
        EXPECT_EQ(nvr_path("/mnt/nand/cgi_log.txt"), "/srv/r/mnt/nand/cgi_log.txt");
        EXPECT_EQ(nvr_path("/dev/mtd1"), "/srv/r/dev/mtd1");
        EXPECT_EQ(nvr_path("relative/x"), "relative/x");
    }
    ::unsetenv("NVR_ROOT");
    nvr_env_reload();
    EXPECT_EQ(nvr_path("/mnt/nand/cgi_log.txt"), "/mnt/nand/cgi_log.txt");
}

TEST(Runner, UnderRootOnlyProgramsInsideTheRootRun) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    // "true" exists on the host but not in the root: refused, no fall-back.
    EXPECT_EQ(nvr_find_program("true"), "");
    EXPECT_EQ(nvr_run({"true"}), -1);
    EXPECT_EQ(nvr_run_ok({"/bin/true"}), -1);
    root.link_program("/bin/true", "true");
    root.link_program("/bin/false", "false");
    EXPECT_EQ(nvr_run_ok({"true"}), 0);
    EXPECT_EQ(nvr_run_ok({"/bin/true"}), 0);
    EXPECT_EQ(nvr_run_ok({"false"}), -1);
}

TEST(Runner, ArgumentsAreNeverInterpretedByAShell) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.link_program("/bin/echo", "echo");
    std::string out;
    RunOptions o;
    o.stdout_data = &out;
    EXPECT_EQ(nvr_run_ok({"echo", "a;touch /tmp/x", "$(id)", "`x`"}, o), 0);
    EXPECT_EQ(out, "a;touch /tmp/x $(id) `x`\n");
}

TEST(Runner, ResultsAndPipes) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.fake_program("exit3", "#!/bin/sh\nexit 3\n");
    root.fake_program("killself", "#!/bin/sh\nkill -9 $$\n");
    root.link_program("/bin/cat", "cat");
    int st = nvr_run({"exit3"});
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(nvr_run_ok({"exit3"}), -1);
    EXPECT_EQ(nvr_run_ok({"killself"}), -1);

    std::string big(300000, 'x'), out;
    RunOptions o;
    o.stdin_data = &big;
    o.stdout_data = &out;
    EXPECT_EQ(nvr_run_ok({"cat"}, o), 0);
    EXPECT_EQ(out, big);

    RunOptions f;
    f.stdin_data = &big;
    f.stdout_file = "/tmp/cat.out";
    EXPECT_EQ(nvr_run_ok({"cat"}, f), 0);
    EXPECT_EQ(root.read("/tmp/cat.out").size(), big.size());

    // A program that ends without reading its input: its status comes back,
    // the failed write does not end this process.
    RunOptions unread;
    unread.stdin_data = &big;
    st = nvr_run({"exit3"}, unread);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
}

TEST(Runner, BackgroundProgramsRunInTheirOwnSessionWithoutOutput) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    EXPECT_EQ(nvr_run_background({"missing"}), -1);
    EXPECT_EQ(nvr_run_background({}), -1);
    // The fake reports where its output goes, then waits for the test.
    root.fake_program("bg", "#!/bin/sh\necho out; echo err >&2\no=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
                            "echo \"$o $e\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1.fd1\"\n"
                            "while [ ! -e \"$1.go\" ]; do sleep 0.01; done\ntouch \"$1.done\"\n");
    const std::string base = root.path("/tmp/bg");
    int pid = nvr_run_background({"bg", base});
    ASSERT_GT(pid, 0);
    EXPECT_NE(getsid(pid), getsid(0)); // its own session
    EXPECT_EQ(getsid(pid), pid);
    for (int i = 0; i < 500 && !root.exists("/tmp/bg.fd1"); ++i)
        usleep(10000);
    EXPECT_EQ(root.read("/tmp/bg.fd1"), "/dev/null /dev/null\n");
    EXPECT_FALSE(root.exists("/tmp/bg.done")); // still running: not waited for
    root.write("/tmp/bg.go", "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(root.exists("/tmp/bg.done"));
}

namespace {
// A caller that dies between the fork of a watched program and the child's
// request for the kernel's signal: fork handlers end the caller in its
// fork, and hold the child until it has lost its parent.
pid_t g_dying_caller = 0;
void caller_ends_in_its_fork() { _exit(0); }
void child_waits_for_the_callers_end() {
    const timespec pause{0, 1000000};
    while (getppid() == g_dying_caller)
        nanosleep(&pause, nullptr);
}

struct FollowsNothing final : RunWatch {
    void starting() override {}
    void started(int) override {}
    void ending(int) override {}
};
} // namespace

// The kernel's signal is asked for in the child, after the fork: a caller
// that died before that would leave a program nothing ends. The child
// then finds another parent and never runs the program. A keeper process
// takes the orphan (a subreaper), so the test sees it end.
TEST(Runner, AWatchedProgramWhoseCallerDiedBeforeItWasTiedNeverRuns) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.link_program("/bin/sh", "sh");
    const std::string ran = root.path("/tmp/ran");
    const pid_t keeper = fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        // A guard: the keeper never outlives the test, nor hangs.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            _exit(10);
        alarm(60);
        const pid_t caller = fork();
        if (caller == 0) {
            g_dying_caller = getpid();
            pthread_atfork(nullptr, caller_ends_in_its_fork, child_waits_for_the_callers_end);
            FollowsNothing watch;
            RunOptions o;
            o.watch = &watch;
            (void)nvr_run({"sh", "-c", ": > \"$0\"", ran}, o);
            _exit(11); // the caller ends in the fork: never here
        }
        // The caller, then its orphaned child.
        int orphans = 0, status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, 0)) > 0 || errno == EINTR;)
            if (pid > 0 && pid != caller)
                ++orphans;
        _exit(orphans == 1 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(keeper, &status, 0), keeper);
    ASSERT_TRUE(WIFEXITED(status)) << "the keeper was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no orphaned child came to the keeper";
    EXPECT_FALSE(root.exists("/tmp/ran")) << "the program ran, tied to no caller";
}

TEST(FsUtil, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    TempRoot root;
    std::string p = root.path("/mnt/nand/f.txt");
    ASSERT_EQ(nvr_write_file_atomic(p, std::string(5000, 'a')), 0);
    ASSERT_EQ(nvr_write_file_atomic(p, "short"), 0);
    std::string got;
    ASSERT_TRUE(nvr_read_file(p, got));
    EXPECT_EQ(got, "short");
    EXPECT_NE(nvr_write_file_atomic(root.path("/no/such/dir/f"), "x"), 0);
}

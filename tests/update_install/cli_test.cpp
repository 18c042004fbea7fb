// The built `update` program in a temporary root: options long and short,
// refused arguments, exit statuses, the result log, installs of a built
// image from end to end, and one writing run at a time.
#include "fsutil.h"
#include "fw_env.h"
#include "install_fixture.h"
#include "ptb.h"
#include "run_lock.h"
#include "syscall_trace.h"
#include "upfw_cli.h"
#include "upfw_image.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
class Cli : public ::testing::Test {
protected:
    ProcessResult run(const std::vector<std::string> &args) {
        env_deinit();
        return run_process(built_program("update/update"), args,
                           {{"NVR_ROOT", r.root.dir()}, {"NVR_TIME_SCALE", "0.01"}}, "");
    }
    std::string env_after(const char *name) {
        r.boot_copy();
        return r.env(name);
    }
    // An image built by the tool's own builder from part files; the boot
    // loader record is made to match its platform.
    void build_image(const std::string &path = "/dev/shm/updateFM.bin", uint32_t seed = 51) {
        std::string files[UPFW_PARTS];
        const std::pair<int, std::string> parts[] = {
            {UPFW_BLD, noise(4096, seed)},    {UPFW_KER, noise(9000, seed + 1)}, {UPFW_FS, noise(15000, seed + 2)},
            {UPFW_CMD, "#!/bin/sh\n"},        {UPFW_JPG, noise(2500, seed + 3)},
        };
        for (const auto &[i, data] : parts) {
            files[i] = std::string("/build/part") + char('0' + i);
            r.root.write(files[i], data);
        }
        testing::internal::CaptureStdout();
        int rc = UPFW_creat_img_from(files, path);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        ker = r.root.read("/build/part1");
        fs = r.root.read("/build/part2");
    }
    // An image whose command part's checksum is wrong, at /tmp/bad.bin: the
    // one `-a` refuses.
    void write_refused_image() {
        std::vector<GenPart> parts(7);
        parts[0] = {"bld", noise(100, 1), 0x0701021B};
        parts[1] = {"ker", noise(100, 2), 0x47090013};
        parts[3] = {"cmd", "#!/bin/sh\n", 0x00010001};
        parts[3].crc = 1;
        r.root.write("/tmp/bad.bin", gen_image(parts));
    }
    void platform_7() {
        auto env = InstallRoot::default_env();
        env[4] = record_text("uboot", 0x0701021B, 0x8000);
        r.set_env(env);
    }
    // `update -u` of the default image started on a thread of its own; its
    // flash_erase holds until release().
    std::future<ProcessResult> start_held_install() {
        r.root.write("/flash_erase.hold", "");
        ::unlink(r.root.path("/flash_erase.held").c_str());
        env_deinit();
        std::string dir = r.root.dir();
        return std::async(std::launch::async, [dir] {
            return run_process(built_program("update/update"), {"-u"}, {{"NVR_ROOT", dir}, {"NVR_TIME_SCALE", "0.01"}},
                               "");
        });
    }
    // The pids of the held install and of its flash_erase, once it waits.
    std::pair<pid_t, pid_t> held() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!r.root.exists("/flash_erase.held") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        long caller = 0, erase = 0;
        if (r.root.exists("/flash_erase.held"))
            std::sscanf(r.root.read("/flash_erase.held").c_str(), "%ld %ld", &caller, &erase);
        return {pid_t(caller), pid_t(erase)};
    }
    void release() { ::unlink(r.root.path("/flash_erase.hold").c_str()); }
    std::string log() { return r.root.exists(UPFW_LOG_PATH) ? r.root.read(UPFW_LOG_PATH) : "(none)"; }
    // The files beside the result log that a run writes it through.
    std::vector<std::string> log_temps() {
        std::vector<std::string> out;
        if (DIR *d = ::opendir(r.root.path("/mnt/nand").c_str())) {
            while (dirent *e = ::readdir(d))
                if (std::string(e->d_name).rfind("upfw.log.", 0) == 0)
                    out.push_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }

    InstallRoot r;
    std::string ker, fs;
};

TEST_F(Cli, NoArgumentsDoNothing) {
    auto before = r.snapshot();
    ProcessResult p = run({});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(log(), "(none)");
    EXPECT_TRUE(r.changed(before).empty());
}

TEST_F(Cli, BootParameterOptionsLongAndShort) {
    struct Case {
        std::vector<std::string> args;
        const char *var;
        const char *value;
    } cases[] = {
        {{"-N", "SN0001"}, "sn", "SN0001"},
        {{"--sn", std::string(40, 'S')}, "sn", "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},
        {{"-C", "mem=1024M ubi.mtd=fs1 a"}, "bootargs", "mem=1024M ubi.mtd=fs1 a"},
        {{"--cmdline", "mem=1024M ubi.mtd=fs1 b"}, "bootargs", "mem=1024M ubi.mtd=fs1 b"},
        {{"-D", "300"}, "bootdelay", "44"},
        {{"--delay", "0x10"}, "bootdelay", "16"},
        {{"--delay", "010"}, "bootdelay", "8"},
        {{"--pri_file", "uImage.new"}, "bootfile", "uImage.new"},
        {{"--serverip", "10.0.0.9"}, "serverip", "10.0.0.9"},
        {{"-E", "00:11:22:33:44:55"}, "ethaddr", "00:11:22:33:44:55"},
        {{"--eth0_mac", "00:11:22:33:44:56"}, "ethaddr", "00:11:22:33:44:56"},
        {{"--eth0_ip", "192.168.1.9"}, "ipaddr", "192.168.1.9"},
        {{"--eth0_mask", "255.255.0.0"}, "netmask", "255.255.0.0"},
        {{"--eth0_gw", "192.168.1.1"}, "gateway", "192.168.1.1"},
        {{"-W", "00:aa:bb:cc:dd:ee"}, "wifimac", "00:aa:bb:cc:dd:ee"},
        {{"--wifi0_mac", "00:aa:bb:cc:dd:ef"}, "wifimac", "00:aa:bb:cc:dd:ef"},
        {{"--wifi0_ip", "10.1.1.2"}, "wifiip", "10.1.1.2"},
        {{"--wifi0_mask", "255.0.0.0"}, "wifinm", "255.0.0.0"},
        {{"--wifi0_gw", "10.1.1.1"}, "wifigw", "10.1.1.1"},
        {{"-B", "1"}, "bootState", "Done"},
        {{"--bootState", "0"}, "bootState", "None"},
        {{"--uboot_ver", "71.9.0.20"}, "uboot", "name:uboot\tver:0x47090014\tsize:32768\tdate:0x07e80101 "},
        {{"--auto_boot", "0"}, "bootdelay", "1"},
        {{"--auto_dl", "0"}, "bootdelay", "1"},
        {{"--pri_addr", "0x80008000"}, "bootdelay", "1"},
        {{"--eth0_g", "192.168.1.2"}, "gateway", "192.168.1.2"}, // abbreviated
    };
    for (const Case &k : cases) {
        r.set_env(InstallRoot::default_env());
        ProcessResult p = run(k.args);
        EXPECT_EQ(p.exit_code, 0) << k.args[0] << "\n" << p.err;
        EXPECT_EQ(env_after(k.var), k.value) << k.args[0];
    }
}

TEST_F(Cli, SystemOptionSwitchesAndReboots) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-S", "2"}, {"--system", "0"}}) {
        ::unlink(r.root.path("/rebooted").c_str());
        ProcessResult p = run(args);
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_TRUE(r.root.exists("/rebooted")) << args[0];
    }
    EXPECT_EQ(r.boot_copy(), 1) << "2, then toggled back";
    ProcessResult p = run({"-S", "3"});
    EXPECT_EQ(p.exit_code, 255);
    EXPECT_NE(p.err.find("switch system faild.\n"), std::string::npos);
}

TEST_F(Cli, RefusedArgumentsChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-D", "abc"}, "update bootdelay faild.\n"},
        {{"--delay", "5x"}, "update bootdelay faild.\n"},
        {{"-D", ""}, "update bootdelay faild.\n"},
        {{"-B", "one"}, "set boot state faild.\n"},
        {{"--system", "2z"}, "switch system faild.\n"},
        {{"--auto_boot", "y"}, "update auto_boot faild.\n"},
        {{"--auto_dl", "1.5"}, "update auto_dl faild.\n"},
        {{"--pri_addr", "0xZZ"}, "update pri_addr faild.\n"},
        {{"-C", "ubi.mtd=fs1 " + std::string(501, 'c')}, "update cmdline faild.\n"},
        {{"-l", "/dev/shm/" + std::string(119, 'p')}, "longer than 127"},
        {{"-N", "SNX", "-x"}, "Error: Unknow option\n"},
        {{"--nosuch"}, "Error: Unknow option\n"},
        {{"-D"}, "Error: Unknow option\n"},
    };
    for (const Case &k : cases) {
        r.set_env(InstallRoot::default_env());
        ProcessResult p = run(k.args);
        EXPECT_EQ(p.exit_code, 255) << k.args[0];
        EXPECT_NE(p.err.find(k.message), std::string::npos) << k.args[0] << ": " << p.err;
        EXPECT_NE(p.out.find("Usage:\n  update [OPTION] upfw_file \n"), std::string::npos) << k.args[0];
        EXPECT_EQ(env_after("bootdelay"), "1");
        EXPECT_EQ(env_after("bootargs"), InstallRoot::default_env()[0].substr(9));
        EXPECT_EQ(env_after("sn"), k.args.back() == "-x" ? "SNX" : "(absent)") << "setters before stay done";
        EXPECT_EQ(log(), "(none)");
    }
}

TEST_F(Cli, Listings) {
    ProcessResult p = run({"--help"});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("\n-u --upfw\tUpdate Kexmoor upgrade images\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("\n   --auto_boot [digit]\tUpdate Kexmoor ZIREDA load linux from nandflash or no \n"),
              std::string::npos);
    EXPECT_NE(p.out.find("\n-W --wifi0_mac [MAC]\tUpdate Kexmoor ZIREDA wifi0 MAC \n"), std::string::npos);
    p = run({"--version"});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("Kexmoor update version: 0.1.0.1\n"), std::string::npos);
    EXPECT_NE(p.out.find("ker1:(current)\n\tversion = 71.9.0.16\n\tsize    = 8 K\n\tdate    = 2024/1/1\n"),
              std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("ker2:"), std::string::npos) << "records of version 0 are left out";
    p = run({"--show"});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("Kexmoor update version: 1.0.1 \n"), std::string::npos);

    p = run({"-l"});
    EXPECT_EQ(p.exit_code, 255) << "no image at the default path";
    EXPECT_NE(p.err.find("List upfw /dev/shm/updateFM.bin infomation failed!\n"), std::string::npos);
    EXPECT_EQ(log(), "(none)");
    build_image("/tmp/other.bin");
    p = run({"--list", "/tmp/other.bin"});
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("List upfw /tmp/other.bin infomation.\nImage info: \nbld: \n"), std::string::npos);
    p = run({"--list", "/tmp/other.bin", "/tmp/more.bin"});
    EXPECT_EQ(p.exit_code, 255) << "two arguments leave the default path";
}

TEST_F(Cli, InstallsABuiltImageEndToEnd) {
    platform_7();
    build_image();
    for (const char *opt : {"-u", "--upfw"}) {
        ProcessResult p = run({opt});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(log(), "0\nupdate success!\n");
        EXPECT_NE(p.err.find("update success!\n"), std::string::npos);
        EXPECT_NE(p.out.find("Begin update /dev/shm/updateFM.bin \n"), std::string::npos);
        EXPECT_EQ(log_temps(), std::vector<std::string>{});
        EXPECT_FALSE(r.root.exists("/rebooted"));
    }
    EXPECT_EQ(r.boot_copy(), 1) << "two installs: copy 2, then copy 1";
    EXPECT_EQ(r.dev_bytes("/dev/mtd3").substr(0, ker.size()), ker);
    EXPECT_EQ(r.dev_bytes("/dev/mtd5").substr(0, fs.size()), fs);
    EXPECT_EQ(r.dev_bytes("/dev/mtd4").substr(0, ker.size()), ker);
}

// A second run that would write while an install is held inside its erase
// refuses at once and writes nothing; the install then ends exactly as it
// does alone, and the copy the environment names holds its kernel and root
// file system. Reading options run beside it.
TEST_F(Cli, OneWritingRunAtATime) {
    platform_7();
    build_image("/tmp/other.bin", 61);
    const std::string other_ker = ker;
    build_image();
    const auto start = r.snapshot();
    ProcessResult p = run({"-u"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const auto alone = r.snapshot();

    struct Case {
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {{"-u", "/tmp/other.bin"}, true},
        {{"-e", "-u", "/tmp/other.bin"}, true},
        {{"-S", "2"}, true},
        {{"-N", "SN0002"}, true},
        {{"--delay", "5"}, true},
        {{"-D", "abc"}, true}, // refused by the lock before its argument is looked at
        {{"--version"}, false},
        {{"--show"}, false},
        {{"-l", "/tmp/other.bin"}, false},
        {{"-a", "/tmp/other.bin"}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args[0] + (k.args.size() > 1 ? " " + k.args[1] : ""));
        r.restore(start);
        auto first = start_held_install();
        ASSERT_NE(held().first, 0) << "the install reached its erase";
        const auto before = r.snapshot();
        ProcessResult second = run(k.args);
        EXPECT_TRUE(r.changed(before).empty()) << "the second run wrote flash or the environment";
        EXPECT_EQ(log(), "(none)");
        EXPECT_FALSE(r.root.exists("/rebooted"));
        if (k.refused) {
            EXPECT_EQ(second.exit_code, 255);
            EXPECT_NE(second.err.find("update: another update run is writing flash or the boot environment "
                                      "(/var/run/webcgi/update.lock is locked); nothing done\n"),
                      std::string::npos)
                << second.err;
            EXPECT_EQ(second.out, "");
        } else {
            EXPECT_EQ(second.exit_code, 0) << second.err;
        }
        release();
        p = first.get();
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(log(), "0\nupdate success!\n");
        EXPECT_EQ(r.changed(alone), std::vector<std::string>{}) << "the install ends as it does alone";
        EXPECT_EQ(r.boot_copy(), 2);
        EXPECT_TRUE(r.dev_bytes("/dev/mtd4").substr(0, ker.size()) == ker) << "ker2 holds the install's kernel";
        EXPECT_TRUE(r.dev_bytes("/dev/mtd6").substr(0, fs.size()) == fs) << "fs2 holds its root file system";
    }
    // The refused image installs when it runs alone.
    r.restore(start);
    p = run({"-u", "/tmp/other.bin"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_TRUE(r.dev_bytes("/dev/mtd4").substr(0, other_ker.size()) == other_ker);
}

// A run that only reads holds no lock, so the repairs it makes on its way
// stay in its memory: it shows them, and the next run that writes saves them.
TEST_F(Cli, ReadingRunsLeaveFlashAlone) {
    auto env = InstallRoot::default_env();
    env[4] = record_text("uboot", 0x47000000, 0x8000); // no minor byte: repaired from "ver"
    env.push_back("ver=V71.9.0.19 (Jul 22 2024)");
    r.set_env(env);
    build_image();
    const auto before = r.snapshot();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, {"--show"}, {"-l"}, {"-a"}}) {
        ProcessResult p = run(args); // the image's platform is 7: -l and -a stop at the version check
        if (args[0][1] == '-') {
            EXPECT_EQ(p.exit_code, 0) << args[0] << "\n" << p.err;
            EXPECT_NE(p.out.find("uboot:\n\tversion = 71.9.0.19\n"), std::string::npos) << args[0] << "\n" << p.out;
        }
        EXPECT_EQ(r.changed(before), std::vector<std::string>{}) << args[0];
    }
    ProcessResult p = run({"-S", "1"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(env_after("uboot"), record_text("uboot", 0x47090013, 0x8000).substr(6));
}

// Waits until the process has ended (its files are closed then), also while
// nobody has collected its status yet.
void wait_ended(pid_t pid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string stat;
    while (nvr_read_file("/proc/" + std::to_string(pid) + "/stat", stat) && stat.find(") Z ") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The kernel drops the lock of a killed run, also while a program it started
// still runs.
TEST_F(Cli, AKilledRunLeavesNoLock) {
    platform_7();
    build_image();
    auto first = start_held_install();
    auto [caller, erase] = held();
    ASSERT_GT(caller, 0);
    ASSERT_EQ(::kill(caller, SIGKILL), 0);
    wait_ended(caller);
    EXPECT_EQ(::kill(erase, 0), 0) << "its flash_erase still waits";

    ProcessResult p = run({"-D", "7"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(env_after("bootdelay"), "7");

    // The orphan erase ends before the next install writes that device (the
    // killed run's output pipes close with it).
    ::kill(erase, SIGKILL);
    EXPECT_EQ(first.get().signal, SIGKILL);
    release();
    p = run({"-u"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(r.boot_copy(), 2);
    EXPECT_TRUE(r.dev_bytes("/dev/mtd4").substr(0, ker.size()) == ker);
    EXPECT_TRUE(r.dev_bytes("/dev/mtd6").substr(0, fs.size()) == fs);
    struct stat st {};
    ASSERT_EQ(::stat(r.root.path(UPFW_LOCK_PATH).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The lock is a regular file in a folder that only the recorder's user
// enters (the uploads' private copies refuse any other folder), made so when
// missing; anything else at the lock's name is refused, never followed or
// taken, and the run writes nothing.
TEST_F(Cli, TheLockIsAPlainFileInAPrivateFolder) {
    const std::string lock = r.root.path(UPFW_LOCK_PATH);
    const std::string folder = lock.substr(0, lock.rfind('/'));
    ASSERT_FALSE(r.root.exists("/var/run/webcgi"));
    const auto start = r.snapshot();
    ProcessResult p = run({"-D", "7"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    r.root.write("/tmp/elsewhere", "keep");
    struct Case {
        const char *what;
        int (*plant)(const std::string &root, const std::string &lock);
    } cases[] = {
        {"a link to a file", [](const std::string &root, const std::string &lock) {
             return ::symlink((root + "/tmp/elsewhere").c_str(), lock.c_str());
         }},
        {"a link to nothing", [](const std::string &root, const std::string &lock) {
             return ::symlink((root + "/tmp/missing").c_str(), lock.c_str());
         }},
        {"a pipe", [](const std::string &, const std::string &lock) { return ::mkfifo(lock.c_str(), 0600); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        r.restore(start);
        ASSERT_EQ(::unlink(lock.c_str()), 0);
        ASSERT_EQ(c.plant(r.root.dir(), lock), 0);
        const auto before = r.snapshot();
        p = run({"-D", "9"});
        EXPECT_EQ(p.exit_code, 255);
        EXPECT_NE(p.err.find("; nothing done\n"), std::string::npos) << p.err;
        EXPECT_TRUE(r.changed(before).empty()) << "a run without the lock wrote flash or the environment";
        EXPECT_EQ(r.root.read("/tmp/elsewhere"), "keep");
        EXPECT_FALSE(r.root.exists("/tmp/missing"));
        EXPECT_EQ(log(), "(none)");
    }
}

TEST_F(Cli, ResultCodesInTheLog) {
    // The default records are of platform 71, the built image's of 7.
    build_image();
    ProcessResult p = run({"-a"});
    EXPECT_EQ(p.exit_code, 242);
    EXPECT_EQ(log(), "-14\nfirmware mismatch!\n");
    EXPECT_NE(p.out.find("platform dismatch !"), std::string::npos);

    // The OEM analysis skips the check, extracts the tool copy and installs.
    p = run({"-e", "-u", "/dev/shm/updateFM.bin"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(log(), "0\nupdate success!\n");
    struct stat st {};
    ASSERT_EQ(::stat(r.root.path("/dev/shm/update").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    platform_7();
    std::vector<GenPart> parts(7);
    parts[0] = {"bld", noise(100, 1), 0x0701021B};
    parts[1] = {"ker", noise(100, 2), 0x47090013};
    parts[2] = {"fs", noise(100, 3), 0x47090013};
    parts[3] = {"cmd", "#!/bin/sh\n", 0x00010001};
    parts[3].crc = 1;
    r.root.write("/dev/shm/updateFM.bin", gen_image(parts));
    p = run({"--analysis"});
    EXPECT_EQ(p.exit_code, 255);
    EXPECT_EQ(log(), "-1\nAnalysis /dev/shm/updateFM.bin faild!\n");

    parts[3] = {};
    parts[1] = {};
    r.root.write("/dev/shm/updateFM.bin", gen_image(parts));
    p = run({"-u"});
    EXPECT_EQ(p.exit_code, 248);
    EXPECT_EQ(log(), "-8\nupdate kernel partition faild!\n");
}

// A run of `update` whose standard error is a pipe filled to the brim that
// nobody reads: its first message there stops it. The result log's message
// is echoed there once the run's own file beside the log is made and before
// it is renamed, so a run with nothing else on standard error waits inside
// its log write until finish() reads the pipe. The destructor ends a run
// that was not finished.
class StalledRun {
public:
    StalledRun(const std::string &root, const std::vector<std::string> &args) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            return;
        read_end_ = err[0];
        ::fcntl(err[1], F_SETFL, O_NONBLOCK);
        const std::string page(4096, 'f');
        for (size_t chunk : {page.size(), size_t(1)})
            for (ssize_t w; (w = ::write(err[1], page.data(), chunk)) > 0;)
                filler_ += size_t(w);
        ::fcntl(err[1], F_SETFL, 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> argv_s{built_program("update/update")};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        SpawnEnv env({{"NVR_ROOT", root}, {"NVR_TIME_SCALE", "0.01"}});
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), env.envp()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(err[1]);
    }
    ~StalledRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        if (read_end_ >= 0)
            ::close(read_end_);
    }
    StalledRun(const StalledRun &) = delete;
    StalledRun &operator=(const StalledRun &) = delete;
    bool started() const { return pid_ > 0; }
    // Reads standard error to its end and collects the run; err holds what
    // the run wrote after the filler.
    ProcessResult finish() {
        ProcessResult res;
        std::string err;
        char buf[8192];
        for (ssize_t n; (n = ::read(read_end_, buf, sizeof buf)) != 0;)
            if (n > 0)
                err.append(buf, size_t(n));
            else if (errno != EINTR)
                break;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        res.err = err.size() > filler_ ? err.substr(filler_) : "";
        res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        res.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        expect_no_sanitizer_report("update", res.err);
        return res;
    }

private:
    pid_t pid_ = 0;
    int read_end_ = -1;
    size_t filler_ = 0;
};

// Every run writes its result log through a file of its own and renames it
// whole: a run held inside its log write while another logs leaves no mix
// of the two, the log is always one run's whole log, the one of the run
// that renamed last, and each run ends as it ends alone.
TEST_F(Cli, EachRunWritesItsOwnLog) {
    platform_7();
    build_image();
    write_refused_image();
    const std::vector<std::string> install{"-u"}, refused{"-a", "/tmp/bad.bin"};
    const auto start = r.snapshot();
    const struct {
        const char *what;
        const std::vector<std::string> &held, &other;
    } cases[] = {
        {"the install held", install, refused},
        {"the refused analysis held", refused, install},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Alone, one after the other, in the order the two do their work
        // below: the exit status and the log of each.
        r.restore(start);
        ProcessResult p = run(c.held);
        const std::string held_log = log();
        ProcessResult q = run(c.other);
        const std::string other_log = log();
        ASSERT_EQ((&c.held == &install ? p : q).exit_code, 0) << "the install works alone";
        ASSERT_NE((&c.held == &install ? q : p).exit_code, 0) << "the analysis is refused alone";
        ASSERT_NE(held_log, other_log);

        r.restore(start);
        ::unlink(r.root.path(UPFW_LOG_PATH).c_str());
        env_deinit();
        StalledRun held(r.root.dir(), c.held);
        ASSERT_TRUE(held.started());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log_temps().empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(log_temps().size(), 1u) << "the held run is inside its log write";
        EXPECT_EQ(log(), "(none)");

        ProcessResult other = run(c.other);
        EXPECT_EQ(other.exit_code, q.exit_code) << other.err;
        EXPECT_EQ(log(), other_log) << "the other run's log, whole, beside the held one's file";
        EXPECT_EQ(log_temps().size(), 1u);

        ProcessResult h = held.finish();
        EXPECT_EQ(h.exit_code, p.exit_code) << h.err;
        EXPECT_EQ(h.err.find("write upfw.log"), std::string::npos) << h.err;
        EXPECT_EQ(log(), held_log) << "the run that renamed last";
        EXPECT_EQ(log_temps(), std::vector<std::string>{});
    }
}

// "/mnt/nand" of a root on a small tmpfs, in a mount namespace of this test
// process's own (as root), unmounted at the end: a flash that fills up.
class SmallFlash {
public:
    explicit SmallFlash(std::string dir) : dir_(std::move(dir)) {
        if (::unshare(CLONE_NEWNS) != 0)
            why_ = std::string("no mount namespace of its own (unshare: ") + std::strerror(errno) + ")";
        else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why_ = std::string("mounts not private: ") + std::strerror(errno);
    }
    ~SmallFlash() { unmount(); }
    const std::string &why() const { return why_; }
    // A fresh, empty file system of `options` (tmpfs's size= and nr_inodes=).
    bool mount(const char *options) {
        unmount();
        mounted_ = ::mount("nvrflash", dir_.c_str(), "tmpfs", 0, options) == 0;
        return mounted_;
    }
    // Takes every block left; true once a write met ENOSPC.
    bool fill_blocks() const {
        const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string page(4096, 'f');
        ssize_t w = 0;
        while (fd >= 0 && (w = ::write(fd, page.data(), page.size())) > 0) {
        }
        const bool full = fd >= 0 && w < 0 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
        return full;
    }
    // Takes every inode left; true once a creation met ENOSPC.
    bool fill_inodes() const {
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open((dir_ + "/i" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

private:
    void unmount() {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
    std::string dir_, why_;
    bool mounted_ = false;
};

// On a full flash, where a run cannot write a file of its own beside the
// log (no block, or no inode left), the log is rewritten in place (the
// truncation frees its block), synced, and names that run's result; a log
// that cannot be rewritten either (a link to an earlier log) is removed.
// Never the earlier install's "success".
TEST_F(Cli, AFullFlashLogsEachRunsOwnResultOrNone) {
    SmallFlash flash(r.root.path("/mnt/nand"));
    if (!flash.why().empty())
        GTEST_SKIP() << flash.why();
    std::string why;
    const std::string strace = strace_program(why);
    platform_7();
    build_image();
    write_refused_image();
    const auto start = r.snapshot();
    const char roomy[] = "size=256k,nr_inodes=64";
    const struct {
        const char *what;
        std::vector<std::string> args;
    } runs[] = {
        {"a refused image", {"-a", "/tmp/bad.bin"}},
        {"a failed install", {"-u", "/tmp/bad.bin"}},
    };
    // Each run alone with room: its exit status and its log.
    ASSERT_TRUE(flash.mount(roomy));
    std::vector<ProcessResult> alone;
    std::vector<std::string> alone_logs;
    for (const auto &k : runs) {
        r.restore(start);
        alone.push_back(run(k.args));
        alone_logs.push_back(log());
        ASSERT_NE(alone.back().exit_code, 0) << k.what;
        ASSERT_NE(alone_logs.back(), "0\nupdate success!\n") << k.what;
    }
    const struct {
        const char *what;
        bool (SmallFlash::*fill)() const;
    } fills[] = {{"no block left", &SmallFlash::fill_blocks}, {"no inode left", &SmallFlash::fill_inodes}};
    for (const auto &f : fills) {
        for (size_t i = 0; i < std::size(runs); ++i) {
            SCOPED_TRACE(std::string(f.what) + ", " + runs[i].what);
            ASSERT_TRUE(flash.mount(roomy));
            r.restore(start);
            ProcessResult p = run({"-u"});
            ASSERT_EQ(p.exit_code, 0) << p.err;
            ASSERT_EQ(log(), "0\nupdate success!\n");
            ASSERT_TRUE((flash.*f.fill)()) << "the flash is full";
            const std::string trace = r.root.path("/tmp/update.trace");
            env_deinit();
            p = strace.empty() ? run(runs[i].args)
                               : run_process(strace,
                                             strace_args(trace, "ftruncate,fsync", built_program("update/update"),
                                                         runs[i].args),
                                             {{"NVR_ROOT", r.root.dir()}, {"NVR_TIME_SCALE", "0.01"}}, "");
            EXPECT_EQ(p.exit_code, alone[i].exit_code) << p.err;
            EXPECT_EQ(log(), alone_logs[i]) << "the run's own result, rewritten in place";
            EXPECT_EQ(log_temps(), std::vector<std::string>{});
            if (!strace.empty()) {
                // The rewritten log reaches the flash before the run ends.
                const auto lines = trace_lines(trace);
                const size_t cut = find_call(lines, {"ftruncate(", "/mnt/nand/upfw.log>, 0) = 0"});
                ASSERT_NE(cut, std::string::npos) << "no rewrite in place";
                EXPECT_NE(find_call(lines, {"fsync(", "/mnt/nand/upfw.log>) = 0"}, cut), std::string::npos)
                    << "the rewritten log is not synced";
            }
        }
    }
    if (strace.empty())
        std::cout << "[   NOTE   ] the rewritten log's sync is not checked: " << why << "\n";

    // A log that is a link to an earlier log cannot be rewritten in place:
    // it goes, and the file it named stays.
    ASSERT_TRUE(flash.mount(roomy));
    r.restore(start);
    r.root.write("/mnt/nand/earlier.log", "0\nupdate success!\n");
    ASSERT_EQ(::symlink("earlier.log", r.root.path(UPFW_LOG_PATH).c_str()), 0);
    ASSERT_TRUE(flash.fill_blocks());
    ProcessResult p = run(runs[0].args);
    EXPECT_EQ(p.exit_code, alone[0].exit_code) << p.err;
    struct stat st {};
    EXPECT_NE(::lstat(r.root.path(UPFW_LOG_PATH).c_str(), &st), 0) << "the log stays: " << log() << p.err;
    EXPECT_EQ(r.root.read("/mnt/nand/earlier.log"), "0\nupdate success!\n");
    EXPECT_EQ(log_temps(), std::vector<std::string>{});
}

// A log that is a second name of another file of the flash (a hard link,
// a regular file all the same) is not rewritten in place on a full flash:
// the other file keeps its content, the name goes as a full flash leaves
// it, and the run says so.
TEST_F(Cli, AHardLinkedLogOnAFullFlashIsNotWrittenThrough) {
    SmallFlash flash(r.root.path("/mnt/nand"));
    if (!flash.why().empty())
        GTEST_SKIP() << flash.why();
    platform_7();
    build_image();
    write_refused_image();
    ASSERT_TRUE(flash.mount("size=256k,nr_inodes=64"));
    const std::string other = "/mnt/nand/other.db", kept = "SQLite format 3 of another program";
    r.root.write(other, kept);
    ASSERT_EQ(::link(r.root.path(other).c_str(), r.root.path(UPFW_LOG_PATH).c_str()), 0);
    ASSERT_TRUE(flash.fill_blocks());
    env_deinit();
    const ProcessResult p = run({"-a", "/tmp/bad.bin"});
    EXPECT_NE(p.exit_code, 0) << p.err;
    EXPECT_EQ(r.root.read(other), kept) << "written through the log's name";
    struct stat st {};
    EXPECT_NE(::lstat(r.root.path(UPFW_LOG_PATH).c_str(), &st), 0) << "the log's name stays";
    EXPECT_NE(p.err.find("upfw.log: not a file of its own"), std::string::npos) << p.err;
    EXPECT_EQ(log_temps(), std::vector<std::string>{});
}

// The log a run writes reaches the flash before it takes the log's name:
// its own file is synced, then renamed (a power cut between the two leaves
// the earlier log whole, never an empty one).
TEST_F(Cli, TheLogIsSyncedBeforeItIsRenamed) {
    std::string why;
    const std::string strace = strace_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    build_image();
    const std::string trace = r.root.path("/tmp/update.trace");
    env_deinit();
    ProcessResult p = run_process(strace, strace_args(trace, "fsync,fdatasync,rename,renameat,renameat2",
                                                      built_program("update/update"), {"-a"}),
                                  {{"NVR_ROOT", r.root.dir()}, {"NVR_TIME_SCALE", "0.01"}}, "");
    EXPECT_EQ(p.exit_code, 242) << p.err;
    EXPECT_EQ(log(), "-14\nfirmware mismatch!\n");
    const auto lines = trace_lines(trace);
    std::string all;
    for (const auto &l : lines)
        all += l + "\n";
    const size_t sync = find_call(lines, {"fsync(", "/mnt/nand/upfw.log.tmp.", ">) = 0"});
    ASSERT_NE(sync, std::string::npos) << all;
    EXPECT_NE(find_call(lines, {"rename", "/mnt/nand/upfw.log.tmp.", "/mnt/nand/upfw.log\") = 0"}, sync),
              std::string::npos)
        << "no rename after the sync:\n" << all;
}

TEST(ResultLog, TextsAndReplacement) {
    const std::pair<int, const char *> texts[] = {
        {0, "update success!"},           {-1, "update faild!"},
        {-2, "verify update firmware faild!"}, {-4, "update ptb partition faild!"},
        {-5, "update bld partition faild!"},   {-8, "update kernel partition faild!"},
        {-9, "update filesys partition faild!"}, {-12, "kernel 2 version mismatch!"},
        {-13, "unknow error!"},           {-14, "firmware mismatch!"},
        {3, "unknow error!"},
    };
    for (auto [code, text] : texts)
        EXPECT_STREQ(upfw_result_text(code), text) << code;

    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.write("/mnt/nand/upfw.log", "old log that is longer than the new one\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(UPFW_log(-9, "update filesys partition faild!\n"), 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "update filesys partition faild!\n");
    EXPECT_EQ(root.read("/mnt/nand/upfw.log"), "-9\nupdate filesys partition faild!\n");
    std::string longer(300, 'm');
    EXPECT_EQ(UPFW_log(0, longer.c_str()), 255) << "cut to 255 characters";

    ::chmod(root.path("/mnt/nand").c_str(), 0555);
    if (::access(root.path("/mnt/nand").c_str(), W_OK) != 0) { // not when run as root
        testing::internal::CaptureStderr();
        EXPECT_EQ(UPFW_log(-1, "update faild!\n"), 14);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(root.read("/mnt/nand/upfw.log"), "-1\nupdate faild!\n") << "rewritten in place";
    }
    ::chmod(root.path("/mnt/nand").c_str(), 0755);
}

// A log that no rename replaces (a folder of that name holding a file): the
// run's own file beside it goes too, and the folder stays as it was.
TEST(ResultLog, NoFileIsLeftBesideALogThatCannotBeReplaced) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    root.write("/mnt/nand/upfw.log/kept", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(UPFW_log(-1, "update faild!\n"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("write upfw.log"), std::string::npos) << "the rename failed: " << err;
    std::vector<std::string> beside;
    if (DIR *d = ::opendir(root.path("/mnt/nand").c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name).rfind("upfw.log.", 0) == 0)
                beside.push_back(e->d_name);
        ::closedir(d);
    }
    EXPECT_EQ(beside, std::vector<std::string>{});
    EXPECT_EQ(root.read("/mnt/nand/upfw.log/kept"), "x");
}
} // namespace

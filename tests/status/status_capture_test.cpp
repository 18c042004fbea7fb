// Packet capture end to end with fakes of tcpdump, webmonitor and killall in
// the root; the host's tar makes the archive.
#include "status_test.h"

#include "runner.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Not a live process: gone, or a zombie its new parent has not reaped yet.
bool running(pid_t pid) {
    // Reads /proc/<pid>/stat. If the file cannot be read, the process is counted as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state letter is two characters after the last ')', since the command name in parentheses
    // may itself contain ')'. A 'Z' there counts as not running.
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Each fake records its arguments one a line and its pid in
// /tmp/fake/<name>.args and .pid, then sleeps until killed; the fake
// killall ends only the fakes whose pid files it finds.
const char *const kRecorder = "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                              "d=\"$NVR_ROOT/tmp/fake\"; mkdir -p \"$d\"; n=$(basename \"$0\")\n"
                              "printf '%s\\n' \"$@\" > \"$d/$n.args\"\n";
// exec keeps the pid that was just written to the .pid file. Killing that pid therefore ends the
// sleep itself and not only a wrapping shell.
const char *const kSleep = "echo $$ > \"$d/$n.pid\"\nexec sleep 60\n";

// Builds a root in which the capture routes run against fake programs. Each fake leaves .args and
// .pid files that the tests read.
class Capture : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // Listing /dev/sda1 on /mnt/sda1 makes /mnt/sda1/cap a folder on a recorder disk. The
        // refusal cases rely on /tmp not being one.
        root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /mnt/sda1 ext4 rw 0 0\n");
        fs::create_directories(root.path("/mnt/sda1/cap"));
        fs::create_directories(root.path("/tmp/fake"));
        // tcpdump fills its ring of two files at once.
        root.fake_program("tcpdump", std::string(kRecorder) +
                                         "for a; do w=\"$a\"; [ \"$prev\" = -w ] && out=\"$a\"; prev=\"$a\"; done\n"
                                         "echo packets0 > \"${out}0\"; echo packets1 > \"${out}1\"\n" + kSleep);
        std::string monitor = std::string(kRecorder) + kSleep;
        root.write("/www/webmonitor", monitor);
        chmod(root.path("/www/webmonitor").c_str(), 0755);
        // The fake killall kills only fakes that have a .pid file, then removes that file. Each
        // run appends a line to killall.runs, so a test can tell whether it ran at all.
        root.fake_program("killall", std::string(kRecorder) +
                                         "for p; do f=\"$d/$p.pid\"; [ -f \"$f\" ] && kill $(cat \"$f\") && rm -f \"$f\"; done\n"
                                         "echo ran >> \"$d/killall.runs\"\nexit 0\n");
        // The host's tar is linked in, so the downloaded archive is a real one that tar -tf can
        // list.
        root.link_program("/usr/bin/tar", "tar");
    }
    void TearDown() override {
        // Sends SIGTERM to any fake still sleeping, so its 60-second sleep does not outlive the
        // test.
        for (const char *n : {"tcpdump", "webmonitor"}) {
            std::ifstream f(root.path(std::string("/tmp/fake/") + n + ".pid"));
            pid_t pid = 0;
            if (f >> pid && pid > 0)
                kill(pid, SIGTERM);
        }
        ModuleTest::TearDown();
    }
    // Polls up to 300 times at 10 ms intervals, about 3 seconds, until the path's presence equals
    // present. It returns false if that never happens.
    bool wait_for(const std::string &path, bool present = true) {
        for (int i = 0; i < 300; ++i) {
            if (root.exists(path) == present)
                return true;
            usleep(10000);
        }
        return false;
    }
    std::vector<std::string> lines(const std::string &path) {
        std::vector<std::string> out;
        std::ifstream f(root.path(path));
        for (std::string l; std::getline(f, l);)
            out.push_back(l);
        return out;
    }
    // Sorted, so that comparisons do not depend on the order in which entries are listed.
    std::vector<std::string> folder(const std::string &path) {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(root.path(path)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string start(const std::string &ip, const std::string &port) {
        // Removing the old args file means the lines read after this start come from this run's
        // tcpdump and not from an earlier one.
        unlink(root.path("/tmp/fake/tcpdump.args").c_str());
        auto r = post("/8005", "{\"nic\":\"lo\",\"ip\":\"" + ip + "\",\"port\":\"" + port +
                                   "\",\"mntPath\":\"/mnt/sda1/cap\"}");
        // The reply echoes mntPath as dirPath and names the capture in fileName, which is
        // returned. start waits for both the tcpdump and the webmonitor fakes to record their
        // pids.
        Json j = reply_json(r.out);
        EXPECT_EQ(text_at(j.get(), "dirPath"), "/mnt/sda1/cap");
        EXPECT_TRUE(wait_for("/tmp/fake/tcpdump.pid"));
        EXPECT_TRUE(wait_for("/tmp/fake/webmonitor.pid"));
        return text_at(j.get(), "fileName");
    }
};

TEST_F(Capture, StartRunsTcpdumpWithTheFilterAndReplacesARunningCapture) {
    root.write("/mnt/sda1/cap/qtpcap-20200101000000", "old");
    root.write("/mnt/sda1/cap/keep.txt", "mine");
    const std::string name = start("", "");
    ASSERT_EQ(name.size(), 21u);
    EXPECT_EQ(name.substr(0, 7), "qtpcap-");
    const std::string out = root.path("/mnt/sda1/cap/" + name);
    EXPECT_EQ(lines("/tmp/fake/tcpdump.args"),
              (std::vector<std::string>{"-i", "lo", "-s", "0", "-C", "25", "-W", "2", "-w", out, "host 127.0.0.1"}));
    EXPECT_EQ(lines("/tmp/fake/webmonitor.args"), (std::vector<std::string>{"tcpdump", "300"}));
    // Starting deletes the earlier qtpcap- file in the folder and leaves files with other names.
    EXPECT_FALSE(root.exists("/mnt/sda1/cap/qtpcap-20200101000000"));
    EXPECT_TRUE(root.exists("/mnt/sda1/cap/keep.txt"));

    // A second start ends the first capture and its monitor, waited for.
    std::ifstream first(root.path("/tmp/fake/tcpdump.pid"));
    pid_t first_pid = 0;
    first >> first_pid;
    sleep(1); // a new capture name
    const std::string second = start("192.168.1.20", "554");
    EXPECT_NE(second, name);
    // The ip and port are appended to the base filter with &&.
    EXPECT_EQ(lines("/tmp/fake/tcpdump.args").back(), "host 127.0.0.1 && host 192.168.1.20 && port 554");
    // killall is called only for webmonitor. The first tcpdump has still ended, as running()
    // confirms.
    EXPECT_EQ(lines("/tmp/fake/killall.args"), (std::vector<std::string>{"webmonitor"}));
    EXPECT_FALSE(running(first_pid));
    EXPECT_FALSE(root.exists("/mnt/sda1/cap/" + name + "0")); // the earlier capture's files are gone
}

TEST_F(Capture, RefusedStartsStartStopAndDeleteNothing) {
    root.write("/mnt/sda1/cap/qtpcap-20200101000000", "old");
    struct Case {
        const char *body;
    } cases[] = {
        {R"({"nic":"lo","port":"70000","mntPath":"/mnt/sda1/cap"})"},
        {R"({"nic":"lo","port":"0","mntPath":"/mnt/sda1/cap"})"},
        {R"({"nic":"lo","port":"55a","mntPath":"/mnt/sda1/cap"})"},
        {R"({"nic":"lo","ip":"not-an-address","mntPath":"/mnt/sda1/cap"})"},
        {R"({"nic":"lo","ip":"1.2.3.4 or port 22","mntPath":"/mnt/sda1/cap"})"},
        {R"({"nic":"lo","mntPath":"/mnt/sda1/missing"})"},
        {R"({"nic":"lo","mntPath":"mnt/sda1/cap"})"},
        {R"({"nic":"lo","mntPath":"/tmp"})"}, // not a folder of a recorder disk
        {R"({"nic":"nosuch0","mntPath":"/mnt/sda1/cap"})"},
        {R"({"mntPath":"/mnt/sda1/cap"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post("/8005", c.body).out, kJsonError);
    }
    EXPECT_EQ(post("/8005", "{\"nic\":").out, ""); // not JSON: no output
    // Gives any child a route might have spawned 100 ms to leave its args file before the checks.
    usleep(100000);
    EXPECT_FALSE(root.exists("/tmp/fake/tcpdump.args"));
    EXPECT_FALSE(root.exists("/tmp/fake/killall.runs"));
    EXPECT_TRUE(root.exists("/mnt/sda1/cap/qtpcap-20200101000000"));
}

TEST_F(Capture, StopEndsTcpdump) {
    start("", "");
    // Stopping calls killall with tcpdump, which removes tcpdump's pid file.
    EXPECT_EQ(post("/8006", "").out, kText + "OK");
    EXPECT_TRUE(wait_for("/tmp/fake/tcpdump.pid", false));
    EXPECT_EQ(lines("/tmp/fake/killall.args"), (std::vector<std::string>{"tcpdump"}));
}

TEST_F(Capture, DownloadStreamsTheCaptureAsTarAndDeletesOnlyItsFiles) {
    const std::string name = start("", "");
    root.write("/mnt/sda1/cap/other.pcap", "someone else's");
    // This file has the capture's name plus ".pcap", and it is archived and deleted together with
    // the two ring files.
    root.write("/mnt/sda1/cap/" + name + ".pcap", "a capture without a suffix");
    auto r = post("/8007", "/mnt/sda1/cap/" + name);
    const std::string header =
        "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= packet.tar\r\n\r\n";
    ASSERT_EQ(r.out.compare(0, header.size(), header), 0) << r.out.substr(0, 100);
    const std::string archive = r.out.substr(header.size());
    // A tar archive is whole 512-byte blocks, so a size that is not a multiple of 512 means extra
    // bytes were written after it.
    EXPECT_EQ(archive.size() % 512, 0u); // nothing follows the archive's last byte
    root.write("/tmp/got.tar", archive);
    std::string listing;
    RunOptions o;
    o.stdout_data = &listing;
    {
        ScopedRootEnv env(root.dir());
        EXPECT_EQ(nvr_run_ok({"tar", "-tf", root.path("/tmp/got.tar")}, o), 0);
    }
    // The archive holds the ring files 0 and 1 and then the .pcap file, each with ".pcap" added.
    // Only other.pcap survives in the folder.
    EXPECT_EQ(listing, name + "0.pcap\n" + name + "1.pcap\n" + name + ".pcap\n");
    EXPECT_EQ(folder("/mnt/sda1/cap"), (std::vector<std::string>{"other.pcap"}));

    // Nothing left to archive: nothing at all is written.
    EXPECT_EQ(post("/8007", "/mnt/sda1/cap/" + name).out, "");
}

// A client that goes away mid-download (the output closed after 64 KiB of
// a 4 MiB archive) ends the copy, not the process: the capture's files and
// the archive are removed all the same.
TEST_F(Capture, DownloadWhoseReaderIsGoneStillDeletesItsFiles) {
    const std::string name = start("", "");
    root.write("/mnt/sda1/cap/other.pcap", "someone else's");
    root.write("/mnt/sda1/cap/" + name + ".pcap", std::string(4 << 20, 'c'));
    // read_out of 65536 closes the pipe after 64 KiB of the roughly 4 MiB archive.
    auto r = run({.method = "POST", .path = "/8007", .body = "/mnt/sda1/cap/" + name,
                  .content_type = "application/json", .cookie = cookie, .read_out = 65536});
    // signal 0 and exit code 0 show the process survived the closed pipe and finished the
    // deletions.
    EXPECT_EQ(r.signal, 0) << "ended by SIGPIPE";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_GE(r.out.size(), 65536u);
    EXPECT_EQ(folder("/mnt/sda1/cap"), (std::vector<std::string>{"other.pcap"}));
}

TEST_F(Capture, DownloadRefusesOtherNamesAndFolders) {
    // These files must survive the refused requests, so they show that no refused path deletes
    // anything.
    root.write("/mnt/sda1/cap/passwd", "x");
    root.write("/tmp/qtpcap-20240102030405", "x");
    root.write("/mnt/sda1/cap/qtpcap-2024010203040", "x");
    struct Case {
        const char *body;
    } cases[] = {
        {""},
        {"qtpcap-20240102030405"},
        {"/mnt/sda1/cap/passwd"},
        {"/mnt/sda1/cap/qtpcap-2024010203040"},
        {"/mnt/sda1/cap/qtpcap-2024010203040x"},
        {"/tmp/qtpcap-20240102030405"},
        {"/mnt/sda1/none/qtpcap-20240102030405"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post("/8007", c.body).out, kTextError);
    }
    EXPECT_TRUE(root.exists("/mnt/sda1/cap/passwd"));
    EXPECT_TRUE(root.exists("/tmp/qtpcap-20240102030405"));
    EXPECT_TRUE(root.exists("/mnt/sda1/cap/qtpcap-2024010203040"));
    // A refused download leaves no packet.tar behind in the folder.
    EXPECT_FALSE(root.exists("/mnt/sda1/cap/packet.tar"));
}
} // namespace

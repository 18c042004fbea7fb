// The programs a request starts, when the web server ends the request
// (SIGTERM, SIGHUP) while they run: the import's tool leaves the store and
// the sessions in one state, the export's tool and tar leave nothing and do
// not run on. Two imports at once: only the one whose settings are stored
// answers "OK".
#include "admin_fixture.h"
#include "cgi_file.h"
#include "eventually.h"
#include "rights.h"
#include "session.h"
#include "started_request.h"
#include "vodaved.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace request_programs {
namespace fs = std::filesystem;

// The program `pid` no longer exists (ended and reaped). One that runs on
// is killed here, so that a failed check leaves nothing running.
bool gone(pid_t pid) {
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    kill(pid, SIGKILL);
    return false;
}

// Shell lines of the fakes: each records its pid; "hold" keeps it waiting.
const char *const kRecordPid = "echo $$ > \"$NVR_ROOT/mnt/tool.pid.tmp\"\n"
                               "mv \"$NVR_ROOT/mnt/tool.pid.tmp\" \"$NVR_ROOT/mnt/tool.pid\"\n";
const char *const kWhileHeld = "while [ -e \"$NVR_ROOT/mnt/hold\" ]; do sleep 0.01; done\n";

class RequestPrograms : public StartedAdminTest {
protected:
    // The tool replaced by a script; the real one stays as "kxprofile.real".
    void fake_tool(const std::string &script) {
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile.real");
        fs::remove(root.path("/bin/kxprofile"));
        root.fake_program("kxprofile", "#!/bin/sh\n" + std::string(kRecordPid) + script);
    }
    CgiRequest json(const std::string &path, const std::string &body = "{}") {
        return {.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = admin};
    }
    // The store exported with deviceid = value.
    std::string export_with(int value) {
        set_deviceid(value);
        const ProcessResult r = run(json("/1007"));
        EXPECT_EQ(r.out.rfind(kText + "OK", 0), 0u) << r.out;
        const std::string note = root.read("/tmp/.export_down_file");
        const std::string file = root.read(note);
        fs::remove(root.path(note));
        fs::remove(root.path("/tmp/.export_down_file"));
        return file;
    }
    void set_deviceid(int v) {
        ScopedRootEnv env(root.dir());
        const std::string text = std::to_string(v);
        if (set_param_value(VODAVED_DB, "deviceid", text.c_str()) != 0) {
            EXPECT_EQ(add_param_value(VODAVED_DB, "deviceid", text.c_str()), 0);
        }
        vdb_close_all();
    }
    int deviceid() {
        ScopedRootEnv env(root.dir());
        const int v = get_param_int(VODAVED_DB, "deviceid", -1);
        vdb_close_all();
        return v;
    }
    pid_t tool_pid() {
        pid_t pid = 0;
        std::ifstream f(root.path("/mnt/tool.pid"));
        return f >> pid ? pid : 0;
    }
    // Ends the request with `sig`: it must end by that signal.
    void end(Started &r, int sig = SIGTERM) {
        ASSERT_EQ(kill(r.pid(), sig), 0);
        r.reply();
        EXPECT_TRUE(r.status != -1 && WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << r.status;
    }
    // A capture download ("/8007") of two files started, its tar a stand-in
    // that records its pid, runs `prelude`, writes part of the archive and
    // waits (the archive is there once `prelude` ran). bash keeps the signal
    // mask it was started with (dash clears it).
    std::unique_ptr<Started> start_capture_download(const std::string &prelude) {
        root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /mnt/sda1 ext4 rw 0 0\n");
        fs::create_directories(root.path("/mnt/sda1/cap"));
        const std::string capture = "/mnt/sda1/cap/qtpcap-20240102030405";
        root.write(capture + "0", "packets0");
        root.write(capture + "1", "packets1");
        root.fake_program("tar", "#!/bin/bash\n" + std::string(kRecordPid) + prelude +
                                     "for a; do [ \"$prev\" = -cf ] && out=\"$a\"; prev=\"$a\"; done\n"
                                     "echo partial > \"$out\"\nexec sleep 60\n");
        return start(json("/8007", capture));
    }
    // Names in "/tmp" but the upload road's own.
    std::vector<std::string> tmp_files() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(root.path("/tmp")))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// Ended before the tool starts (the session store held), while the tool
// waits for the settings store, and after its commit while it has not yet
// exited: nothing imported and every session live, or the import made and
// every other session ended; a tool stopped by the end may have imported
// (its commit written, not yet seen), so its sessions end though nothing
// was imported. The tool never runs on.
TEST_F(RequestPrograms, AnImportEndedAtAnyPointLeavesOneState) {
    const std::string file = export_with(17);
    const std::string store = root.path(VODAVED_DB);
    enum Hold { kSessions, kSettings, kNone };
    const struct Case {
        const char *what;
        std::string script;
        Hold hold;
        bool imported;
        bool ended; // the other sessions
        int sig = SIGTERM;
    } cases[] = {
        {"before the tool", "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n", kSessions, false, false},
        {"while the tool waits for the store", "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n", kSettings, false,
         true},
        {"while the tool waits for the store, SIGHUP", "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n", kSettings,
         false, true, SIGHUP},
        {"after the tool's commit", "\"$NVR_ROOT/bin/kxprofile.real\" \"$@\" && touch \"$NVR_ROOT/mnt/committed\"\n"
                                    "exec sleep 60\n",
         kNone, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_tool(c.script);
        fs::remove(root.path("/mnt/tool.pid"));
        set_deviceid(99);
        const std::string op = login_cookie("op", 1, 1u << RIGHT_SETTINGS);
        login_cookie("viewer", 1, 1u << RIGHT_LIVE_VIEW);
        std::unique_ptr<SessionStoreHeld> sessions;
        std::unique_ptr<StoreWriteHeld> settings;
        if (c.hold == kSessions)
            sessions = std::make_unique<SessionStoreHeld>(root);
        if (c.hold == kSettings)
            settings = std::make_unique<StoreWriteHeld>(store);
        auto r = start(import_request(file));
        switch (c.hold) {
        case kSessions: // the import waits to end the sessions
            ASSERT_TRUE(eventually([&] { return r->sleeping(); }, kStartedReachMs));
            break;
        case kSettings:
            ASSERT_TRUE(eventually([&] { return tool_pid() > 0; }, kStartedReachMs));
            break;
        case kNone:
            ASSERT_TRUE(eventually([&] { return root.exists("/mnt/committed"); }, kStartedReachMs));
            break;
        }
        ASSERT_EQ(kill(r->pid(), c.sig), 0);
        sessions.reset();
        r->reply();
        EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == c.sig) << r->status;
        settings.reset();
        if (c.hold == kSessions)
            EXPECT_EQ(tool_pid(), 0) << "the tool ran";
        else
            EXPECT_TRUE(gone(tool_pid())) << "the tool runs on";
        EXPECT_EQ(deviceid(), c.imported ? 17 : 99);
        EXPECT_EQ(sessions_of("op"), c.ended ? 0 : 1);
        EXPECT_EQ(sessions_of("viewer"), c.ended ? 0 : 1);
        EXPECT_EQ(sessions_of("admin"), 1);
        EXPECT_EQ(run({.path = "/6070", .cookie = op}).out.rfind("Status: 401", 0) == 0, c.ended);
        fs::remove(root.path("/mnt/committed"));
        seed(0, "admin", kSecretMd5, 0);
        ScopedRootEnv env(root.dir());
        for (const char *name : {"op", "viewer"})
            ASSERT_EQ(session_end_user(name), 0);
    }
}

// Ended or zombie: a process that no longer runs (whoever reaps it).
bool not_running(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return true;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && (line[paren + 2] == 'Z' || line[paren + 2] == 'X');
}

// A SIGKILL cannot be caught: the import's tool dies with the request all
// the same (the kernel's signal, which cannot be caught either: this tool
// ignores the other end signals), and the private copy the request left
// goes when the next import makes its own; a copy of a running process
// stays.
TEST_F(RequestPrograms, AKilledImportLeavesNoToolAndItsCopyGoesWithTheNext) {
    const std::string file = export_with(17);
    set_deviceid(99);
    fake_tool("trap '' TERM HUP INT\n" + std::string(kWhileHeld) + "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n");
    root.write("/mnt/hold", "");
    const std::string live_copy = std::string(CGI_RUN_DIR) + "/config_import." + std::to_string(getpid());
    root.write(live_copy, "of a running process");
    auto r = start(import_request(file));
    const pid_t request = r->pid();
    ASSERT_TRUE(eventually([&] { return tool_pid() > 0; }, kStartedReachMs));
    const pid_t tool = tool_pid();
    ASSERT_EQ(kill(request, SIGKILL), 0);
    r->reply();
    const bool ended = eventually([&] { return not_running(tool); }, kStartedReachMs);
    EXPECT_TRUE(ended) << "the tool runs on";
    if (!ended)
        kill(tool, SIGKILL);
    fs::remove(root.path("/mnt/hold"));
    const std::string left = std::string(CGI_RUN_DIR) + "/config_import." + std::to_string(request);
    ASSERT_TRUE(root.exists(left)) << "a SIGKILL leaves the copy";
    EXPECT_EQ(deviceid(), 99);
    EXPECT_EQ(run(import_request(file)).out, kText + "OK");
    EXPECT_EQ(deviceid(), 17);
    EXPECT_FALSE(root.exists(left));
    EXPECT_TRUE(root.exists(live_copy));
}

// The tool dies of a signal while its request goes on (a crash, a kill by
// another hand), after its commit or before it: never "OK", though the
// import may have been made, so the other sessions end all the same.
TEST_F(RequestPrograms, AnImportWhoseToolDiesOfASignalIsNoSuccess) {
    const std::string file = export_with(17);
    const struct Case {
        const char *what;
        std::string script;
        int deviceid;
    } cases[] = {
        {"after its commit", "\"$NVR_ROOT/bin/kxprofile.real\" \"$@\" && kill -KILL $$\n", 17},
        {"before it", "kill -KILL $$\n", 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_tool(c.script);
        set_deviceid(99);
        login_cookie("op", 1, 1u << RIGHT_SETTINGS);
        EXPECT_EQ(run(import_request(file)).out, kText + "CGI ERROR");
        EXPECT_EQ(deviceid(), c.deviceid);
        EXPECT_EQ(sessions_of("op"), 0);
        EXPECT_EQ(sessions_of("admin"), 1);
        seed(0, "admin", kSecretMd5, 0);
    }
}

// Two imports of files of the same name at once: the second answers its
// error at once and changes nothing; the first's "OK" names what is stored.
TEST_F(RequestPrograms, OneImportAtATime) {
    const std::string first = export_with(17), second = export_with(42);
    set_deviceid(99);
    fake_tool(std::string(kWhileHeld) + "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n");
    root.write("/mnt/hold", "");
    auto running = start(import_request(first));
    ASSERT_TRUE(eventually([&] { return tool_pid() > 0; }, kStartedReachMs));
    // The second waits for nothing (a wait for the session store would
    // outlast the first import: its time-out at full length).
    CgiRequest req = import_request(second);
    req.env["NVR_TIME_SCALE"] = "1";
    auto refused = start(req);
    ASSERT_TRUE(eventually([&] { return refused->sleeping() || !refused->running(); }, kStartedReachMs));
    fs::remove(root.path("/mnt/hold"));
    EXPECT_EQ(running->reply(), kText + "OK");
    EXPECT_EQ(refused->reply(), kText + "CGI ERROR");
    EXPECT_EQ(deviceid(), 17);
    // Once it is done, the next one runs.
    EXPECT_EQ(run(import_request(second)).out, kText + "OK");
    EXPECT_EQ(deviceid(), 42);
    EXPECT_FALSE(root.exists("/tmp/config_1.db"));
}

// The export's tool is waited for, then what it made goes with the note
// naming it.
TEST_F(RequestPrograms, AnExportEndedWhileItsToolRunsLeavesNoExport) {
    fake_tool(std::string(kWhileHeld) + "exec \"$NVR_ROOT/bin/kxprofile.real\" \"$@\"\n");
    root.write("/mnt/hold", "");
    const std::vector<std::string> before = tmp_files();
    auto r = start(json("/1007"));
    ASSERT_TRUE(eventually([&] { return tool_pid() > 0; }, kStartedReachMs));
    ASSERT_EQ(kill(r->pid(), SIGTERM), 0);
    fs::remove(root.path("/mnt/hold"));
    r->reply();
    EXPECT_TRUE(r->status != -1 && WIFSIGNALED(r->status) && WTERMSIG(r->status) == SIGTERM) << r->status;
    EXPECT_TRUE(gone(tool_pid()));
    EXPECT_EQ(tmp_files(), before);
}

// tar is killed and waited for as the request ends: the archive and its
// members go, and tar does not run on.
TEST_F(RequestPrograms, ACaptureDownloadEndedWhileTarRunsLeavesNothing) {
    auto r = start_capture_download("");
    ASSERT_TRUE(eventually([&] { return tool_pid() > 0 && root.exists("/mnt/sda1/cap/packet.tar"); },
                           kStartedReachMs));
    const pid_t tar = tool_pid();
    end(*r);
    EXPECT_TRUE(gone(tar)) << "tar runs on";
    EXPECT_TRUE(fs::is_empty(root.path("/mnt/sda1/cap")));
}

// A program that ignores SIGTERM ends with the request all the same, and a
// program the request starts has none of the request's signals blocked
// (the request holds its end signals while it registers the program).
TEST_F(RequestPrograms, TarEndsWithTheRequestWhateverSignalsItTakes) {
    auto r = start_capture_download("while read -r k v; do [ \"$k\" = SigBlk: ] && echo \"$v\" >\"$NVR_ROOT/mnt/blocked\"; done </proc/$$/status\n"
                                    "trap '' TERM HUP INT\n");
    ASSERT_TRUE(eventually([&] { return tool_pid() > 0 && root.exists("/mnt/sda1/cap/packet.tar"); },
                           kStartedReachMs));
    const pid_t tar = tool_pid();
    // Signal n is bit n - 1 of the mask.
    const unsigned long long blocked = std::stoull(root.read("/mnt/blocked"), nullptr, 16);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
        EXPECT_EQ(blocked >> (sig - 1) & 1, 0u) << strsignal(sig) << " blocked in tar: " << std::hex << blocked;
    end(*r);
    EXPECT_TRUE(gone(tar)) << "tar runs on";
    EXPECT_TRUE(fs::is_empty(root.path("/mnt/sda1/cap")));
}
} // namespace request_programs

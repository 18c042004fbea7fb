// A webcgi request a test starts and leaves running, and a store held by
// the test meanwhile.
#pragma once
#include "admin_fixture.h"
#include "process.h"
#include "spawn_tied.h"
#include "eventually.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The bound of a wait for what a program does at once: met in milliseconds.
constexpr int kStartedReachMs = 30000;

// A webcgi request started and left running; its output is collected
// until it ends.
class Started {
public:
    // `args` follow the program's name (a tracer's, before the traced program).
    Started(const std::string &program, const EnvMap &env, const std::string &body,
            const std::vector<std::string> &args = {}) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        SpawnEnv spawn_env(env);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int error = 0;
        pid_ = spawn_tied(program, argv.data(), spawn_env.envp(), {{in[0], 0}, {out[1], 1}}, true, &error);
        EXPECT_GT(pid_, 0) << "spawn: " << strerror(error);
        close(in[0]);
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        // Small bodies: the pipe takes them whole.
        EXPECT_EQ(write(in[1], body.data(), body.size()), ssize_t(body.size()));
        close(in[1]);
    }
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            reap_group(pid_);
        }
        if (out_ >= 0)
            close(out_);
    }
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;

    pid_t pid() const { return pid_; }
    // Sleeping in a system call that waits for time: a store's busy wait
    // (these requests wait for nothing else at the points they are held).
    bool sleeping() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/syscall");
        long nr = -1;
        if (!(f >> nr))
            return false;
        return nr == SYS_clock_nanosleep || nr == SYS_nanosleep;
    }
    // Not yet ended (it is not reaped by this).
    bool running() const {
        siginfo_t si {};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
    }
    // The reply once it ended ("" when it ran past `ms`, then killed); its
    // wait status is in `status` (-1 when it was killed so).
    std::string reply(int ms = kStartedReachMs) {
        status = -1;
        const bool ended = eventually([&] {
            drain();
            return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_;
        }, ms);
        EXPECT_TRUE(ended) << "still running";
        if (!ended) {
            kill(pid_, SIGKILL);
            reap_group(pid_);
            status = -1;
        }
        pid_ = -1;
        drain();
        return out;
    }
    std::string out;
    int status = -1;

private:
    void drain() {
        char buf[4096];
        for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

// The test's own write transaction of a store file, for as long as the
// object lives (a writer of the store waits for it meanwhile).
class StoreWriteHeld {
public:
    explicit StoreWriteHeld(const std::string &file) {
        ok_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreWriteHeld() { release(); }
    void release() {
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    }
    bool ok() const { return ok_; }

private:
    sqlite3 *db_ = nullptr;
    bool ok_ = false;
};


// Another connection holds the store file's write lock now.
inline bool write_locked(const std::string &file) {
    sqlite3 *db = nullptr;
    bool locked = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked = (rc & 0xff) == SQLITE_BUSY;
        if (rc == SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return locked;
}

// An import's body: the store file as the one part of a form upload.
inline std::string config_part(const std::string &file_name, const std::string &data) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

// An administrator logged in beside the real kxprofile, whose requests a
// test starts and leaves running.
class StartedAdminTest : public AdminTest {
protected:
    std::string admin;
    void SetUp() override {
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
    std::unique_ptr<Started> start(const CgiRequest &req) {
        return std::make_unique<Started>(program, request_env(req), req.body);
    }
    CgiRequest import_request(const std::string &file) {
        return {.method = "POST", .path = "/1008", .body = config_part("config_1.db", file),
                .content_type = "multipart/form-data; boundary=XyZ", .cookie = admin};
    }
};

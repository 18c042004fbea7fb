/*
 * Drives a coresvc child process for tests and inspects what it leaves in the test root. start
 * spawns it with its output going to coresvc.err and polls its socket until a connection succeeds;
 * stop sends SIGTERM, reaps it and checks that log. The inspections first call sync, a request
 * whose answer shows that earlier requests were handled, and then read the journal text file or
 * the oplog SQLite database directly; add_oplog writes rows into that database the same way. Reply
 * scripts are plain files under the root that the fixture writes or unlinks.
 */
#include "coresvc_fixture.h"

#include "kx_wire.h"
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
int connect_to(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly its size is refused
    // without creating a socket.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// "-" stands for an empty payload; otherwise each two hex digits give one byte, and an odd last
// digit is dropped.
std::string unhex(const std::string &hex) {
    std::string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string column_bytes(sqlite3_stmt *st, int col) {
    const void *p = sqlite3_column_blob(st, col);
    // SQLite returns a null pointer for a NULL column or an empty blob, and both become an empty
    // string.
    return p ? std::string(static_cast<const char *>(p), size_t(sqlite3_column_bytes(st, col))) : std::string();
}
} // namespace

std::string le32_hex(uint32_t v) {
    char buf[9];
    // Lowest byte first: 7 gives "07000000", 0x01020304 gives "04030201".
    snprintf(buf, sizeof buf, "%02x%02x%02x%02x", v & 255, v >> 8 & 255, v >> 16 & 255, v >> 24 & 255);
    return buf;
}

int64_t le_at(const std::string &bytes, size_t offset, size_t width) {
    // A field that does not fit inside `bytes` reads as 0 rather than past the end.
    if (offset + width > bytes.size())
        return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t(uint8_t(bytes[offset + i])) << (8 * i);
    // Sign extension for widths under 8: bytes ff 80 at width 2 give 0x80ff, whose top bit is set,
    // so the result is -32513.
    if (width < 8 && (v >> (8 * width - 1) & 1))
        v |= ~uint64_t(0) << (8 * width);
    return int64_t(v);
}

Coresvc::Coresvc(const TempRoot &root, bool start_now) : root_(root) {
    if (start_now)
        start();
}

Coresvc::~Coresvc() { stop(); }

bool Coresvc::start() {
    // Already running: nothing is spawned and the call succeeds.
    if (pid_ > 0)
        return true;
    std::string program = built_program("platform/coresvc/coresvc");
    std::string err = root_.dir() + "/coresvc.err";
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    SpawnEnv spawn_env({{"NVR_ROOT", root_.dir()}, {"PATH", "/usr/bin:/bin"}});
    // It dies with the test program, and never holds the test's output: a
    // runner reading that to its end would wait for it.
    if (!on_main_thread())
        ADD_FAILURE() << "coresvc started from a thread other than the main one ends with that thread";
    // stdin is /dev/null and stdout and stderr append to coresvc.err, which errors() reads; this
    // process closes both descriptors afterwards in either case.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // rc holds errno from a failed open, or what spawn_tied reports through its last argument.
    int rc = null < 0 || log < 0 ? errno : 0;
    if (rc == 0)
        pid_ = spawn_tied(program, argv, spawn_env.envp(), {{null, 0}, {log, 1}, {log, 2}}, false, &rc);
    for (int fd : {null, log})
        if (fd >= 0)
            close(fd);
    if (rc != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << program << ": " << strerror(rc);
        return false;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        siginfo_t info{};
        // WNOHANG keeps this from blocking and WNOWAIT leaves the exit status for reap_group; with
        // no exited child, info stays zeroed, which is why si_pid is compared with pid_.
        if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            reap_group(pid_);
            pid_ = -1;
            ADD_FAILURE() << "coresvc exited at start: " << errors();
            return false;
        }
        // A connection that succeeds is the readiness signal; it is closed at once.
        int fd = connect_to(root_.path(CORESVC_SOCKET));
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "coresvc did not come up: " << errors();
    // On timeout the child is stopped, so pid_ is -1 and a later start spawns afresh.
    stop();
    return false;
}

int Coresvc::stop() {
    if (pid_ <= 0)
        return -1;
    // The exit status comes from reap_group, and the stderr log goes to expect_no_sanitizer_report
    // before the status is returned.
    kill(pid_, SIGTERM);
    const int status = reap_group(pid_);
    pid_ = -1;
    expect_no_sanitizer_report("coresvc", errors());
    // Only a normal exit yields its code; death by a signal gives -1, the same as not running.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Coresvc::errors() const {
    std::ifstream in(root_.dir() + "/coresvc.err");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Coresvc::sync() {
    if (pid_ <= 0)
        return true; // nothing is running that could still be writing
    int fd = connect_to(root_.path(CORESVC_SOCKET));
    if (fd < 0)
        return false;
    unsigned char head[KX_WIRE_HEADER_SIZE];
    kx_header_encode({KX_WIRE_MAGIC, uint32_t(getpid()), 1, CORESVC_SYNC_CODE, 0, 0}, head);
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE.
    bool ok = send(fd, head, sizeof head, MSG_NOSIGNAL) == ssize_t(sizeof head);
    pollfd p{fd, POLLIN, 0};
    // Waits up to 10 seconds and needs a whole header back; the reply's contents are not checked,
    // only its length.
    ok = ok && poll(&p, 1, 10000) == 1 && recv(fd, head, sizeof head, MSG_WAITALL) == ssize_t(sizeof head);
    close(fd);
    return ok;
}

std::vector<JournalEntry> Coresvc::journal() {
    // A failed sync is recorded as a test failure, but the journal is still read.
    EXPECT_TRUE(sync()) << "coresvc did not answer the sync";
    std::vector<JournalEntry> out;
    std::ifstream in(root_.path(CORESVC_JOURNAL));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        JournalEntry e;
        std::string hex;
        // Each line is "code size hex"; lines without all three fields are skipped.
        if (ls >> e.code >> e.size >> hex) {
            e.data = unhex(hex);
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<JournalEntry> Coresvc::journal(int32_t code) {
    std::vector<JournalEntry> out;
    for (auto &e : journal())
        if (e.code == code)
            out.push_back(std::move(e));
    return out;
}

void Coresvc::clear_journal() {
    // Syncing first lets requests already sent reach the journal before the truncation instead of
    // after it; the sync result is not checked.
    sync();
    // Truncated in place: coresvc keeps the file open for appending.
    if (truncate(root_.path(CORESVC_JOURNAL).c_str(), 0) != 0)
        ADD_FAILURE() << "cannot clear the journal";
}

void Coresvc::script(int32_t code, const std::string &text) {
    // One file per request code, named by its decimal value under CORESVC_REPLIES.
    root_.write(CORESVC_REPLIES "/" + std::to_string(code), text);
}

// unlink errors are ignored, so removing a script that does not exist is harmless.
void Coresvc::remove_script(int32_t code) { unlink(root_.path(CORESVC_REPLIES "/" + std::to_string(code)).c_str()); }

std::vector<OplogRow> Coresvc::oplog() {
    sync();
    std::vector<OplogRow> rows;
    sqlite3 *db = nullptr;
    // A database that cannot be opened read-only, or a failed prepare, gives an empty list.
    if (sqlite3_open_v2(root_.path(CORESVC_OPLOG_DB).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    // Waits up to 2 seconds while coresvc holds a lock rather than failing at once.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT code, main_type, sub_type, pts, parameter, remote, chan_no, ip, user, detail, "
                           "chn_mask, record FROM oplog ORDER BY id",
                           -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            OplogRow r;
            r.code = sqlite3_column_int(st, 0);
            r.main_type = sqlite3_column_int(st, 1);
            r.sub_type = sqlite3_column_int64(st, 2);
            r.pts = sqlite3_column_int(st, 3);
            r.parameter = sqlite3_column_int(st, 4);
            r.remote = sqlite3_column_int(st, 5);
            r.chan_no = sqlite3_column_int(st, 6);
            r.ip = column_bytes(st, 7);
            r.user = column_bytes(st, 8);
            r.detail = column_bytes(st, 9);
            r.chn_mask = uint64_t(sqlite3_column_int64(st, 10));
            r.record = column_bytes(st, 11);
            rows.push_back(std::move(r));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

bool Coresvc::add_oplog(const std::vector<log_info> &entries) {
    sync();
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(root_.path(CORESVC_OPLOG_DB).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *st = nullptr;
    // All entries go into one transaction; ok turns false at the first failing step, and the loop
    // stops there.
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO oplog (code, main_type, sub_type, pts, parameter, remote, chan_no, ip, user, "
                            "detail, chn_mask, record) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,0,?11)",
                            -1, &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        const log_info &e = entries[i];
        // The detail length is clamped: a negative size stores nothing, and a size above
        // LOG_DETAIL_SIZE stores LOG_DETAIL_SIZE bytes.
        const int detail = e.size < 0 ? 0 : e.size > LOG_DETAIL_SIZE ? LOG_DETAIL_SIZE : e.size;
        // Every row gets REQUEST_WRITE_LOG as its code, and the SQL stores chn_mask as 0.
        sqlite3_bind_int(st, 1, REQUEST_WRITE_LOG);
        sqlite3_bind_int(st, 2, e.mainType);
        sqlite3_bind_int64(st, 3, e.subType);
        sqlite3_bind_int(st, 4, e.pts);
        sqlite3_bind_int(st, 5, e.parameter);
        sqlite3_bind_int(st, 6, e.remote);
        sqlite3_bind_int(st, 7, e.chanNo);
        // strnlen bounds ip and user by their arrays, so a field without a terminator does not
        // read past it.
        sqlite3_bind_text(st, 8, e.ip, int(strnlen(e.ip, sizeof e.ip)), SQLITE_STATIC);
        sqlite3_bind_text(st, 9, e.user, int(strnlen(e.user, sizeof e.user)), SQLITE_STATIC);
        sqlite3_bind_blob(st, 10, e.detail, detail, SQLITE_STATIC);
        // The record column holds the raw bytes of the whole log_info struct, with its pts as
        // given rather than a fresh time.
        sqlite3_bind_blob(st, 11, &e, int(sizeof e), SQLITE_STATIC);
        // The reset is needed before the next entry's values are bound.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    sqlite3_finalize(st);
    // After a failure no COMMIT is run, and closing the connection rolls back the open
    // transaction, so none of this call's rows are kept.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

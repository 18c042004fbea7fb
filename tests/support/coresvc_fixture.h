// Runs coresvc, the core-service stand-in, in a test's root: start, stop,
// the journal of requests it received, reply scripts, the operation log it
// kept. The formats are described in platform/coresvc/coresvc.h.
#pragma once
#include "coresvc.h"
#include "log_record.h"
#include "temp_root.h"
#include "webcgi_fixture.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct JournalEntry {
    int32_t code = 0;
    uint32_t size = 0;
    std::string data; // the payload bytes
};

struct OplogRow {
    int32_t code = 0, main_type = 0, pts = 0, parameter = 0, remote = 0, chan_no = 0;
    int64_t sub_type = 0;
    uint64_t chn_mask = 0;
    std::string ip, user, detail, record;
};

class Coresvc {
public:
    // Starts at once unless `start_now` is false.
    explicit Coresvc(const TempRoot &root, bool start_now = true);
    ~Coresvc();
    Coresvc(const Coresvc &) = delete;
    Coresvc &operator=(const Coresvc &) = delete;

    // Spawns coresvc and waits until its socket accepts connections; false
    // (with a test failure) when it exits or does not come up.
    bool start();
    // SIGTERM and wait; the exit status, or -1 when it was not running.
    int stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // What coresvc wrote to standard error.
    std::string errors() const;

    // Every request received so far; waits until coresvc has handled all
    // that were sent before the call (a sync request).
    std::vector<JournalEntry> journal();
    std::vector<JournalEntry> journal(int32_t code);
    void clear_journal();

    // The reply script of request `code`, e.g. "data=07000000" or
    // "delay=50 zero=4\ncode=9999 null".
    void script(int32_t code, const std::string &text);
    void remove_script(int32_t code);

    std::vector<OplogRow> oplog();
    // Adds entries to the operation log as coresvc stores those it receives,
    // each with the time it holds: a long log without a request per entry.
    // false when they could not all be written.
    bool add_oplog(const std::vector<log_info> &entries);

private:
    bool sync();
    const TempRoot &root_;
    pid_t pid_ = -1;
};

// An end-to-end fixture with a running coresvc in the root.
class WebcgiCoreTest : public WebcgiTest {
protected:
    Coresvc core{root};
};

// A little-endian 32-bit word as reply-script hex ("07000000" for 7).
std::string le32_hex(uint32_t v);
// Reads a little-endian integer of `width` bytes at `offset` of `bytes`.
int64_t le_at(const std::string &bytes, size_t offset, size_t width);

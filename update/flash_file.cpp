/*
 * Simulates an MTD device with a regular file of its full size and a side file of key=value lines
 * giving geometry, bad blocks and failure triggers. Each FileFlash handle checks geometry and bad
 * blocks on every call and counts its calls in a process-wide entry per file. A trigger numbered N
 * fires on the Nth such call: it fails the call, flips a read bit, or kills the process mid-erase
 * or mid-write. Writes follow flash programming rules and gather in the single process-wide
 * Pending block, which settle and flush write out before any other file access.
 */
#include "flash_file.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Call and byte counts for one host file, shared by every handle on it in this process; the
// 1-based triggers of the side file are compared with them right after each increment.
struct Counters {
    uint32_t erases = 0, writes = 0, reads = 0, closes = 0;
    uint64_t written = 0;
};

// Entries are never erased, and std::map references survive insertions, so the reference each
// handle keeps in c_ stays valid.
std::map<std::string, Counters> &counters() {
    static std::map<std::string, Counters> m;
    return m;
}

// Hexadecimal after "0x" or "0X", decimal otherwise, and the whole text must be a number: "0x10"
// gives 16, "12a" and "" fail, and "0x" alone is read as decimal and fails.
bool parse_u64(std::string_view s, uint64_t &out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size();
}

bool parse_u32(std::string_view s, uint32_t &out) {
    uint64_t v = 0;
    if (!parse_u64(s, v) || v > UINT32_MAX)
        return false;
    out = uint32_t(v);
    return true;
}

// SIGKILL ends the process without flushing or unwinding, as a power loss would; _exit with 128 +
// 9 runs only if raise returns.
[[noreturn]] void power_cut() {
    ::raise(SIGKILL);
    ::_exit(137);
}

class FileFlash;

// Writes within one erase block are gathered in memory and reach the file in
// one call: when the next write leaves the block, before any other call on
// the device through another handle or any erase, read outside the block,
// close, and before a simulated power cut. One block is held per process, so
// a cut anywhere leaves the file exactly as the writes made so far.
struct Pending {
    FileFlash *owner = nullptr;
    uint64_t block = 0; // device offset of the block held
    std::vector<unsigned char> data;
    // Half-open range of the bytes changed since the block was loaded; lo == hi means none, and
    // flush then writes nothing.
    size_t lo = 0, hi = 0; // the changed bytes within it
};
Pending &pending() {
    static Pending &p = *new Pending; // outlives every handle, static ones too
    return p;
}

// One growing buffer of 0xFF shared by all callers; a returned pointer stays valid only until a
// larger length is asked for.
const unsigned char *erased_bytes(size_t len) {
    static std::vector<unsigned char> ff;
    if (ff.size() < len)
        ff.assign(len, 0xFF);
    return ff.data();
}

class FileFlash final : public Flash {
public:
    // counters()[host_] creates the file's entry at zero on the first open, and later handles on
    // the same file share it.
    FileFlash(std::string host, int fd, FlashSimConfig cfg)
        : host_(std::move(host)), fd_(fd), cfg_(std::move(cfg)), c_(counters()[host_]) {}
    ~FileFlash() override { close(); }

    const std::string &path() const override { return host_; }

    int info(FlashInfo &out) override {
        out = cfg_.geo;
        return 0;
    }

    int erase(uint64_t off, uint64_t len) override {
        const FlashInfo &g = cfg_.geo;
        // Buffered writes, whether this handle's or another's, reach the file before the erase
        // overwrites it.
        if (settle() != 0 || flush() != 0)
            return -1;
        // With erasesize 0x10000, off 0x10000 and len 0x20000 pass, while off 0x8000 or len 0 fail
        // with EINVAL.
        if (off % g.erasesize || len % g.erasesize || len == 0 || off + len > g.size)
            return fail(EINVAL);
        if (any_bad(off, len))
            return fail(EIO);
        ++c_.erases;
        if (cfg_.fail_erase && c_.erases == cfg_.fail_erase)
            return fail(EIO);
        bool cut = cfg_.stop_erase && c_.erases == cfg_.stop_erase;
        // A cut erase leaves the first half of the range 0xFF and the rest as it was, then kills
        // the process.
        size_t n = size_t(cut ? len / 2 : len);
        if (::pwrite(fd_, erased_bytes(n), n, off_t(off)) != ssize_t(n))
            return -1;
        if (cut)
            power_cut();
        return 0;
    }

    ssize_t read(uint64_t off, void *buf, size_t len) override {
        if (settle() != 0)
            return -1;
        // An offset equal to the size is allowed and reads 0 bytes; longer requests are clipped at
        // the end of the device.
        if (off > cfg_.geo.size)
            return fail(EINVAL);
        len = size_t(std::min<uint64_t>(len, cfg_.geo.size - off));
        if (len && any_bad(off, len))
            return fail(EIO);
        ++c_.reads;
        if (cfg_.fail_read && c_.reads == cfg_.fail_read)
            return fail(EIO);
        Pending &p = pending();
        ssize_t r;
        // A range fully inside this handle's held block is served from memory. One that only
        // partly overlaps it flushes the block first, so pread sees the buffered bytes.
        if (p.owner == this && off >= p.block && off + len <= p.block + p.data.size()) {
            std::memcpy(buf, p.data.data() + (off - p.block), len);
            r = ssize_t(len);
        } else {
            if (p.owner == this && off < p.block + p.data.size() && off + len > p.block && flush() != 0)
                return -1;
            r = ::pread(fd_, buf, len, off_t(off));
        }
        // On read number flip_read, bit 0 of byte flip_read_at is inverted if that byte was
        // returned: flip_read 3 with flip_read_at 10 changes byte 10 of the third read when that
        // read gave at least 11 bytes.
        if (r > ssize_t(cfg_.flip_read_at) && cfg_.flip_read && c_.reads == cfg_.flip_read)
            static_cast<unsigned char *>(buf)[cfg_.flip_read_at] ^= 1;
        return r;
    }

    ssize_t write(uint64_t off, const void *buf, size_t len) override {
        const FlashInfo &g = cfg_.geo;
        if (settle() != 0)
            return -1;
        if (!writable_)
            return fail(EBADF);
        if (off + len > g.size)
            return fail(ENOSPC);
        if (g.type == FLASH_NAND && (off % g.writesize || len % g.writesize))
            return fail(EINVAL);
        if (len && any_bad(off, len))
            return fail(EIO);
        ++c_.writes;
        if (cfg_.fail_write && c_.writes == cfg_.fail_write)
            return fail(EIO);
        size_t n = len;
        bool cut = false;
        // Counts bytes across all writes to the file. With stop_after_bytes 1000, 900 already
        // written and len 256, n is 100: those bytes are programmed and flushed, then the process
        // is killed.
        if (cfg_.stop_after_bytes && c_.written + len >= cfg_.stop_after_bytes) {
            n = size_t(cfg_.stop_after_bytes - std::min(c_.written, cfg_.stop_after_bytes));
            cut = true;
        }
        // A write inside one erase block is buffered. One crossing a boundary (erasesize 0x1000,
        // off 0xF00, len 0x200) or of length 0 goes straight to the file.
        const uint64_t block = off / g.erasesize * g.erasesize;
        int rc = len && off + len <= block + g.erasesize ? write_in_block(block, off, buf, len, n)
                                                          : write_through(off, buf, len, n);
        if (rc != 0)
            return -1;
        c_.written += n;
        if (cut) {
            flush();
            power_cut();
        }
        return ssize_t(len);
    }

    int is_bad(uint64_t off) override {
        if (off >= cfg_.geo.size)
            return fail(EINVAL);
        if (cfg_.geo.type != FLASH_NAND)
            return 0;
        return std::count(cfg_.bad.begin(), cfg_.bad.end(), uint32_t(off / cfg_.geo.erasesize)) ? 1 : 0;
    }

    int mark_bad(uint64_t off) override {
        if (cfg_.geo.type != FLASH_NAND)
            return fail(EOPNOTSUPP);
        if (off >= cfg_.geo.size)
            return fail(EINVAL);
        // Other handles may have marked blocks too: merge with the file.
        FlashSimConfig now;
        // Reloading the side file keeps the marks other handles saved; handles already open keep
        // the list they loaded.
        if (flashsim_load(host_, now) != 0)
            return -1;
        uint32_t blk = uint32_t(off / cfg_.geo.erasesize);
        if (!std::count(now.bad.begin(), now.bad.end(), blk))
            now.bad.push_back(blk);
        if (flashsim_save(host_, now) != 0)
            return -1;
        cfg_.bad = now.bad;
        return 0;
    }

    int lock(uint64_t, uint64_t) override { return 0; }
    int unlock(uint64_t, uint64_t) override { return 0; }

    int close() override {
        if (fd_ < 0)
            return 0;
        ++c_.closes;
        // On close number fail_close the held block is dropped, so its buffered writes never reach
        // the file.
        if (cfg_.fail_close && c_.closes == cfg_.fail_close) {
            if (pending().owner == this)
                pending().owner = nullptr; // its last block is lost
            ::close(fd_);
            fd_ = -1;
            return fail(EIO);
        }
        int f = flush();
        int r = ::close(fd_);
        fd_ = -1;
        return r == 0 && f == 0 ? 0 : -1;
    }

    // Writes out the block this handle holds in memory.
    int flush() {
        Pending &p = pending();
        if (p.owner != this)
            return 0;
        // Ownership is given up before the write, so a failed pwrite drops the block as well.
        p.owner = nullptr;
        size_t n = p.hi - p.lo;
        if (n && ::pwrite(fd_, p.data.data() + p.lo, n, off_t(p.block + p.lo)) != ssize_t(n))
            return -1;
        return 0;
    }

    // Set by flash_file_open; write refuses with EBADF while it is false.
    bool writable_ = false;

private:
    int fail(int e) {
        errno = e;
        return -1;
    }
    bool any_bad(uint64_t off, uint64_t len) const {
        if (cfg_.geo.type != FLASH_NAND)
            return false;
        uint64_t first = off / cfg_.geo.erasesize, last = (off + len - 1) / cfg_.geo.erasesize;
        return std::any_of(cfg_.bad.begin(), cfg_.bad.end(), [&](uint32_t b) { return b >= first && b <= last; });
    }
    // Another handle's block goes to its file before this one is used.
    int settle() {
        FileFlash *o = pending().owner;
        // There is one Pending for the whole process, so a block held by another handle, on any
        // file, is first written through that handle's descriptor.
        return o && o != this ? o->flush() : 0;
    }

    // NAND pages are programmed once after an erase; NOR only clears bits.
    // `cur` takes the first `n` of the `len` bytes of `in`, or nothing when
    // one byte cannot be programmed.
    bool program(unsigned char *cur, const unsigned char *in, size_t len, size_t n) {
        // On NAND the whole target range must still be all 0xFF, including the bytes past n;
        // otherwise nothing changes and errno is EIO.
        if (cfg_.geo.type == FLASH_NAND && std::memcmp(cur, erased_bytes(len), len) != 0) {
            errno = EIO;
            return false;
        }
        for (size_t i = 0; i < n; ++i)
            cur[i] &= in[i];
        return true;
    }

    int write_in_block(uint64_t block, uint64_t off, const void *buf, size_t len, size_t n) {
        Pending &p = pending();
        // On a change of block the old block is written out and the new one read whole from the
        // file, so any gap between changed ranges is written back as it was read.
        if (p.owner != this || p.block != block) {
            if (flush() != 0)
                return -1;
            p.data.resize(cfg_.geo.erasesize);
            if (::pread(fd_, p.data.data(), p.data.size(), off_t(block)) != ssize_t(p.data.size()))
                return -1;
            p.owner = this;
            p.block = block;
            p.lo = p.hi = 0;
        }
        size_t at = size_t(off - block);
        if (!program(p.data.data() + at, static_cast<const unsigned char *>(buf), len, n))
            return -1;
        if (n) {
            // A write of 0x100 bytes at 0x200 followed by 0x10 bytes at 0x80 gives lo 0x80 and hi
            // 0x300.
            p.lo = p.hi == p.lo ? at : std::min(p.lo, at);
            p.hi = std::max(p.hi, at + n);
        }
        return 0;
    }

    int write_through(uint64_t off, const void *buf, size_t len, size_t n) {
        // Flushing first lets the read-modify-write see this handle's buffered bytes; only the
        // first n bytes go back to the file.
        if (flush() != 0)
            return -1;
        std::vector<unsigned char> cur(len);
        if (::pread(fd_, cur.data(), len, off_t(off)) != ssize_t(len))
            return -1;
        if (!program(cur.data(), static_cast<const unsigned char *>(buf), len, n))
            return -1;
        if (n && ::pwrite(fd_, cur.data(), n, off_t(off)) != ssize_t(n))
            return -1;
        return 0;
    }

    std::string host_;
    int fd_;
    FlashSimConfig cfg_;
    Counters &c_;
};
} // namespace

// The side file lies next to the device file: "dev/mtd1" gets "dev/mtd1.flash".
std::string flashsim_side_file(const std::string &host) { return host + ".flash"; }

int flashsim_load(const std::string &host, FlashSimConfig &cfg) {
    std::string text;
    if (!nvr_read_file(flashsim_side_file(host), text))
        return -1;
    // Reset first, so any key the file leaves out stays 0, which turns its trigger off.
    cfg = {};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return -1;
        std::string_view k(line.data(), eq), v(line.data() + eq + 1, line.size() - eq - 1);
        bool ok = true;
        if (k == "type") {
            cfg.geo.type = v == "nand" ? FLASH_NAND : v == "nor" ? FLASH_NOR : 0;
            ok = cfg.geo.type != 0;
        } else if (k == "bad") {
            // "bad=3,0x10" gives blocks 3 and 16. An empty value gives none and a trailing comma
            // is accepted, but an empty item such as ",3" fails the load.
            while (ok && !v.empty()) {
                size_t comma = std::min(v.find(','), v.size());
                uint32_t b = 0;
                ok = parse_u32(v.substr(0, comma), b);
                cfg.bad.push_back(b);
                v.remove_prefix(std::min(comma + 1, v.size()));
            }
        } else if (k == "stop_after_bytes") {
            ok = parse_u64(v, cfg.stop_after_bytes);
        } else {
            // Pointers to members let one loop parse each remaining key into its field; a key
            // found in neither table leaves ok false and fails the load.
            static const std::pair<const char *, uint32_t FlashSimConfig::*> fields[] = {
                {"fail_erase", &FlashSimConfig::fail_erase}, {"fail_write", &FlashSimConfig::fail_write},
                {"fail_read", &FlashSimConfig::fail_read},   {"flip_read", &FlashSimConfig::flip_read},
                {"flip_read_at", &FlashSimConfig::flip_read_at}, {"fail_close", &FlashSimConfig::fail_close},
                {"stop_erase", &FlashSimConfig::stop_erase},
            };
            static const std::pair<const char *, uint32_t FlashInfo::*> geo[] = {
                {"size", &FlashInfo::size},
                {"erasesize", &FlashInfo::erasesize},
                {"writesize", &FlashInfo::writesize},
                {"oobsize", &FlashInfo::oobsize},
            };
            ok = false;
            for (auto &[name, m] : fields)
                if (k == name)
                    ok = parse_u32(v, cfg.*m);
            for (auto &[name, m] : geo)
                if (k == name)
                    ok = parse_u32(v, cfg.geo.*m);
        }
        if (!ok)
            return -1;
    }
    const FlashInfo &g = cfg.geo;
    // The geometry must be complete and nested: size a multiple of erasesize, and erasesize a
    // multiple of writesize.
    if (!g.type || !g.erasesize || !g.writesize || g.size % g.erasesize || g.erasesize % g.writesize)
        return -1;
    return 0;
}

int flashsim_save(const std::string &host, const FlashSimConfig &cfg) {
    std::ostringstream o;
    const FlashInfo &g = cfg.geo;
    // Every key is written, zeros included, in a form flashsim_load reads back; any type other
    // than NAND is saved as nor.
    o << "type=" << (g.type == FLASH_NAND ? "nand" : "nor") << "\nsize=" << g.size << "\nerasesize=" << g.erasesize
      << "\nwritesize=" << g.writesize << "\noobsize=" << g.oobsize << "\nbad=";
    for (size_t i = 0; i < cfg.bad.size(); ++i)
        o << (i ? "," : "") << cfg.bad[i];
    o << "\nfail_erase=" << cfg.fail_erase << "\nfail_write=" << cfg.fail_write << "\nfail_read=" << cfg.fail_read
      << "\nflip_read=" << cfg.flip_read << "\nflip_read_at=" << cfg.flip_read_at
      << "\nfail_close=" << cfg.fail_close << "\nstop_erase=" << cfg.stop_erase
      << "\nstop_after_bytes=" << cfg.stop_after_bytes << "\n";
    return nvr_write_file_atomic(flashsim_side_file(host), o.str());
}

int flashsim_create(std::string_view dev, const FlashInfo &geo, std::string_view name) {
    std::string host = nvr_path(dev);
    size_t slash = host.rfind('/');
    if (slash == std::string::npos || nvr_mkdirs(host.substr(0, slash)) != 0)
        return -1;
    FlashSimConfig cfg;
    cfg.geo = geo;
    // NOR defaults to byte-wide writes, since the load requires a nonzero writesize.
    if (geo.type == FLASH_NOR && !cfg.geo.writesize)
        cfg.geo.writesize = 1;
    // The device starts fully erased, as size bytes of 0xFF.
    if (nvr_write_file_atomic(host, std::string(geo.size, '\xFF')) != 0 || flashsim_save(host, cfg) != 0)
        return -1;
    FlashSimConfig check;
    if (flashsim_load(host, check) != 0)
        return -1;

    // List it in /proc/mtd in place of an older line of the same device.
    std::string mtd = std::string(dev.substr(dev.rfind('/') + 1));
    std::string proc = nvr_path("/proc/mtd"), old, out = "dev:    size   erasesize  name\n";
    nvr_read_file(proc, old);
    std::istringstream in(old);
    std::string line;
    // Keeps every other device's line and drops the header, blank lines and any older line for
    // this device.
    while (std::getline(in, line))
        if (line.rfind("dev:", 0) != 0 && line.rfind(mtd + ":", 0) != 0 && !line.empty())
            out += line + "\n";
    char buf[160];
    // Size and erase size are printed as eight hex digits: mtd1 with size 0x100000 and erasesize
    // 0x10000 gives mtd1: 00100000 00010000 "name".
    std::snprintf(buf, sizeof buf, "%s: %08x %08x \"%.*s\"\n", mtd.c_str(), geo.size, geo.erasesize, int(name.size()),
                  name.data());
    out += buf;
    nvr_mkdirs(proc.substr(0, proc.rfind('/')));
    return nvr_write_file_atomic(proc, out);
}

// Zeroed in place: open handles keep their entries.
void flashsim_reset_counters() {
    for (auto &[host, c] : counters())
        c = {};
}

std::unique_ptr<Flash> flash_file_open(const std::string &host, bool writable) {
    FlashSimConfig cfg;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0)
        return nullptr;
    // The file must be regular, have a valid side file and be exactly the geometry's size,
    // otherwise errno is ENODEV. The side file is read afresh on each open.
    if (!S_ISREG(st.st_mode) || flashsim_load(host, cfg) != 0 || uint64_t(st.st_size) != cfg.geo.size) {
        errno = ENODEV;
        return nullptr;
    }
    int fd = ::open(host.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    auto f = std::make_unique<FileFlash>(host, fd, std::move(cfg));
    f->writable_ = writable;
    return f;
}

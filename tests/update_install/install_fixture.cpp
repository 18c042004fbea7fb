/*
 * Builds a throwaway root of file-backed flash devices for installer tests and runs the installer
 * against it. The constructor creates six simulated devices, places old kernel and filesystem data
 * on ker1 and fs1, writes the default environment and installs stub programs, including the fake
 * flash_erase. snapshot, restore and changed let a test save the device files, put them back, and
 * list which ones differ. boot_copy reads the environment to tell which copy would boot, and
 * run_install_child runs the update in a forked child so that a simulated power cut ends only that
 * child.
 */
#include "install_fixture.h"

#include "flash_file.h"
#include "fsutil.h"
#include "fw_env.h"

#include "installer.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

// Only entries with nand true get NAND geometry from the constructor; the uboot device becomes NOR
// with a 0x10000 erase size, one-byte pages and no spare area.
const Dev kDevs[6] = {
    {"/dev/mtd0", "uboot", false, 0x20000}, {"/dev/mtd2", "logo", true, 0x10000},
    {"/dev/mtd3", "ker1", true, 0x10000},   {"/dev/mtd4", "ker2", true, 0x10000},
    {"/dev/mtd5", "fs1", true, 0x20000},    {"/dev/mtd6", "fs2", true, 0x20000},
};

// Produces "name=name:…\tver:0x…\tsize:…\tdate:0x… " with a trailing space; anything beyond the
// 160-byte buffer is cut off.
std::string record_text(const char *name, uint32_t version, uint32_t size, uint32_t date) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s=name:%s\tver:0x%08x\tsize:%u\tdate:0x%08x ", name, name, version, size, date);
    return buf;
}

// Rounds the length up to a whole number of pages and fills the extra bytes with 0xFF. For
// example, with a 2048-byte page, 9000 bytes become 10240. page must not be zero.
std::string padded(const std::string &part, uint32_t page) {
    std::string s = part;
    s.resize((s.size() + page - 1) / page * page, '\xFF');
    return s;
}

std::vector<std::string> InstallRoot::default_env() {
    return {
        "bootargs=mem=1024M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs",
        "bootcmd=nand read 0x42000000 ker1 0x400000; bootm 0x42000000",
        "bootdelay=1",
        "bootState=None",
        record_text("uboot", 0x4701021A, 0x8000),
        record_text("logo", 0x47010002, 0x1000),
        record_text("ker1", 0x47090010, 9000),
        record_text("fs1", 0x47090010, 17000),
    };
}

InstallRoot::InstallRoot() {
    for (const Dev &d : kDevs) {
        FlashInfo geo{d.nand ? FLASH_NAND : FLASH_NOR, d.size, d.nand ? kBlock : 0x10000, d.nand ? kPage : 1u,
                      d.nand ? 64u : 0u};
        if (flashsim_create(d.dev, geo, d.name) != 0)
            throw std::runtime_error("cannot create flash");
    }
    // These sizes match the ker1 and fs1 size fields in default_env, so the records describe the
    // data that is actually on the devices.
    old_ker = noise(9000, 1);
    old_fs = noise(17000, 2);
    for (auto [dev, data] : {std::pair{"/dev/mtd3", &old_ker}, std::pair{"/dev/mtd5", &old_fs}}) {
        std::string bytes = dev_bytes(dev), page = padded(*data);
        // Only the start of each device is overwritten; the rest of the device image keeps the
        // bytes it was created with.
        bytes.replace(0, page.size(), page);
        nvr_write_file_atomic(root.path(dev), bytes);
    }
    set_env(default_env());

    std::string erase = root.path("/usr/sbin/flash_erase");
    nvr_mkdirs(root.path("/usr/sbin"));
    if (::symlink(built_program("tests/update_install/fake_flash_erase").c_str(), erase.c_str()) != 0)
        throw std::runtime_error("cannot link flash_erase");
    root.link_program("/bin/true", "sync");
    // The stub marks a reboot by creating /rebooted under the root; restore deletes that marker
    // again.
    root.fake_program("reboot", "#!/bin/sh\n: > \"$NVR_ROOT/rebooted\"\n");
    set_model("KXN9416H");
    root.write("/proc/sys/vm/drop_caches", "");
    nvr_mkdirs(root.path("/mnt/nand"));
    nvr_mkdirs(root.path("/dev/shm"));
}

void InstallRoot::set_env(const std::vector<std::string> &texts) {
    // Writes both environment copies, then reinitialises the environment so that later hs_getenv
    // calls see the new text. The counters are zeroed before env_init, so only accesses from that
    // point on are counted.
    write_copies(gen_env_copy(texts, 1), gen_env_copy(texts, 0));
    env_deinit();
    flashsim_reset_counters();
    env_init();
}

std::string InstallRoot::dev_bytes(const char *dev) const { return root.read(dev); }

// Loads the device's side configuration, edits it and saves it back. Throws if the device has no
// side configuration.
void InstallRoot::set_fault(const char *dev, void (*edit)(FlashSimConfig &)) const {
    FlashSimConfig c;
    if (flashsim_load(root.path(dev), c) != 0)
        throw std::runtime_error("no side file");
    edit(c);
    flashsim_save(root.path(dev), c);
}

void InstallRoot::clear_faults() const {
    for (const char *dev : {"/dev/mtd0", "/dev/mtd1", "/dev/mtd2", "/dev/mtd3", "/dev/mtd4", "/dev/mtd5", "/dev/mtd6"})
        set_fault(dev, [](FlashSimConfig &c) {
            c.fail_erase = c.fail_write = c.fail_read = c.flip_read = c.flip_read_at = c.fail_close = c.stop_erase = 0;
            c.stop_after_bytes = 0;
        });
}

// Every regular file in /dev is captured, including the ".flash" side files; changed skips those.
std::map<std::string, std::string> InstallRoot::snapshot() const {
    std::map<std::string, std::string> snap;
    for (const auto &e : std::filesystem::directory_iterator(root.path("/dev")))
        if (e.is_regular_file()) {
            std::string data;
            nvr_read_file(e.path().string(), data);
            snap[e.path().string()] = data;
        }
    return snap;
}

void InstallRoot::restore(const std::map<std::string, std::string> &snap) const {
    for (const auto &[path, data] : snap) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
    }
    // Also removes the log, the config file and the reboot marker, so the next run starts from a
    // clean state.
    for (const char *f : {"/mnt/nand/upfw.log", "/mnt/nand/updb.cfg", "/rebooted"})
        ::unlink(root.path(f).c_str());
}

std::vector<std::string> InstallRoot::changed(const std::map<std::string, std::string> &snap) const {
    std::vector<std::string> out;
    for (const auto &[path, data] : snap) {
        // Paths ending in ".flash" are skipped. Files created after the snapshot are never
        // reported, because only snapshot entries are checked.
        if (path.size() > 6 && path.compare(path.size() - 6, 6, ".flash") == 0)
            continue;
        std::string now;
        nvr_read_file(path, now);
        if (now != data)
            out.push_back(path.substr(path.rfind('/') + 1));
    }
    return out;
}

int InstallRoot::boot_copy() {
    env_deinit();
    flashsim_reset_counters();
    if (env_init() != 0)
        return 0;
    const char *args = hs_getenv("bootargs"), *cmd = hs_getenv("bootcmd");
    const char *fs = args ? std::strstr(args, "=fs") : nullptr;
    const char *ker = cmd ? std::strstr(cmd, "ker") : nullptr;
    // fs points at "=fsN" and ker points at "kerN", so index 3 is the copy digit in both. With the
    // default environment, "ubi.mtd=fs1" and "ker1" give '1' and '1', so the result is 1. A
    // mismatch, a missing variable or any digit other than 1 or 2 gives 0.
    if (!fs || !ker || fs[3] != ker[3] || (fs[3] != '1' && fs[3] != '2'))
        return 0;
    return fs[3] - '0';
}

std::string InstallRoot::env(const char *name) {
    const char *v = hs_getenv(name);
    return v ? v : "(absent)";
}

std::string make_image(const ImageSpec &s) {
    // Seven slots are passed in, but slots 3 and 6 are never filled. An empty part also leaves its
    // slot default-constructed.
    std::vector<GenPart> parts(7);
    auto set = [&](int i, const char *name, const std::string &data, uint32_t ver) {
        if (data.empty())
            return;
        parts[i].name = name;
        parts[i].data = data;
        parts[i].version = ver;
        parts[i].date = 0x07E80716;
        parts[i].flag = 1;
    };
    set(0, "bld", s.bld, s.bld_ver);
    set(1, "ker", s.ker, s.ker_ver);
    set(2, "fs", s.fs, s.fs_ver);
    set(4, "jpg", s.jpg, s.jpg_ver);
    set(5, "bld2", s.bld2, s.bld2_ver);
    return gen_image(parts);
}

Outcome run_install_child() {
    // Output is flushed before the fork so that buffered text is not printed twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        flashsim_reset_counters();
        env_deinit();
        // The child reinitialises the environment itself so that it reads the device state as it
        // is at this moment.
        env_init();
        int rc = UPFW_run_update("/dev/shm/updateFM.bin");
        std::fflush(nullptr);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A SIGKILL, such as one passed on by the fake flash_erase, counts as a power cut. Any other
    // signal or a nonzero exit counts as a failure.
    if (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)
        return Outcome::cut;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? Outcome::completed : Outcome::failed;
}


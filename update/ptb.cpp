/*
 * Reads and writes the partition records and boot texts held as boot-environment variables.
 * get_env_mtd_table builds a ptb_table from the environment. The editing functions load a table,
 * change it in memory and write it back through set_env_cmdline or set_env_partition.
 * set_env_mtd_table and set_env_cmdline group several variables into one hs_setenv_batch save,
 * while the remaining setters write one variable each. get_mtd_info and display_info add the
 * kernel's /proc/mtd listing, read through nvr_path.
 */
#include "ptb.h"

#include "fsutil.h"
#include "fw_env.h"
#include "model_probe.h"
#include "nvr_path.h"
#include "runner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The order follows PtbIndex, and each name is also the environment variable holding that
// partition's record.
const char *const g_part_str[PTB_PARTS] = {"uboot", "env", "logo", "ker1", "ker2",
                                           "fs1",   "fs2", "cfg",  "oem",  "rsd"};

namespace {
// Returns the position of an exact partition name, compared over the record name's 32 bytes, or
// -1.
int part_index(const char *name) {
    for (int i = 0; i < PTB_PARTS; ++i)
        if (std::strncmp(name, g_part_str[i], sizeof(ptb_record::name)) == 0)
            return i;
    return -1;
}

// Copies only when the whole text and its terminator fit; a text of 512 or more characters leaves
// dst untouched and returns false.
bool copy_text(char (&dst)[512], const char *src) {
    size_t n = std::strlen(src);
    if (n >= sizeof dst)
        return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

// A digit of a system copy: '1' or '2', set from the slot or toggled.
bool switch_digit(char &d, int slot) {
    if (d != '1' && d != '2')
        return false;
    // '1' + '2' is 0x63, so with slot 0 the subtraction toggles between '1' and '2'. Slot 1 or 2
    // writes that digit directly.
    d = slot ? char('0' + slot) : char(0x63 - d);
    return true;
}

// Accepts "mtd" followed by one to five digits, such as "mtd12"; the header line of /proc/mtd
// fails this test.
bool valid_mtd_name(std::string_view s) {
    if (s.size() < 4 || s.size() > 8 || s.substr(0, 3) != "mtd")
        return false;
    for (char c : s.substr(3))
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string record_text(const ptb_record &r) {
    char buf[128];
    // Uses the same layout get_env_mtd_table scans back, with the name cut to 31 characters.
    std::snprintf(buf, sizeof buf, "name:%.31s\tver:0x%08x\tsize:%u\tdate:0x%08x ", r.name, r.version, r.size,
                  r.date);
    return buf;
}

} // namespace

void print_ptb_record(const ptb_record &r, const ptb_table &t, bool hex_size) {
    // A name counts as current when it appears anywhere in either boot text, for example "fs1"
    // inside "ubi.mtd=fs1".
    if (std::strstr(t.bootargs, r.name) || std::strstr(t.bootcmd, r.name))
        std::printf("%s:(current)\n", r.name);
    else if (std::strstr(t.bootargs, "nfs") && std::strstr(r.name, "fs"))
        std::printf("%s:(nfs)\n", r.name);
    else
        std::printf("%s:\n", r.name);
    const uint32_t v = r.version;
    // One byte per field, highest first: 0x47010203 prints 71.1.2.3.
    std::printf("\tversion = %d.%d.%d.%d\n", int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
    if (hex_size)
        std::printf("\tsize    = 0x%08X (%d K)\n", r.size, int(r.size >> 10));
    else
        std::printf("\tsize    = %d K\n", int(r.size >> 10));
    // Prints the upper 16 bits, then the two low bytes, as three fields.
    std::printf("\tdate    = %d/%d/%d\n", int(r.date >> 16), int(r.date >> 8 & 0xFF), int(r.date & 0xFF));
}

uint32_t uboot_version_parse(const char *text) {
    int v[4] = {-1, -1, -1, -1};
    // Each field takes at most two digits, and all four must scan to non-negative values; anything
    // else prints a hint and yields 0.
    if (!text || std::sscanf(text, "%2d.%2d.%2d.%2d", &v[0], &v[1], &v[2], &v[3]) != 4 || v[0] < 0 || v[1] < 0 ||
        v[2] < 0 || v[3] < 0) {
        std::printf("uboot version format invalid, eg: xx.xx.xx.xx");
        return 0;
    }
    return uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | uint32_t(v[3]);
}

int get_env_mtd_table(ptb_table *t) {
    if (!t)
        return -1;
    // Zeroing first means an absent variable leaves a record with version, size and date all 0.
    std::memset(t, 0, sizeof *t);
    for (int i = 0; i < PTB_PARTS; ++i) {
        ptb_record &r = t->rec[i];
        if (const char *v = hs_getenv(g_part_str[i])) {
            char name[32] = {};
            std::sscanf(v, "name:%31s ver:0x%x size:%u date:0x%x", name, &r.version, &r.size, &r.date);
        }
        // The name is always reset to the fixed partition name, whatever the stored text says, so
        // every loaded record passes the name test in set_env_mtd_table.
        std::snprintf(r.name, sizeof r.name, "%s", g_part_str[i]);
    }
    int rc = 0;
    for (auto [var, field] : {std::pair{"bootargs", &t->bootargs}, std::pair{"bootcmd", &t->bootcmd}}) {
        const char *v = hs_getenv(var);
        // A text that does not fit leaves its zeroed field empty and makes the result -1, while
        // the other text is still copied.
        if (v && !copy_text(*field, v)) {
            std::fprintf(stderr, "%s too long!\n", var);
            rc = -1;
        }
    }
    ptb_record &ub = t->rec[PTB_UBOOT];
    // A boot-loader record whose third version byte is 0 is rebuilt from the part of "ver"
    // starting at "71." and stored at once; that store's result is not checked.
    if ((ub.version >> 8 & 0xFF) == 0) {
        const char *ver = hs_getenv("ver");
        const char *at = ver ? std::strstr(ver, "71.") : nullptr;
        if (at) {
            ub.version = uboot_version_parse(at);
            set_env_partition(&ub);
        }
    }
    return rc;
}

int set_env_partition(const ptb_record *r) {
    if (!r || part_index(r->name) < 0)
        return -1;
    // Writes a single variable named after the record, with record_text as its value.
    return hs_setenv(r->name, record_text(*r).c_str());
}

int set_env_mtd_table(const ptb_table *t) {
    if (!t)
        return -1;
    // All records in one save, so a cut never leaves half of them written.
    std::vector<std::string> values;
    std::vector<EnvChange> changes;
    // Reserving up front means push_back never reallocates the strings the entries in changes were
    // made from.
    values.reserve(PTB_PARTS);
    for (int i = 0; i < PTB_PARTS; ++i) {
        const ptb_record &r = t->rec[i];
        // Records renamed by the caller are skipped rather than written under another partition's
        // variable.
        if (std::strncmp(r.name, g_part_str[i], sizeof r.name) != 0)
            continue;
        values.push_back(record_text(r));
        changes.emplace_back(g_part_str[i], values.back());
    }
    // With nothing to write, the function returns 0 without a save.
    return changes.empty() ? 0 : hs_setenv_batch(changes);
}

int set_env_cmdline(const ptb_table *t) {
    if (!t)
        return -1;
    std::vector<EnvChange> changes;
    for (auto [var, field] : {std::pair{"bootargs", &t->bootargs}, std::pair{"bootcmd", &t->bootcmd}}) {
        // A field with no terminator inside its 512 bytes fails the whole call before anything is
        // written.
        size_t n = ::strnlen(*field, sizeof *field);
        if (n == sizeof *field)
            return -1;
        if (n)
            changes.emplace_back(var, std::string_view(*field, n));
    }
    return changes.empty() ? 0 : hs_setenv_batch(changes);
}

int get_mtd_info(mtd_item items[PTB_PARTS]) {
    if (!items)
        return -1;
    // Cleared first, so the reserved fields stay zero and a failed read leaves empty items.
    std::memset(items, 0, sizeof(mtd_item) * PTB_PARTS);
    std::string text;
    if (!nvr_read_file(nvr_path("/proc/mtd"), text)) {
        std::perror("popen /proc/mtd");
        return -1;
    }
    struct Line {
        std::string dev, name;
    };
    std::vector<Line> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = std::min(text.find('\n', pos), text.size());
        std::string_view l(text.data() + pos, nl - pos);
        pos = nl + 1;
        // A /proc/mtd line looks like mtd5: ... "fs1". The device is the part before the colon,
        // and the name lies between the first two quotes.
        size_t colon = l.find(':'), q1 = l.find('"');
        size_t q2 = q1 == std::string_view::npos ? q1 : l.find('"', q1 + 1);
        if (colon == std::string_view::npos || q2 == std::string_view::npos || !valid_mtd_name(l.substr(0, colon)))
            continue;
        lines.push_back({std::string(l.substr(0, colon)), std::string(l.substr(q1 + 1, q2 - q1 - 1))});
    }
    for (int i = 0; i < PTB_PARTS; ++i) {
        std::snprintf(items[i].name, sizeof items[i].name, "%s", g_part_str[i]);
        std::snprintf(items[i].dev, sizeof items[i].dev, "/dev/");
        for (const Line &l : lines)
            if (l.name == g_part_str[i]) {
                // The first exact match wins; with none, the device stays "/dev/".
                std::snprintf(items[i].dev, sizeof items[i].dev, "/dev/%s", l.dev.c_str());
                break;
            }
    }
    return 0;
}

int display_info() {
    std::printf("Kexmoor update version: %s \n", "1.0.1");
    ptb_table t;
    // The result is ignored, so an over-long boot text just shows as empty.
    get_env_mtd_table(&t);
    for (const ptb_record &r : t.rec) {
        // Records never stored have size 0 and are not listed.
        if (r.size == 0)
            continue;
        print_ptb_record(r, t, true);
    }
    std::puts("\nMore details:\n");
    std::puts("Mtd information: ");
    std::string mtd;
    if (nvr_read_file(nvr_path("/proc/mtd"), mtd))
        std::fwrite(mtd.data(), 1, mtd.size(), stdout);
    std::fflush(stdout);
    int rc = hs_printenv();
    if (rc != 0) {
        std::printf("hs_printenv faild!\n");
        return rc;
    }
    return 0;
}

int set_env_boot(int slot) {
    if (slot < 0 || slot > 2)
        return -1;
    ptb_table t;
    if (get_env_mtd_table(&t) != 0)
        return -1;
    // bootcmd must name a kernel copy as "ker" plus a digit, and ker[3] is that digit. For
    // example, slot 0 turns "ker1" into "ker2".
    char *ker = std::strstr(t.bootcmd, "ker");
    if (!ker) {
        std::fprintf(stderr, "Can't find kernel partition!\n");
        return -1;
    }
    if (!switch_digit(ker[3], slot)) {
        std::fprintf(stderr, "Unknown kernel partition in bootcmd!\n");
        return -1;
    }
    char *fs = std::strstr(t.bootargs, "=fs");
    // Without a "=fs" entry, a model-dependent default line naming fs1 is used, and its digit is
    // then switched like a stored one.
    if (!fs) {
        const char *line = check_is_9464()
            ? "mem=2048M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs vmalloc=1024M"
            : "mem=1024M console=ttyAMA0,115200 ubi.mtd=fs1 root=ubi0:rootfs rw rootfstype=ubifs";
        copy_text(t.bootargs, line);
        fs = std::strstr(t.bootargs, "=fs");
    }
    if (!switch_digit(fs[3], slot)) {
        std::fprintf(stderr, "Unknown filesys partition in bootargs!\n");
        return -1;
    }
    std::printf("\tFilesys will switch to fs%c after reboot!\n", fs[3]);
    // The kernel and file-system digits are written together in one hs_setenv_batch call.
    return set_env_cmdline(&t);
}

int set_switch_filesys(int slot) {
    if (slot < 0 || slot > 2) {
        std::printf("Unknown fs index, please choose 1 or 2\n");
        return -1;
    }
    if (set_env_boot(slot) != 0)
        return -1;
    std::fflush(stdout);
    // Waits three seconds scaled by nvr_time_scale(), with output already flushed, before the
    // reboot command runs.
    std::this_thread::sleep_for(std::chrono::duration<double>(3.0 * nvr_time_scale()));
    return nvr_run({"reboot"});
}

int set_boot_state(int state) {
    const char *v = hs_getenv("bootState");
    if (!v)
        return 0;
    // Only two changes are made: None becomes Done for a non-zero state, and Done becomes None for
    // zero. Any other value, or an absent variable, is left as is and reported as 0.
    if (state && std::strstr(v, "None"))
        return hs_setenv("bootState", "Done");
    if (!state && std::strstr(v, "Done"))
        return hs_setenv("bootState", "None");
    return 0;
}

int set_cmdline_memory(int megabytes) {
    ptb_table t;
    if (get_env_mtd_table(&t) != 0)
        return -1;
    char *mem = std::strstr(t.bootargs, "mem=");
    // At least three characters must follow "mem=" for the digit overwrite below.
    if (!mem || std::strlen(mem) < 7) {
        std::fprintf(stderr, "unknow memory of env!\n");
        return -1;
    }
    const char *digits = megabytes == 148 ? "148" : megabytes == 256 ? "256" : "128";
    // Only three characters are replaced; the rest of the value after them stays.
    std::memcpy(mem + 4, digits, 3);
    return set_env_cmdline(&t);
}

int get_part_name(int index, char *dest, size_t size) {
    if (index < 0 || index >= PTB_PARTS || !dest || size == 0)
        return -1;
    std::snprintf(dest, size, "%s", g_part_str[index]);
    return 0;
}

int set_ptb_cmdline(const char *text) {
    // Uses the same 511-character bound as the bootargs field of ptb_table.
    if (!text || std::strlen(text) >= sizeof(ptb_table::bootargs))
        return -1;
    return hs_setenv("bootargs", text);
}
int set_ptb_sn(const char *text) { return hs_setenv("sn", text); }
// Only the low byte is stored, so 300 becomes 44.
int set_ptb_bootdelay(int delay) { return hs_setenv("bootdelay", std::to_string(delay & 0xFF).c_str()); }
int set_ptb_pri_file(const char *text) { return hs_setenv("bootfile", text); }
int set_ptb_tftpd_ip(const char *text) { return hs_setenv("serverip", text); }
int set_ptb_eth_mac(int, const char *text) { return hs_setenv("ethaddr", text); }
int set_ptb_eth_ip(int, const char *text) { return hs_setenv("ipaddr", text); }
int set_ptb_eth_netmask(int, const char *text) { return hs_setenv("netmask", text); }
int set_ptb_eth_gateway(int, const char *text) { return hs_setenv("gateway", text); }
int set_ptb_wifi_mac(int, const char *text) { return hs_setenv("wifimac", text); }
int set_ptb_wifi_ip(int, const char *text) { return hs_setenv("wifiip", text); }
int set_ptb_wifi_netmask(int, const char *text) { return hs_setenv("wifinm", text); }
int set_ptb_wifi_gateway(int, const char *text) { return hs_setenv("wifigw", text); }

int set_ptb_uboot_version(const char *text) {
    ptb_table t;
    get_env_mtd_table(&t);
    // The other fields keep their loaded values; only the version changes.
    t.rec[PTB_UBOOT].version = uboot_version_parse(text);
    return set_env_partition(&t.rec[PTB_UBOOT]);
}

int set_ptb_autoboot(int) { return 0; }
int set_ptb_autodownload(int) { return 0; }
int set_ptb_pri_addr(uint32_t) { return 0; }

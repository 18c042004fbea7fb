/*
 * Decides whether an update image may be installed. compat_check unpacks the version words into a
 * compat_facts and refuses at once on a platform mismatch. It then gathers the PHY word, one I2C
 * register and the two OEM marker files. compat_decide walks kRules in order; the first rule whose
 * condition holds decides, and rule 11 accepts by default. compat_apply prints a refusal or
 * creates the marker file, and the cmdline functions patch a kernel command line in place.
 */
#include "compat.h"

#include "i2c_dev.h"
#include "mdio.h"
#include "nvr_path.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *UPDB_MARKER = "/mnt/nand/updb.cfg";

// An empty std::function counts as 0, so an unset probe never makes a rule hold.
bool ask(const std::function<int()> &probe) { return probe && probe() != 0; }

enum class Arg { none, phy, b };

// holds picks the rule; once it holds, accepts alone decides, and arg says which fact fills the %x
// of message.
struct Rule {
    bool (*holds)(const compat_facts &);   // may ask a probe, before the versions
    bool (*accepts)(const compat_facts &); // when it holds
    const char *message;                   // format of the refusal
    Arg arg;
};

// Accept function of the rules that refuse whenever they hold.
bool never(const compat_facts &) { return false; }

// Rules 1 and 2 come before rule 4, so rule 4 meets only R2 = 8.
const Rule kRules[] = {
    {[](const compat_facts &f) { return f.oem && f.n2 <= 7 && f.r2 <= 7; },
     [](const compat_facts &f) { return !(f.n1 == 0 && f.special_oem); }, "OEM special do not support update 7.0.x ",
     Arg::none},
    {[](const compat_facts &f) { return f.oem && f.n2 >= 8 && f.r2 <= 7; },
     [](const compat_facts &f) { return f.special_oem; }, "OEM do not support update 7.x to 8.x ", Arg::none},
    {[](const compat_facts &f) { return f.oem && f.n2 <= 7 && f.r2 >= 8; }, never,
     "OEM do not support update 8.x to 7.x ", Arg::none},
    {[](const compat_facts &f) { return f.oem && f.n2 >= 9 && f.r2 <= 8; },
     [](const compat_facts &f) { return f.special_oem; }, "OEM do not support update 8.x to 9.x ", Arg::none},
    {[](const compat_facts &f) { return f.n2 <= 7 && f.n0 <= 9 && f.phy != 0x4D; }, never,
     "do not support update < 8.x.10 data 0x%x\n", Arg::phy},
    {[](const compat_facts &f) { return f.n2 <= 7 && f.n0 <= 9 && (f.b == 0x44 || f.b == 0xE3); }, never,
     "do not support update < 8.x.10 0x%x\n", Arg::b},
    {[](const compat_facts &f) { return f.n2 <= 8 && f.r2 >= 9; }, never,
     "do not support back to < 9.0.x from 9.0.x. ", Arg::none},
    {[](const compat_facts &f) {
         // The probe is called before the version tests, so it runs whenever rules 1 to 7 did not
         // decide, even when the versions would not match.
         return ask(f.probes.is_9464) && f.n2 == 7 && f.r2 == 7 && f.n0 <= 8 && f.r0 > 8;
     },
     never, "9464 do not support update 7.x.9+ to 7.x.8- ", Arg::none},
    {[](const compat_facts &f) { return ask(f.probes.usart_power) && f.n2 == 9 && f.n0 <= 9; }, never,
     "9464 use USART control power do not support update to 9.x.10- ", Arg::none},
    {[](const compat_facts &f) { return ask(f.probes.is_6400_ir808ar) && f.n2 == 9 && f.n0 <= 14; }, never,
     "6400_ir808ar do not support update 9+.x.15+ to 9.x.15- ", Arg::none},
};

std::string format_message(const Rule &rule, const compat_facts &f) {
    if (rule.arg == Arg::none)
        return rule.message;
    // The PHY word prints as the 32-bit value it was read as (-1: 0xffffffff).
    unsigned value = rule.arg == Arg::phy ? unsigned(uint32_t(f.phy)) : unsigned(f.b);
    char buf[128];
    std::snprintf(buf, sizeof buf, rule.message, value);
    return buf;
}

bool file_exists(const char *abs) {
    struct stat st {};
    return ::stat(nvr_path(abs).c_str(), &st) == 0;
}

// touch(1): create when missing, else bring the times up to date.
void touch(const char *abs) {
    // O_NOFOLLOW refuses a symbolic link, and futimens with null sets both times to now; any
    // failure is ignored.
    int fd = ::open(nvr_path(abs).c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    ::futimens(fd, nullptr);
    ::close(fd);
}

// Byte n counted from the low end: for 0x01080A0F, byte 3 is 1, byte 2 is 8, byte 1 is 10 and byte
// 0 is 15.
uint8_t byte_of(uint32_t word, int n) { return static_cast<uint8_t>(word >> (8 * n)); }

int cmdline_mem_patch(char *text, size_t size, const char *megabytes) {
    static const char kVmalloc[] = " vmalloc=1024M";
    if (!text || size == 0)
        return -1;
    size_t len = strnlen(text, size);
    // len == size means there is no NUL inside the buffer. Every refusal comes before any change,
    // so a -1 leaves the text as it was.
    if (len == size)
        return -1;
    // Any "vmalloc" in the text, even inside another word, stops the append.
    bool append = !std::strstr(text, "vmalloc");
    // kVmalloc needs 15 bytes with its NUL: size 100 accepts len 85, whose new NUL lands at index
    // 99, and refuses len 86.
    if (append && len + sizeof kVmalloc > size)
        return -1;
    // Only the first occurrence is patched; the four digits after "mem=" are overwritten, so the
    // length stays the same.
    if (char *mem = std::strstr(text, "mem=1024M"))
        std::memcpy(mem + 4, megabytes, 4);
    if (append)
        std::memcpy(text + len, kVmalloc, sizeof kVmalloc);
    return 0;
}

} // namespace

compat_decision compat_decide(const compat_facts &facts) {
    compat_decision d;
    for (const Rule &rule : kRules) {
        // Counted before the test, so rule ends as the 1-based position of the deciding rule.
        ++d.rule;
        if (!rule.holds(facts))
            continue;
        d.accept = rule.accepts(facts);
        if (!d.accept)
            d.message = format_message(rule, facts);
        return d;
    }
    d.rule = 11;
    d.accept = true;
    // Reached only when no rule decided. A non-OEM recorder taking image 8.x over running 7.x
    // passes every rule and gets the marker; an OEM one with the same versions is decided by rule
    // 2 and gets none.
    d.marker = facts.n2 >= 8 && facts.r2 <= 7;
    return d;
}

int compat_apply(const compat_facts &facts) {
    compat_decision d = compat_decide(facts);
    if (!d.accept) {
        std::fputs(d.message.c_str(), stdout);
        return -1;
    }
    if (d.marker)
        touch(UPDB_MARKER);
    return 0;
}

int is_oem_device() { return file_exists("/mnt/nand2/oem.db") ? 1 : 0; }

int is_special_oem() { return file_exists("/opt/app/bin/special_oem.cfg") ? 1 : 0; }

int current_fs_record(const char *bootargs) { return bootargs && std::strstr(bootargs, "fs2") ? 6 : 5; }

int compat_check(const compat_versions &v, const compat_probes &probes) {
    compat_facts f;
    f.n2 = byte_of(v.image_fs, 2);
    f.n1 = byte_of(v.image_fs, 1);
    f.n0 = byte_of(v.image_fs, 0);
    f.r2 = byte_of(v.running_fs, 2);
    f.r0 = byte_of(v.running_fs, 0);
    std::printf("version = %d.%d.%d\n", f.n2, f.n1, f.n0);

    // No "uboot" record (platform 0) matches no image, not even one without
    // boot loaders.
    uint8_t platform = byte_of(v.uboot, 3);
    // Platform is byte 3 of each word; a match with either boot-loader entry is enough.
    if (platform == 0 || (byte_of(v.image_bld, 3) != platform && byte_of(v.image_bld2, 3) != platform)) {
        std::fputs("platform dismatch !", stdout);
        return -1;
    }

    f.phy = read_phy_id();
    unsigned char b = 0;
    // b stays -1 when the read fails, a value rule 6 never matches.
    f.b = i2c_read(0x42, 0x43, 1, &b) == 0 ? b : -1;
    f.oem = is_oem_device() != 0;
    f.special_oem = is_special_oem() != 0;
    f.probes = probes;
    return compat_apply(f);
}

int cmdline_mem_2048m(char *text, size_t size) { return cmdline_mem_patch(text, size, "2048"); }

int cmdline_mem_1224m(char *text, size_t size) { return cmdline_mem_patch(text, size, "1224"); }

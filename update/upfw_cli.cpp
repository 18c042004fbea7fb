/*
 * Runs the update tool's command line, with one option table driving both getopt parsing and the
 * help text. upfw_main first scans the arguments with writes_flash to decide between taking the
 * update lock and keeping environment changes in memory. It then loads the environment and lets
 * handle_options run each setter as it is met and set the action flags. Finally it checks, lists,
 * analyses or installs the image named by upfw_file. Endings that report a result go through
 * finish, which logs the code and message via UPFW_log and exits with that code.
 */
#include "upfw_cli.h"

#include "chipinfo.h"
#include "fw_env.h"
#include "installer.h"
#include "nvr_path.h"
#include "ptb.h"
#include "run_lock.h"
#include "upfw_image.h"
#include "version_check.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// This default image path is replaced by the single non-option argument; paths of 128 or more
// characters are refused.
char upfw_file[128] = "/dev/shm/updateFM.bin";

namespace {
// Action flags are set by handle_options and read once by upfw_main.
bool g_install, g_analysis, g_oem, g_list;
char g_sn[33];
char g_cmdline[513];
char g_pri_file[33];
uint8_t g_delay = 1, g_auto_boot = 1, g_auto_dl = 1;
uint32_t g_pri_addr;

// Decimal, 0x hexadecimal or 0 octal; the whole argument must be the number.
bool parse_number(const char *s, long long &out) {
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets strtoll pick the base: "0x10" is 16, "010" is 8, and "12a" fails because end
    // stops at 'a'.
    out = std::strtoll(s, &end, 0);
    return errno == 0 && end != s && *end == '\0';
}

// Each handler returns the setter's result; a non-zero one fails the run
// after the option loop.
using Handler = int (*)(const char *arg);

// An argument that is not a whole number returns -1 without calling the setter.
int number_then(const char *arg, int (*then)(long long)) {
    long long v = 0;
    return parse_number(arg, v) ? then(v) : -1;
}

// Cuts the text to size - 1 characters and always terminates it.
void keep(char *dst, size_t size, const char *arg) { std::snprintf(dst, size, "%s", arg); }

// Each option has one table row. value is what getopt_long returns for it: a letter for options
// with a short form, a small number for long-only ones.
struct Option {
    const char *name;
    int value;
    const char *arg; // null: no argument
    Handler handler; // null: an action flag or a listing
    // This message is printed on stderr when the handler returns non-zero.
    const char *failed;
    const char *help;
};

// The letters here must match kShortOptions, and each option that takes an arg needs a ':' after
// its letter there.
const Option kOptions[] = {
    {"help", 0, nullptr, nullptr, nullptr, "display this help and exit"},
    {"version", 1, nullptr, nullptr, nullptr, "output version information and exit"},
    {"show", 2, nullptr, nullptr, nullptr, "Show Kexmoor ZIREDA information "},
    {"upfw", 'u', nullptr, nullptr, nullptr, "Update Kexmoor upgrade images"},
    {"analysis", 'a', nullptr, nullptr, nullptr, "Analysis Kexmoor upgrade images"},
    {"oem", 'e', nullptr, nullptr, nullptr, "Analysis Kexmoor upgrade OEM images"},
    {"list", 'l', nullptr, nullptr, nullptr, "List upgrade image information"},
    {"bootState", 'B', "state",
     [](const char *a) { return number_then(a, [](long long v) { return set_boot_state(int(v)); }); },
     "set boot state faild.\n", "set boot state"},
    {"system", 'S', "id",
     [](const char *a) {
         // Values outside int fail before conversion, and set_switch_filesys then accepts only 0
         // to 2.
         return number_then(a, [](long long v) { return v < INT_MIN || v > INT_MAX ? -1 : set_switch_filesys(int(v)); });
     },
     "switch system faild.\n", "Switch Kexmoor System"},
    {"sn", 'N', "sn",
     [](const char *a) {
         keep(g_sn, sizeof g_sn, a);
         return set_ptb_sn(g_sn);
     },
     "update sn faild.\n", "Update Kexmoor ZIREDA SN "},
    {"cmdline", 'C', "str",
     [](const char *a) {
         if (std::strlen(a) > 512)
             return -1;
         keep(g_cmdline, sizeof g_cmdline, a);
         return set_ptb_cmdline(g_cmdline);
     },
     "update cmdline faild.\n", "Update Kexmoor ZIREDA cmdline "},
    {"delay", 'D', "digit",
     [](const char *a) {
         return number_then(a, [](long long v) {
             // Stored as uint8_t, so 300 keeps only 44 before the setter's own masking.
             g_delay = uint8_t(v);
             return set_ptb_bootdelay(g_delay);
         });
     },
     "update bootdelay faild.\n", "Update Kexmoor ZIREDA bootdelay "},
    {"auto_boot", 4, "digit",
     [](const char *a) {
         return number_then(a, [](long long v) {
             g_auto_boot = uint8_t(v);
             return set_ptb_autoboot(g_auto_boot);
         });
     },
     "update auto_boot faild.\n", "Update Kexmoor ZIREDA load linux from nandflash or no "},
    {"auto_dl", 3, "digit",
     [](const char *a) {
         return number_then(a, [](long long v) {
             g_auto_dl = uint8_t(v);
             return set_ptb_autodownload(g_auto_dl);
         });
     },
     "update auto_dl faild.\n", "Update Kexmoor ZIREDA load linux from network or no "},
    {"pri_addr", 5, "hex",
     [](const char *a) {
         return number_then(a, [](long long v) {
             g_pri_addr = uint32_t(v);
             return set_ptb_pri_addr(g_pri_addr);
         });
     },
     "update pri_addr faild.\n", "Update Kexmoor ZIREDA pri_addr "},
    {"pri_file", 6, "str",
     [](const char *a) {
         keep(g_pri_file, sizeof g_pri_file, a);
         return set_ptb_pri_file(g_pri_file);
     },
     "update pri_file faild.\n", "Update Kexmoor updated file name(32bytes) "},
    {"serverip", 20, "ip", [](const char *a) { return set_ptb_tftpd_ip(a); }, "update tftpd ip address faild.\n",
     "Update Kexmoor ZIREDA tftpd server ip "},
    {"eth0_mac", 'E', "MAC", [](const char *a) { return set_ptb_eth_mac(0, a); }, "update eth0 mac faild.\n",
     "Update Kexmoor ZIREDA eth0 MAC "},
    {"eth0_ip", 22, "ip", [](const char *a) { return set_ptb_eth_ip(0, a); }, "update eth0 ip address faild.\n",
     "Update Kexmoor ZIREDA eth0 lan ip "},
    {"eth0_mask", 23, "ip", [](const char *a) { return set_ptb_eth_netmask(0, a); }, "update eth0 netmask faild.\n",
     "Update Kexmoor ZIREDA eth0 lan mask "},
    {"eth0_gw", 24, "ip", [](const char *a) { return set_ptb_eth_gateway(0, a); }, "update eth0 gateway faild.\n",
     "Update Kexmoor ZIREDA eth0 lan gw "},
    {"uboot_ver", 25, "ver", [](const char *a) { return set_ptb_uboot_version(a); }, "update uboot version faild.\n",
     "set uboot version , eg: xx.xx.xx.xx"},
    {"wifi0_mac", 'W', "MAC", [](const char *a) { return set_ptb_wifi_mac(0, a); }, "update wifi0 mac faild.\n",
     "Update Kexmoor ZIREDA wifi0 MAC "},
    {"wifi0_ip", 27, "ip", [](const char *a) { return set_ptb_wifi_ip(0, a); }, "update wifi0 ip address faild.\n",
     "Update Kexmoor ZIREDA wifi0 ip "},
    {"wifi0_mask", 28, "ip", [](const char *a) { return set_ptb_wifi_netmask(0, a); },
     "update wifi0 netmask faild.\n", "Update Kexmoor ZIREDA wifi0 mask"},
    {"wifi0_gw", 29, "ip", [](const char *a) { return set_ptb_wifi_gateway(0, a); }, "update wifi0 gateway faild.\n",
     "Update Kexmoor ZIREDA wifi0 gw "},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
// Keeps the row count in step with the getopt option arrays sized from it.
static_assert(kOptionCount == 26);

bool is_letter(int v) { return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z'); }

const Option *find_option(int value) {
    for (const Option &o : kOptions)
        if (o.value == value)
            return &o;
    return nullptr;
}

// '?' is listed, but getopt also returns '?' for unknown options, and no row has that value, so
// both end as unknown.
constexpr const char *kShortOptions = "?uaelB:S:N:C:D:E:W:";

// Builds the getopt_long array from the table, ending with a null row. flag is null, so
// getopt_long returns each row's value.
void long_options(option (&out)[kOptionCount + 1]) {
    for (size_t i = 0; i < kOptionCount; ++i)
        out[i] = {kOptions[i].name, kOptions[i].arg ? required_argument : no_argument, nullptr, kOptions[i].value};
    out[kOptionCount] = {};
}

// Whether the command line asks for an install or a boot parameter: such a
// run writes flash or the boot environment. Every option is looked at, also
// past one that will be refused, as the setters before it still act.
bool writes_flash(int argc, char *argv[]) {
    option longopts[kOptionCount + 1];
    long_options(longopts);
    bool writes = false;
    opterr = 0;
    // Setting optind to 0 makes GNU getopt restart its scan from scratch, and opterr 0 keeps this
    // silent pass from printing errors.
    optind = 0;
    for (int c; (c = getopt_long(argc, argv, kShortOptions, longopts, nullptr)) != -1;) {
        const Option *o = c == '?' ? nullptr : find_option(c);
        // An install flag, or any row with a handler, counts as writing. Unknown options are
        // ignored here and refused later.
        writes = writes || c == 'u' || (o && o->handler);
    }
    // Reset so handle_options scans argv again from the first argument.
    optind = 1;
    return writes;
}

// Records the result in the log, then ends the process with the same code.
[[noreturn]] void finish(int code, const char *message) {
    UPFW_log(code, message);
    std::exit(code);
}
} // namespace

// Codes 0 to -12 index the table by their negation; for example, -2 gives "verify update firmware
// faild!". UPFW_MISMATCH is checked first, and any other value gives the fallback text.
const char *upfw_result_text(int code) {
    static const char *const texts[] = {
        "update success!",
        "update faild!",
        "verify update firmware faild!",
        "analysis update firmware faild!",
        "update ptb partition faild!",
        "update bld partition faild!",
        "update hal partition faild!",
        "update dsp partition faild!",
        "update kernel partition faild!",
        "update filesys partition faild!",
        "update cmdline faild!",
        "kernel 1 version mismatch!",
        "kernel 2 version mismatch!",
    };
    if (code == UPFW_MISMATCH)
        return "firmware mismatch!";
    if (code <= 0 && code > -int(sizeof texts / sizeof texts[0]))
        return texts[-code];
    return "unknow error!";
}

namespace {
// A file of this run's own beside the log, never one another run writes
// or a name planted there: each run writes its log whole and renames it.
int create_own_temp(const std::string &final_path, std::string &tmp) {
    // The name is the log path plus ".tmp.", the pid and 8 random hex digits. O_EXCL with
    // O_NOFOLLOW never opens an existing file or link. Only a name clash is retried, up to 16
    // times, so any other error returns -1 at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t r = 0;
        if (::getrandom(&r, sizeof r, 0) != ssize_t(sizeof r))
            r = uint32_t(attempt);
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%08x", long(::getpid()), r);
        tmp = final_path + suffix;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool write_all(int fd, const std::string &data) {
    for (size_t off = 0; off < data.size();) {
        // Short writes continue from where they stopped and EINTR is retried; zero bytes or any
        // other failure returns false.
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        off += size_t(w);
    }
    return true;
}

// Rewrites the log where it stands: on a full flash the run's own file
// cannot be written, but truncating the log frees its blocks for the new
// text. Only a regular file that is the log alone is written: a second
// name of it (a hard link) may be any other file of the flash.
bool rewrite_in_place(const std::string &path, const std::string &text) {
    // O_NONBLOCK keeps open from waiting on a FIFO placed at the log path, and O_NOFOLLOW refuses
    // a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool alone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (!alone)
        std::fputs("upfw.log: not a file of its own, not rewritten\n", stderr);
    // Truncate, write and fsync run only for a file that stands alone, and the first failure ends
    // the chain.
    const bool written = alone && ::ftruncate(fd, 0) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    // The close result counts as well, so a failing close also reports the rewrite as failed.
    return ::close(fd) == 0 && written;
}
} // namespace

int UPFW_log(int code, const char *message) {
    if (!message)
        return -1;
    const std::string final_path = nvr_path(UPFW_LOG_PATH);
    // The log gets the decimal code, a newline and at most 255 message characters. For example,
    // code -2 with "verify update firmware faild!\n" stores "-2\nverify update firmware faild!\n".
    const size_t len = ::strnlen(message, 255);
    const std::string text = std::to_string(code) + "\n" + std::string(message, len);
    std::string tmp;
    const int fd = create_own_temp(final_path, tmp);
    if (fd < 0)
        std::perror("open /mnt/nand/upfw.log");
    // The full message still goes to stderr, whatever happens to the log.
    std::fputs(message, stderr);
    if (fd >= 0) {
        const bool written = write_all(fd, text) && ::fsync(fd) == 0;
        // The file is renamed over the log only after it is synced and closed. On success the
        // result is the number of message characters logged.
        if (::close(fd) == 0 && written && ::rename(tmp.c_str(), final_path.c_str()) == 0)
            return int(len);
        std::perror("write upfw.log");
        ::unlink(tmp.c_str());
    }
    // The log never names another run's result: rewritten in place, or gone.
    if (rewrite_in_place(final_path, text))
        return int(len);
    ::unlink(final_path.c_str());
    return -1;
}

// Rows with a letter value show "-x ", and long-only rows are indented to line up.
void show_usage() {
    std::puts("Usage:\n  update [OPTION] upfw_file \n  Writes to the specified MTD device.\n");
    for (const Option &o : kOptions) {
        if (is_letter(o.value))
            std::printf("-%c ", o.value);
        else
            std::printf("   ");
        std::printf("--%s", o.name);
        if (o.arg)
            std::printf(" [%s]", o.arg);
        std::printf("\t%s\n", o.help);
    }
    std::printf("\n");
}

void show_version() {
    std::printf("Kexmoor update version: %s\n", "0.1.0.1");
    ptb_table t;
    get_env_mtd_table(&t);
    // Only records with a version are listed, with sizes in K and no hex.
    for (const ptb_record &r : t.rec)
        if (r.version != 0)
            print_ptb_record(r, t, false);
}

int handle_options(int argc, char *argv[]) {
    option longopts[kOptionCount + 1];
    long_options(longopts);
    bool failed = false;
    opterr = 0;
    // Restarts the scan after writes_flash, with getopt messages off so unknown options are
    // reported here.
    optind = 1;
    for (;;) {
        int c = getopt_long(argc, argv, kShortOptions, longopts, nullptr);
        if (c == -1)
            break;
        const Option *o = c == '?' ? nullptr : find_option(c);
        // An unknown option stops parsing at once, so options after it are never acted on.
        if (!o) {
            std::fprintf(stderr, "Error: Unknow option\n");
            failed = true;
            break;
        }
        switch (c) {
        // Listings act immediately and parsing goes on.
        case 0: show_usage(); continue;
        case 1: show_version(); continue;
        case 2: display_info(); continue;
        case 'u': g_install = true; continue;
        case 'a': g_analysis = true; continue;
        case 'e': g_oem = true; continue;
        case 'l': g_list = true; continue;
        default: break;
        }
        std::fflush(stdout);
        // A failing setter is reported, but later options still run; the run fails after the loop.
        if (o->handler(optarg ? optarg : "") != 0) {
            std::fputs(o->failed, stderr);
            failed = true;
        }
    }
    // Exactly one argument left after the options names the image; none or several keep the
    // default path.
    if (!failed && argc - optind == 1) {
        if (std::strlen(argv[optind]) >= sizeof upfw_file) {
            std::fprintf(stderr, "Error: image path longer than %zu characters\n", sizeof upfw_file - 1);
            failed = true;
        } else {
            std::memset(upfw_file, 0, sizeof upfw_file);
            std::snprintf(upfw_file, sizeof upfw_file, "%s", argv[optind]);
        }
    }
    if (failed) {
        show_usage();
        // Any failure prints usage and ends the process here, so the caller only ever sees 0.
        std::exit(-1);
    }
    return 0;
}

void upfw_main(int argc, char *argv[]) {
    // Static, so the accessor table stays valid after this call for chipinfo to use.
    static const chipinfo_env env{hs_getenv, hs_setenv};
    chipinfo_use_env(&env);
    // From before the environment is loaded until the process ends.
    if (writes_flash(argc, argv)) {
        if (upfw_lock() != 0)
            std::exit(-1);
    } else {
        env_keep_changes_in_memory();
    }
    env_init();
    handle_options(argc, argv);
    const char *path = upfw_file;
    char message[256];

    // OEM images skip the version check. A mismatch on analysis or install ends the run with
    // UPFW_MISMATCH logged.
    if (!g_oem && (g_analysis || g_install) && UPFW_version_check(path) != 0) {
        std::snprintf(message, sizeof message, "%s\n", upfw_result_text(UPFW_MISMATCH));
        finish(UPFW_MISMATCH, message);
    }
    if (g_list) {
        std::printf("List upfw %s infomation.\n", path);
        std::fflush(stdout);
        int r = UPFW_list_intfo(path);
        // A listing failure exits with its code without writing the log.
        if (r != 0) {
            std::fprintf(stderr, "List upfw %s infomation failed!\n", path);
            std::exit(r);
        }
    }
    if (g_oem || g_analysis) {
        std::printf("Analysis image %s \n", path);
        std::fflush(stdout);
        int r = UPFW_analysis_img(path, 0);
        if (r != 0) {
            std::snprintf(message, sizeof message, "Analysis %s faild!\n", path);
            finish(r, message);
        }
    }
    // Without an install, the environment is released and the run ends with 0, after any listing
    // or analysis above.
    if (!g_install) {
        env_deinit();
        std::exit(0);
    }
    std::printf("Begin update %s \n", path);
    std::fflush(stdout);
    // The installer's code selects the logged text through upfw_result_text and becomes the exit
    // status.
    int code = UPFW_run_update(path);
    std::fflush(stdout);
    std::snprintf(message, sizeof message, "%s\n", upfw_result_text(code));
    finish(code, message);
}

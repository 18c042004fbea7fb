// Partition records and boot parameters kept in the boot loader's
// environment: one variable per flash partition ("name:%s\tver:0x%08x\t
// size:%u\tdate:0x%08x "), the kernel command line `bootargs`, the boot
// command `bootcmd` (which name the running system copy) and the setters of
// the single boot parameters.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PTB_PARTS = 10;
enum PtbIndex {
    PTB_UBOOT = 0, PTB_ENV, PTB_LOGO, PTB_KER1, PTB_KER2, PTB_FS1, PTB_FS2, PTB_CFG, PTB_OEM, PTB_RSD
};
extern const char *const g_part_str[PTB_PARTS];

struct ptb_record {
    char name[32];
    uint32_t size;
    uint32_t version;
    uint32_t date;
};
static_assert(sizeof(ptb_record) == 44);

struct ptb_table {
    ptb_record rec[PTB_PARTS];
    char bootargs[512];
    char bootcmd[512];
};
static_assert(sizeof(ptb_table) == 10 * 44 + 1024);

struct mtd_item {
    char dev[32];  // "/dev/mtd5"
    char name[32]; // partition name
    uint32_t reserved;
};
static_assert(sizeof(mtd_item) == 68);

// Loads the 10 records (each with its fixed partition name), `bootargs` and
// `bootcmd`, and repairs a boot-loader version without minor byte from `ver`.
// -1 when `bootargs` or `bootcmd` does not fit in its 511 characters (the
// field is then left empty and must not be written back); else 0.
int get_env_mtd_table(ptb_table *table);
// Writes one record under its name, which must be one of the 10 partitions.
int set_env_partition(const ptb_record *record);
// Writes every record whose name is its partition's, in one save.
int set_env_mtd_table(const ptb_table *table);
// Writes the non-empty of `bootargs` and `bootcmd` in one environment save.
int set_env_cmdline(const ptb_table *table);
// Maps each partition to "/dev/mtdN" by its exact quoted name in /proc/mtd
// ("/dev/" when absent).
int get_mtd_info(mtd_item items[PTB_PARTS]);
int display_info();
// Prints a record as the listings show it: its name, marked "(current)" when
// `bootargs` or `bootcmd` names it and "(nfs)" for a file system while the
// system boots over NFS, then its version, size (with the byte count in hex
// when hex_size) and date.
void print_ptb_record(const ptb_record &r, const ptb_table &t, bool hex_size);
// slot 1 or 2 selects that system copy, 0 toggles. Both texts are edited
// in memory and written in one save; -1 and nothing written when a digit
// is not '1' or '2'.
int set_env_boot(int slot);
int set_cmdline_memory(int megabytes);
int set_boot_state(int state);
// set_env_boot then reboot; a failed switch does not reboot (-1).
int set_switch_filesys(int slot);
int get_part_name(int index, char *dest, size_t size = 32);
uint32_t uboot_version_parse(const char *text);

int set_ptb_cmdline(const char *text);
int set_ptb_sn(const char *text);
int set_ptb_bootdelay(int delay);
int set_ptb_pri_file(const char *text);
int set_ptb_tftpd_ip(const char *text);
int set_ptb_eth_mac(int iface, const char *text);
int set_ptb_eth_ip(int iface, const char *text);
int set_ptb_eth_netmask(int iface, const char *text);
int set_ptb_eth_gateway(int iface, const char *text);
int set_ptb_wifi_mac(int iface, const char *text);
int set_ptb_wifi_ip(int iface, const char *text);
int set_ptb_wifi_netmask(int iface, const char *text);
int set_ptb_wifi_gateway(int iface, const char *text);
int set_ptb_uboot_version(const char *text);
int set_ptb_autoboot(int value);
int set_ptb_autodownload(int value);
int set_ptb_pri_addr(uint32_t addr);

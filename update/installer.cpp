/*
 * Installs a firmware image into the system copy that is not running. It reads the image header
 * and the current boot texts, checks the image, maps partition names to devices, and finds the
 * running copy from the digit after "=fs" in bootargs and after "ker" in bootcmd. It then flips
 * both digits in the in-memory table and picks which image parts to write by comparing version
 * bytes with the flash records. Each chosen part is written in a fixed order, and the edited texts
 * are saved only after every write succeeded. Every error return before the write loop leaves
 * flash unchanged.
 */
#include "installer.h"

#include "compat.h"
#include "flash_writer.h"
#include "model_probe.h"
#include "ptb.h"
#include "upfw_image.h"

#include <cstdio>
#include <cstring>

namespace {
// Version bytes: a part is taken only when its second byte (b1) matches the flash record, and the
// low byte (b0) then orders builds. For example, U 0x0203 against image 0x0205: b1 is 0x02 for
// both and 3 < 5, so the part is written.
uint8_t b0(uint32_t v) { return uint8_t(v); }
uint8_t b1(uint32_t v) { return uint8_t(v >> 8); }

// on marks a part for writing; part is the partition name looked up in the device map and printed
// as the item name.
struct Selection {
    bool on = false;
    const char *part = nullptr;
};

// The digit after `mark` in `text`, or null when `mark` is missing.
char *copy_digit(char *text, const char *mark) {
    // Returns a pointer into text itself, so writing through it edits bootargs or bootcmd in
    // place. When mark ends the text, it points at the terminator, which the digit checks then
    // refuse.
    char *at = std::strstr(text, mark);
    return at ? at + std::strlen(mark) : nullptr;
}

void print_item(const install_item &it) {
    std::printf("Update %s partition:\n", it.name);
    std::printf("dev \t    = %s\n", it.dev);
    std::printf("offset   = 0x%08X\n", it.offset);
    std::printf("size\t    = 0x%08X (%d K)\n", it.size, int(it.size >> 10));
    std::printf("addr\t    = 0x%08X\n", it.addr);
    std::printf("flag\t    = 0x%08X\n", it.flag);
    std::printf("date\t    = %d/%d/%d\n", int(it.date >> 16), int(it.date >> 8 & 0xFF), int(it.date & 0xFF));
    // Each byte of the version is printed as one field, so 0x01020304 prints as 1.2.3.4.
    std::printf("version = %d.%d.%d.%d\n", int(it.version >> 24), int(it.version >> 16 & 0xFF),
                int(it.version >> 8 & 0xFF), int(it.version & 0xFF));
}

// patch rewrites bootargs in place within its buffer size; a nonzero result means the new text did
// not fit.
int patch_memory(ptb_table &t, int (*patch)(char *, size_t)) {
    if (patch(t.bootargs, sizeof t.bootargs) == 0)
        return 0;
    std::fprintf(stderr, "bootargs too long for the memory setting of the new boot loader!\n");
    return -1;
}
} // namespace

int UPFW_run_update(const char *path) {
    upfw_header h;
    if (image_get_header_info(path, &h) != 0) {
        std::fprintf(stderr, "image_get_header_info faild!\n");
        return -1;
    }
    std::puts("Get old ptb information!");
    ptb_table t;
    get_env_mtd_table(&t); // an unreadable bootargs/bootcmd is left empty and refused below
    // Taken before any edit, so the rollback after a failed save restores exactly the texts that
    // were loaded.
    const ptb_table old = t;

    std::printf("Verify image %s \n", path);
    // The check runs before anything is written; every return up to the write loop leaves flash
    // untouched.
    if (UPFW_verify(path, 0) != 0) {
        std::fprintf(stderr, "Verify update firmware faild!\n");
        return -2;
    }
    std::puts("Get mtd device information!");
    mtd_item items[PTB_PARTS];
    if (get_mtd_info(items) != 0) {
        std::fprintf(stderr, "get_mtd_info faild!\n");
        return -4;
    }

    char *fs = copy_digit(t.bootargs, "=fs");
    if (!fs) {
        std::fprintf(stderr, "cmdline: %s \n", t.bootargs);
        std::fprintf(stderr, "bootargs not find fs, maybe NFS!\n");
        return -4;
    }
    if (*fs != '1' && *fs != '2') {
        std::fprintf(stderr, "unknow fs partition!\n");
        return -4;
    }
    // Guaranteed to be 1 or 2 by the check above.
    const int current = *fs - '0';
    std::puts(current == 2 ? "  current is fs2 " : "  current is fs1 ");
    char *ker = copy_digit(t.bootcmd, "ker");
    if (!ker) {
        std::fprintf(stderr, " bootcmd is null!\n");
        return -4;
    }
    if (*ker != '1' && *ker != '2') {
        std::fprintf(stderr, "  unknow bootcmd!\n");
        return -4;
    }
    std::puts(*ker == '2' ? "  current is ker2 " : "  current is ker1 ");
    // Writing one copy's kernel while the other copy's kernel boots would
    // overwrite the running system.
    if (*ker - '0' != current) {
        std::fprintf(stderr, "bootargs names fs%d but bootcmd names ker%c: the system copy is unclear, not updating!\n",
                     current, *ker);
        return -4;
    }
    *fs = current == 1 ? '2' : '1';
    *ker = *fs;

    // By now both texts in t name the other copy (fs1 and ker1 become fs2 and ker2, or the
    // reverse). The change reaches flash only through set_env_cmdline. U and L are the recorded
    // versions of the boot loader and logo now on flash.
    const uint32_t U = t.rec[PTB_UBOOT].version, L = t.rec[PTB_LOGO].version;
    const upfw_part *E = h.part;
    Selection sel[UPFW_PARTS];
    // The new boot loader needs the memory patch of bootargs. It is applied
    // whenever the boot loader on flash is the image's or a later build,
    // written by this run or by an earlier one that failed or was cut before
    // its switch (its record already names the new build then).
    if (upfw_part_present(E[UPFW_BLD]) && b1(E[UPFW_BLD].version) == b1(U)) {
        // Only a strictly newer build is written, but an equal build still gets the memory patch
        // below.
        if (b0(U) < b0(E[UPFW_BLD].version))
            sel[UPFW_BLD] = {true, "uboot"};
        if (check_is_32ch_model() && patch_memory(t, cmdline_mem_1224m) != 0)
            return -4;
    }
    if (upfw_part_present(E[UPFW_BLD2]) && b1(E[UPFW_BLD2].version) == b1(U) &&
        b0(U) < b0(E[UPFW_BLD2].version))
        sel[UPFW_BLD2] = {true, "uboot"};
    // On this model the first boot loader part is never written. The second one is chosen by its
    // low byte alone, without the b1 match, and the 2048m patch is applied whenever the image
    // carries that part.
    if (check_is_9464()) {
        sel[UPFW_BLD] = {};
        if (upfw_part_present(E[UPFW_BLD2])) {
            if (b0(U) < b0(E[UPFW_BLD2].version))
                sel[UPFW_BLD2] = {true, "uboot"};
            if (patch_memory(t, cmdline_mem_2048m) != 0)
                return -4;
        }
    }
    // Any different version with the same second byte is written, including an older one.
    if (upfw_part_present(E[UPFW_JPG]) && b1(E[UPFW_JPG].version) == b1(L) && E[UPFW_JPG].version != L)
        sel[UPFW_JPG] = {true, "logo"};
    // Kernel and root file system are required; their absence returns before any flash write,
    // since all writes happen in the loop below.
    if (!upfw_part_present(E[UPFW_FS])) {
        std::fprintf(stderr, "No filesys image!\n");
        return -9;
    }
    sel[UPFW_FS] = {true, current == 1 ? "fs2" : "fs1"};
    if (!upfw_part_present(E[UPFW_KER])) {
        std::fprintf(stderr, "No kernel image!\n");
        return -8;
    }
    sel[UPFW_KER] = {true, current == 1 ? "ker2" : "ker1"};

    // Order: boot loaders first among the parts, then kernel, file system, logo and the second
    // boot loader. Any failure returns before the texts are switched, so the next boot still uses
    // the running copy.
    for (int i : {UPFW_BLD, UPFW_KER, UPFW_FS, UPFW_JPG, UPFW_BLD2}) {
        if (!sel[i].on)
            continue;
        install_item it{};
        std::snprintf(it.name, sizeof it.name, "%s", sel[i].part);
        // If several entries match, the last one's device is used; if none matches, it.dev stays
        // empty.
        for (const mtd_item &m : items)
            if (std::strncmp(m.name, sel[i].part, sizeof m.name) == 0)
                std::snprintf(it.dev, sizeof it.dev, "%s", m.dev);
        it.offset = E[i].offset;
        it.size = E[i].size;
        it.flag = E[i].flag;
        it.addr = E[i].addr;
        it.version = E[i].version;
        it.date = E[i].date;
        it.crc = E[i].crc;
        it.pad = 1;
        print_item(it);
        std::fflush(stdout);
        clean_memory_and_sync();
        // Boot loader parts go to the SPI writer, everything else to the NAND writer.
        bool spi = i == UPFW_BLD || i == UPFW_BLD2;
        int rc = spi ? spi_flash_write_file(path, &it) : nand_flash_write_file(path, &it);
        clean_memory_and_sync();
        if (rc != 0) {
            if (spi)
                return -5;
            if (i == UPFW_KER)
                return -8;
            if (i == UPFW_FS)
                return -9;
            std::fprintf(stderr, "nand_flash_write_file unkown parttition faild!\n");
            return -1;
        }
    }

    if (set_env_cmdline(&t) != 0) {
        std::fprintf(stderr, "set_env_cmdline faild!\n");
        // A save can fail after its first copy already holds the new texts;
        // put the old ones back so the next boot still takes the old copy.
        set_env_cmdline(&old);
        return -4;
    }
    return 0;
}

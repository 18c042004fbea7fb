// Writers of one image part into an MTD partition, each proving the write by
// reading it back before the partition's record in the boot environment is
// updated: SPI NOR for the boot loader, NAND (bad blocks, page padding) for
// kernel, root file system and boot logo.
#pragma once
#include <cstddef>
#include <cstdint>

struct install_item {
    char dev[32];  // MTD device of the target partition ("/dev/mtd4")
    char name[32]; // partition name, one of g_part_str
    uint32_t offset;
    uint32_t size;
    uint32_t flag;
    uint32_t addr;
    uint32_t version;
    uint32_t date;
    uint32_t pad; // 1: the last page may be short and is padded with 0xFF
    uint32_t crc; // the part's CRC-32 from the image header
};

constexpr uint32_t SPI_CHUNK = 10240;

// Both writers also check the part's bytes as read back from flash against
// item->crc. 0 / -1 (the partition's record is then unchanged).
int spi_flash_write_file(const char *image, const install_item *item);
int nand_flash_write_file(const char *image, const install_item *item);

// Drops the page cache and runs `sync`. 0 / -1.
int clean_memory_and_sync();
// Zeroed memory (free with std::free); null when there is none.
void *xzalloc(size_t size);
uint32_t nand_page_crc(const void *buf, size_t len);

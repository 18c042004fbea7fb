// IEEE 802.3 CRC-32, reflected, polynomial 0xEDB88320, zlib convention.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint32_t crc32_tab[256];

// Running CRC: pass 0 first, then the previous result.
uint32_t crc32(uint32_t crc, const void *buf, size_t len);
// The same without the complements on entry and exit.
uint32_t crc32_no_comp(uint32_t crc, const void *buf, size_t len);
uint32_t crc32_wd(uint32_t crc, const void *buf, size_t len);

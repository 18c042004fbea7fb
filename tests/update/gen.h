// Test-side generators, written apart from the code under test: firmware
// images with any header (also broken ones) and environment copies, with
// zlib's crc32 as the checksum.
#pragma once
#include "temp_root.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct GenPart {
    std::string name;
    std::string data;
    uint32_t version = 0, addr = 0, flag = 0, date = 0;
    // Overrides of the header fields (e.g. a bad CRC or an offset past the end).
    int64_t offset = -1, size = -1, crc = -1;
};

// An image: 2048-byte header, then the parts in order. parts[i] is entry i;
// an entry with an empty name and no data stays zero.
std::string gen_image(const std::vector<GenPart> &parts, const std::string &version_text = "9.0.19-r3");

// Bytes of deterministic noise.
std::string noise(size_t n, uint32_t seed);

uint32_t zcrc(const std::string &s);
// zlib's crc32 (kept out of the tests' own namespace: the names clash).
uint32_t zlib_crc(uint32_t crc, const void *p, size_t n);
void put32(std::string &s, size_t at, uint32_t v);
uint32_t get32(const std::string &s, size_t at);

// One 64 KiB environment copy holding the texts ("a=1", ...) and the flag.
std::string gen_env_copy(const std::vector<std::string> &texts, uint8_t flag, bool good_crc = true);
// Texts of a copy (up to the empty text).
std::vector<std::string> env_copy_texts(const std::string &copy);

// A test root with NVR_ROOT set and "/dev/mtd1" as the environment device.
class UpdateRoot {
public:
    explicit UpdateRoot(bool nand = false);
    ~UpdateRoot();
    TempRoot root;
    std::string mtd1() const { return root.path("/dev/mtd1"); }
    void write_copies(const std::string &c0, const std::string &c1);
    std::string copy(int i) const;
    // Adds a fake kxchip_update that prints `model`.
    void set_model(const std::string &model) const;

private:
    std::unique_ptr<ScopedRootEnv> env_;
};

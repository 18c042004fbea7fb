// One copy of the boot-loader environment as it lies on flash:
//   0..3      CRC-32 of bytes 4..65535 (little-endian)
//   4..65534  name=value texts, each NUL-ended, closed by an empty text
//   65535     flag byte: serial counter of the copy's writes
// Pure memory operations; fw_env.cpp adds the flash.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class EnvImage {
public:
    static constexpr size_t kSize = 0x10000;
    static constexpr size_t kData = kSize - 4;  // CRC-covered area, flag included
    static constexpr size_t kText = kData - 1;  // where the texts may lie

    EnvImage() : buf_{} {}

    unsigned char *raw() { return buf_.data(); }
    const unsigned char *raw() const { return buf_.data(); }
    unsigned char *data() { return buf_.data() + 4; }
    const unsigned char *data() const { return buf_.data() + 4; }

    uint32_t stored_crc() const;
    uint32_t computed_crc() const;
    bool crc_ok() const { return stored_crc() == computed_crc(); }
    uint8_t flag() const { return buf_[kSize - 1]; }
    void set_flag(uint8_t f) { buf_[kSize - 1] = f; }
    void seal(); // stores the CRC of the data area

    // Offset in the data area of the closing empty text; -1 when the texts
    // run into the flag byte without one.
    long end() const;
    // Value text of `name`, NUL-terminated inside the image; null when absent
    // or the environment is not terminated.
    const char *get(std::string_view name) const;
    // Replaces or adds name=value in memory. -1 and nothing changed when the
    // texts would reach the flag byte, the name is empty or holds '=', or the
    // environment is not terminated (`overflow` then tells which).
    int set(std::string_view name, std::string_view value, bool *overflow = nullptr);
    // Removes `name`; 0 also when it was absent, -1 when not terminated.
    int remove(std::string_view name);
    // Every text in stored order; false when not terminated.
    bool texts(std::vector<std::string_view> &out) const;

    // Replaces the texts with the built-in default (the flag stays).
    void load_default();

private:
    // Offset and length (with its NUL) of the text of `name`: 1 found, 0 not, -1 unterminated.
    int find(std::string_view name, size_t &off, size_t &len) const;

    std::array<unsigned char, kSize> buf_;
};

// The built-in environment used when neither copy has a good CRC (180 bytes).
std::string_view env_default_texts();

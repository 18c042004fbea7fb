/*
 * Edits one in-memory environment copy. The texts sit back to back after the 4-byte CRC, and every
 * operation first finds the closing empty text with end() and refuses to work on an unterminated
 * area. set removes an existing text and appends the new one before the closing text, so a changed
 * variable moves to the end. seal recomputes the CRC over the whole data area, flag included, so
 * it must follow the last change to the texts or the flag.
 */
#include "env_image.h"

#include "crc32.h"

#include <cstring>

namespace {
// The trailing "\0" and the literal's own terminator put two NULs after the last text: its end and
// the closing empty text. The assert pins the length env_default_texts returns, terminator
// included.
constexpr char kDefault[] =
    "bootcmd=bootp; setenv bootargs root=/dev/nfs nfsroot=${serverip}:${rootpath} "
    "ip=${ipaddr}:${serverip}:${gatewayip}:${netmask}:${hostname}::off; bootm\0"
    "bootdelay=5\0"
    "baudrate=115200\0"
    "\0";
static_assert(sizeof kDefault == 180);
} // namespace

std::string_view env_default_texts() { return {kDefault, sizeof kDefault}; }

uint32_t EnvImage::stored_crc() const {
    return uint32_t(buf_[0]) | uint32_t(buf_[1]) << 8 | uint32_t(buf_[2]) << 16 | uint32_t(buf_[3]) << 24;
}

uint32_t EnvImage::computed_crc() const { return crc32(0, data(), kData); }

void EnvImage::seal() {
    uint32_t c = computed_crc();
    for (int i = 0; i < 4; ++i)
        buf_[i] = uint8_t(c >> (8 * i));
}

long EnvImage::end() const {
    const unsigned char *d = data();
    size_t i = 0;
    while (i < kText) {
        if (d[i] == 0)
            return long(i);
        // memchr stops at kText, so the flag byte never ends a text.
        const void *nul = std::memchr(d + i, 0, kText - i);
        if (!nul)
            return -1;
        i = size_t(static_cast<const unsigned char *>(nul) - d) + 1;
    }
    return -1;
}

int EnvImage::find(std::string_view name, size_t &off, size_t &len) const {
    const unsigned char *d = data();
    size_t i = 0;
    while (i < kText) {
        if (d[i] == 0)
            return 0;
        const void *nul = std::memchr(d + i, 0, kText - i);
        if (!nul)
            return -1;
        size_t n = size_t(static_cast<const unsigned char *>(nul) - (d + i));
        // The name must be followed by '=': "boot" does not match "bootdelay=5".
        if (n > name.size() && d[i + name.size()] == '=' && std::memcmp(d + i, name.data(), name.size()) == 0) {
            off = i;
            len = n + 1;
            return 1;
        }
        i += n + 1;
    }
    return -1;
}

const char *EnvImage::get(std::string_view name) const {
    size_t off = 0, len = 0;
    if (name.empty() || find(name, off, len) != 1)
        return nullptr;
    return reinterpret_cast<const char *>(data() + off + name.size() + 1);
}

int EnvImage::remove(std::string_view name) {
    size_t off = 0, len = 0;
    int f = find(name, off, len);
    if (f <= 0)
        return f;
    long e = end();
    unsigned char *d = data();
    // Move the following texts and the closing empty text down.
    std::memmove(d + off, d + off + len, size_t(e) + 1 - (off + len));
    std::memset(d + size_t(e) + 1 - len, 0, len);
    return 0;
}

int EnvImage::set(std::string_view name, std::string_view value, bool *overflow) {
    if (overflow)
        *overflow = false;
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        value.find('\0') != std::string_view::npos)
        return -1;
    long e = end();
    if (e < 0)
        return -1;
    size_t off = 0, len = 0;
    if (find(name, off, len) != 1)
        len = 0;
    // The room is checked before the old text goes, so a set that does not fit changes nothing.
    size_t start = size_t(e) - len;
    size_t need = name.size() + value.size() + 3;
    if (need > kText - start) {
        if (overflow)
            *overflow = true;
        return -1;
    }
    if (len)
        remove(name);
    unsigned char *d = data() + start;
    std::memcpy(d, name.data(), name.size());
    d[name.size()] = '=';
    std::memcpy(d + name.size() + 1, value.data(), value.size());
    d[name.size() + 1 + value.size()] = 0;
    d[name.size() + 2 + value.size()] = 0;
    return 0;
}

bool EnvImage::texts(std::vector<std::string_view> &out) const {
    out.clear();
    long e = end();
    if (e < 0)
        return false;
    const char *d = reinterpret_cast<const char *>(data());
    for (size_t i = 0; i < size_t(e);) {
        std::string_view t(d + i);
        out.push_back(t);
        i += t.size() + 1;
    }
    return true;
}

void EnvImage::load_default() {
    // The whole text area is zeroed, so nothing of the old texts remains past the 180 default
    // bytes.
    std::memset(data(), 0, kText);
    std::string_view t = env_default_texts();
    std::memcpy(data(), t.data(), t.size());
}

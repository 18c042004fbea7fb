/*
 * Backs fake hardware with files under the temporary root. Each I2C device is a file named for its
 * address and holds its register bytes. /dev/mem is a sparse file that reaches one page past
 * MDIO_PHYS_ADDR, and PHY registers sit in a separate /dev/mem.phy file. Window words use
 * positioned I/O at MDIO_PHYS_ADDR plus the offset without creating the file, so add_mem must run
 * first.
 */
#include "hw_fakes.h"

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
std::string reg_name(unsigned addr) {
    char buf[32];
    // Two lower-case hex digits: 0x42 gives "/dev/i2c-0.42", 0xE0 gives "/dev/i2c-0.e0".
    std::snprintf(buf, sizeof buf, "/dev/i2c-0.%02x", addr);
    return buf;
}

// Writes the value's bytes in host order; without `create` the file must already exist, and a
// failed open or a short write throws.
void pwrite_word(const std::string &path, off_t at, uint32_t value, bool create) {
    int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0), 0644);
    if (fd < 0 || ::pwrite(fd, &value, sizeof value, at) != sizeof value)
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}
} // namespace

void HwRoot::add_i2c_device(unsigned addr, const std::string &regs) const { root_.write(reg_name(addr), regs); }

std::string HwRoot::i2c_registers(unsigned addr) const { return root_.read(reg_name(addr)); }

void HwRoot::add_mem(uint32_t short_by) const {
    std::string path = root_.path("/dev/mem");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Length is MDIO_PHYS_ADDR + 4096 - short_by; short_by 3096 ends the file 1000 bytes into the
    // page.
    if (fd < 0 || ::ftruncate(fd, off_t(MDIO_PHYS_ADDR) + 4096 - short_by) != 0)
        throw std::runtime_error("cannot make " + path);
    ::close(fd);
}

void HwRoot::set_window_word(uint32_t offset, uint32_t value) const {
    pwrite_word(root_.path("/dev/mem"), off_t(MDIO_PHYS_ADDR) + offset, value, false);
}

uint32_t HwRoot::window_word(uint32_t offset) const {
    uint32_t v = 0;
    int fd = ::open(root_.path("/dev/mem").c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, &v, sizeof v, off_t(MDIO_PHYS_ADDR) + offset) != sizeof v)
        throw std::runtime_error("cannot read /dev/mem");
    ::close(fd);
    return v;
}

void HwRoot::set_phy_register(unsigned phy, unsigned reg, uint32_t value) const {
    // One 4-byte slot per register, 32 per PHY: PHY 4 register 2 is at byte (4*32+2)*4 = 520.
    pwrite_word(root_.path("/dev/mem.phy"), off_t(phy * 32 + reg) * 4, value, true);
}

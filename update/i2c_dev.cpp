/*
 * Gives the update tool I2C access that either goes straight to the kernel bus driver or, when the
 * bus path is a regular file, emulates the driver over per-device register files. i2c_open decides
 * which case applies and records emulated descriptors in a map keyed by descriptor number.
 * i2c_ioctl, i2c_xfer_read and i2c_xfer_write look that map up on every call and pass unknown
 * descriptors to the system calls unchanged. On top of these sit helpers that select a device, set
 * one-byte widths and read register ranges, each opening and closing the bus itself.
 */
#include "i2c_dev.h"

#include "nvr_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// State of an emulated bus descriptor: what the driver would remember.
struct FakeBus {
    std::string path; // host path of the bus file
    // Stays -1 until a SLAVE or SLAVE_FORCE ioctl selects a device, so a register access before
    // selection fails with EINVAL.
    int addr = -1;
    unsigned long reg_width = 1, data_width = 1; // 1 = not set to one byte yet
};

// A function-local static, so the map exists on first use. It holds one entry per emulated
// descriptor that is open.
std::map<int, FakeBus> &fake_buses() {
    static std::map<int, FakeBus> buses;
    return buses;
}

// The pointer refers into a std::map node, which stays valid until i2c_close erases that
// descriptor's entry.
FakeBus *fake_of(int fd) {
    auto it = fake_buses().find(fd);
    return it == fake_buses().end() ? nullptr : &it->second;
}

// For example, addr 0x50 on "/dev/i2c-0" gives "/dev/i2c-0.50".
std::string register_file(const FakeBus &bus) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%02x", unsigned(bus.addr));
    return bus.path + suffix;
}

// One register of the selected device: read (write == false) into *value or
// write *value. 0 or -1 with errno.
int fake_register(const FakeBus &bus, unsigned reg, unsigned char *value, bool write) {
    // Access needs a selected device and both widths set to 0 (one byte) by i2c_set_byte_widths;
    // the initial widths of 1 fail here.
    if (bus.addr < 0 || bus.reg_width != 0 || bus.data_width != 0) {
        errno = EINVAL;
        return -1;
    }
    // The file is reopened on every access, so edits to a register file show up on the next
    // transfer. O_NOFOLLOW refuses a register file that is a symbolic link.
    int fd = ::open(register_file(bus).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        errno = ENXIO; // no device answers at this address
        return -1;
    }
    struct stat st {};
    int rc = -1;
    // The register must lie inside the file: a 16-byte file serves registers 0 to 15, and register
    // 16 fails with EIO.
    if (::fstat(fd, &st) == 0 && off_t(reg) < st.st_size) {
        ssize_t n = write ? ::pwrite(fd, value, 1, reg) : ::pread(fd, value, 1, reg);
        rc = n == 1 ? 0 : -1;
    }
    if (rc != 0)
        errno = EIO;
    ::close(fd);
    return rc;
}

} // namespace

int i2c_open(const char *bus) {
    std::string path = nvr_path(bus);
    // Real device nodes get no map entry, so every later call on them goes to the kernel.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fake_buses()[fd] = FakeBus{path};
    return fd;
}

int i2c_close(int fd) {
    // The entry is erased before the close, so a descriptor number the kernel hands out again
    // cannot inherit emulated state.
    fake_buses().erase(fd);
    return ::close(fd);
}

int i2c_ioctl(int fd, unsigned long request, unsigned long arg) {
    FakeBus *bus = fake_of(fd);
    if (!bus)
        return ::ioctl(fd, request, arg);
    switch (request) {
    case i2c::SLAVE:
    case i2c::SLAVE_FORCE:
        // Only 8-bit addresses fit the register file name; 0x1A2, for example, is refused with
        // EINVAL.
        if (arg > 0xFF) {
            errno = EINVAL;
            return -1;
        }
        bus->addr = int(arg);
        return 0;
    case i2c::REG_WIDTH:
        bus->reg_width = arg;
        return 0;
    case i2c::DATA_WIDTH:
        bus->data_width = arg;
        return 0;
    // Emulation knows only the four driver requests; any other behaves like an ioctl the device
    // does not support.
    default:
        errno = ENOTTY;
        return -1;
    }
}

ssize_t i2c_xfer_read(int fd, void *buf, size_t count) {
    FakeBus *bus = fake_of(fd);
    if (!bus)
        return ::read(fd, buf, count);
    auto *p = static_cast<unsigned char *>(buf);
    // buf[0] carries the register number in and the value out, so only a one-byte transfer has
    // meaning here.
    if (count != 1) {
        errno = EINVAL;
        return -1;
    }
    return fake_register(*bus, p[0], p, false) == 0 ? 1 : -1;
}

ssize_t i2c_xfer_write(int fd, const void *buf, size_t count) {
    FakeBus *bus = fake_of(fd);
    if (!bus)
        return ::write(fd, buf, count);
    const auto *p = static_cast<const unsigned char *>(buf);
    if (count != 2) {
        errno = EINVAL;
        return -1;
    }
    unsigned char value = p[1];
    return fake_register(*bus, p[0], &value, true) == 0 ? 2 : -1;
}

int i2c_set_byte_widths(int fd) {
    // The || short-circuits, so the data width is left unset when setting the register width
    // fails.
    return i2c_ioctl(fd, i2c::REG_WIDTH, 0) < 0 || i2c_ioctl(fd, i2c::DATA_WIDTH, 0) < 0 ? -1 : 0;
}

int i2c_select_byte_device(int fd, unsigned addr, unsigned long request) {
    return i2c_ioctl(fd, request, addr) < 0 ? -1 : i2c_set_byte_widths(fd);
}

int i2c_read_registers(int fd, unsigned first, size_t count, unsigned char *buf, const char *error_format) {
    // first is checked before the subtraction so it cannot wrap. With first 0xF0, a count of 16
    // ends at 0xFF and is accepted; a count of 17 is refused.
    if (!buf || first > 0xFF || count > 0x100 - first)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        unsigned reg = first + unsigned(i);
        // The read protocol takes the register number from the byte it is about to overwrite.
        buf[i] = static_cast<unsigned char>(reg);
        ssize_t n = i2c_xfer_read(fd, &buf[i], 1);
        if (n != 1) {
            std::printf(error_format, reg);
            // A read that returns 0 bytes becomes -1, so the caller always sees a negative value.
            return n < 0 ? int(n) : -1;
        }
    }
    return 0;
}

int i2c_read(unsigned addr, unsigned first, size_t count, unsigned char *buf) {
    if (!buf)
        return -1;
    int fd = i2c_open(I2C_BUS_PATH);
    if (fd < 0) {
        std::fputs("Unable to open i2c bus 2!!!", stdout);
        return fd;
    }
    int rc = i2c_select_byte_device(fd, addr, i2c::SLAVE);
    if (rc == 0)
        rc = i2c_read_registers(fd, first, count, buf, "read addr 0x%x error. \n");
    i2c_close(fd);
    return rc;
}

int check_pse_ir808ar() {
    int fd = i2c_open(I2C_BUS_PATH);
    if (fd < 0) {
        std::fputs("Unable to open i2c bus 2!!!", stdout);
        return 1;
    }
    unsigned char byte = 0;
    // && short-circuits, so no read is tried when selecting the device or setting its widths
    // fails.
    bool answered = i2c_select_byte_device(fd, 0xE0, i2c::SLAVE_FORCE) == 0 && i2c_xfer_read(fd, &byte, 1) == 1;
    i2c_close(fd);
    std::fputs(answered ? "pse is ir808ar!!!" : "pse is not ir808ar!!!", stdout);
    return answered ? 1 : 0;
}

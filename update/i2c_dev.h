// I2C bus access through the i2c-dev interface of the SoC's bus driver.
//
// The driver takes device addresses in their 8-bit form and has two ioctls of
// its own that set the width of the register address and of the data (value
// 0 = one byte). With one-byte widths, read(fd, buf, 1) reads the register
// whose number is in buf[0] into buf[0], and write(fd, {reg, value}, 2)
// writes one register.
//
// When the bus path is a regular file (a recorder root for tests or a demo),
// the bus is emulated: "<bus>.<addr>" (two lower-case hex digits of the 8-bit
// address, e.g. "/dev/i2c-0.a2") is the register file of one device, one byte
// per register; a missing file is a device that does not answer, and a
// register beyond the file's end fails to read or write.
#pragma once
#include <cstddef>
#include <sys/types.h>

namespace i2c {
constexpr unsigned long SLAVE = 0x0703;       // select a device
constexpr unsigned long SLAVE_FORCE = 0x0706; // select even when a kernel driver holds it
constexpr unsigned long REG_WIDTH = 0x0709;   // register address width, 0 = 8 bits
constexpr unsigned long DATA_WIDTH = 0x070A;  // data width, 0 = 8 bits
} // namespace i2c

constexpr const char *I2C_BUS_PATH = "/dev/i2c-0";

// The bus named by a recorder path (through nvr_path), opened read-write.
// A descriptor or -1 (errno set).
int i2c_open(const char *bus);
int i2c_close(int fd);
int i2c_ioctl(int fd, unsigned long request, unsigned long arg);
ssize_t i2c_xfer_read(int fd, void *buf, size_t count);
ssize_t i2c_xfer_write(int fd, const void *buf, size_t count);

// Sets the register and data widths to one byte. 0 / -1.
int i2c_set_byte_widths(int fd);
// Selects `addr` with `request` (SLAVE or SLAVE_FORCE) and sets both widths
// to one byte. 0 / -1.
int i2c_select_byte_device(int fd, unsigned addr, unsigned long request);

// Reads `count` one-byte registers from `first` on a selected device. On a
// failed read prints `error_format` with the register and returns the
// read's result (negative; a read of no byte gives -1). Registers are 8-bit:
// a range past 0xFF is refused with -1.
int i2c_read_registers(int fd, unsigned first, size_t count, unsigned char *buf, const char *error_format);

// Reads `count` registers from `first` of device `addr` on "/dev/i2c-0".
// 0 / negative.
int i2c_read(unsigned addr, unsigned first, size_t count, unsigned char *buf);

// The PoE power controller answers a one-byte read at 0xE0. 1 / 0; a bus
// that cannot be opened counts as 1.
int check_pse_ir808ar();

/*
 * Keeps the chip-information record in the boot environment through callbacks registered with
 * chipinfo_use_env, and falls back to the DM2016 EEPROM over I2C. kxchip_read prefers the
 * environment value. When it is absent, kxchip_read reads the first 32 EEPROM bytes and writes
 * them back through kxchip_write; when the EEPROM cannot be read it uses the built-in default. The
 * dm2016 functions open the bus with the device address set and move single bytes, pacing each
 * written byte by a write-cycle wait.
 */
#include "chipinfo.h"

#include "i2c_dev.h"
#include "nvr_path.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Only the pointer is kept, so the table passed to chipinfo_use_env must outlive every later call.
const chipinfo_env *g_env = nullptr;

const char *env_get(const char *name) { return g_env && g_env->get ? g_env->get(name) : nullptr; }

int env_set(const char *name, const char *value) { return g_env && g_env->set ? g_env->set(name, value) : -1; }

void wait_write_cycle() {
    // With nvr_time_scale() returning 1 this is 12 ms per byte; the scale stretches or shortens
    // every wait.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(DM2016_WRITE_WAIT_MS * nvr_time_scale()));
}

} // namespace

void chipinfo_use_env(const chipinfo_env *env) { g_env = env; }

int kxchip_write(const char *text) {
    if (!text || env_set("chipinfo", text) != 0)
        return -1;
    const char *stored = env_get("chipinfo");
    // A set that reports success still fails here when the read-back value differs from the text.
    return stored && std::strcmp(stored, text) == 0 ? 0 : -1;
}

int kxchip_read(char *dest) {
    if (!dest) {
        std::fputs("Chipinfo pointer error!", stdout);
        return -1;
    }
    if (const char *value = env_get("chipinfo")) {
        std::strncpy(dest, value, CHIPINFO_LEN);
        return 0;
    }
    // One byte longer than the record and zeroed, so the 32 bytes read always form a terminated
    // text for kxchip_write.
    char record[CHIPINFO_LEN + 1] = {};
    int rc = -1;
    int fd = dm2016_open();
    if (fd >= 0) {
        rc = dm2016_eeprom_read(fd, 0, CHIPINFO_LEN, reinterpret_cast<unsigned char *>(record));
        dm2016_close(fd);
    }
    if (rc != 0) {
        // A failed EEPROM read still returns 0, with the default record in dest.
        std::memcpy(dest, CHIPINFO_DEFAULT, CHIPINFO_LEN);
        std::fputs("There is no Chipinfo in the env. Use default Chipinfo.", stdout);
        return 0;
    }
    if (kxchip_write(record) != 0) {
        std::fputs("Write Chipinfo error.", stdout);
        return 0;
    }
    std::fputs("Recover form dm2016.", stdout);
    std::memcpy(dest, record, CHIPINFO_LEN);
    return 0;
}

int dm2016_open() {
    int fd = i2c_open(I2C_BUS_PATH);
    if (fd < 0) {
        std::fputs("Unable to open i2c bus 2!!!", stdout);
        return fd;
    }
    if (i2c_ioctl(fd, i2c::SLAVE, DM2016_I2C_ADDR) < 0) {
        i2c_close(fd);
        return -1;
    }
    return fd;
}

int dm2016_close(int fd) { return i2c_close(fd); }

int dm2016_eeprom_read(int fd, unsigned first, size_t count, unsigned char *buf) {
    if (!buf || i2c_set_byte_widths(fd) != 0)
        return -1;
    return i2c_read_registers(fd, first, count, buf, "dm2016 read addr 0x%x error. \n");
}

int dm2016_eeprom_write(int fd, unsigned first, size_t count, const unsigned char *data) {
    // first is checked before 0x100 - first, so the subtraction cannot wrap: first 0xF0 takes up
    // to 16 bytes, and 17 are refused.
    if (!data || first > 0xFF || count > 0x100 - first || i2c_set_byte_widths(fd) != 0)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        // Each byte goes out as its own address/data pair and is followed by a full write-cycle
        // wait.
        const unsigned char pair[2] = {static_cast<unsigned char>(first + i), data[i]};
        ssize_t n = i2c_xfer_write(fd, pair, sizeof pair);
        if (n != ssize_t(sizeof pair)) {
            std::perror("write_dm2016_eeprom");
            return n < 0 ? int(n) : -1;
        }
        wait_write_cycle();
    }
    return 0;
}

int kx_dm2016_open() { return dm2016_open(); }
int kx_dm2016_close(int fd) { return dm2016_close(fd); }
int kx_dm2016_eeprom_read(int fd, unsigned first, size_t count, unsigned char *buf) {
    return dm2016_eeprom_read(fd, first, count, buf);
}

// The chip-information record: a 32-character text in the boot environment
// variable `chipinfo`, recovered from the DM2016 EEPROM (bytes 0-31, device
// 0xA2 on "/dev/i2c-0") when the variable is missing.
#pragma once
#include <cstddef>

constexpr size_t CHIPINFO_LEN = 32;
constexpr const char *CHIPINFO_DEFAULT = "KXN940402H10EU000000S20000000010";
constexpr unsigned DM2016_I2C_ADDR = 0xA2;
constexpr int DM2016_WRITE_WAIT_MS = 12; // write cycle of one byte (times NVR_TIME_SCALE)

// The boot environment as the record needs it: the value of a variable (null
// when absent) and a set that writes the store (0 / -1). Wired to the
// environment store by the program; while none is wired, lookups find
// nothing and sets fail.
struct chipinfo_env {
    const char *(*get)(const char *name);
    int (*set)(const char *name, const char *value);
};
void chipinfo_use_env(const chipinfo_env *env);

// Copies the record into `dest` (32 bytes, no terminator added). 0; -1 only
// for a null destination.
int kxchip_read(char *dest);
// Stores `text` as `chipinfo` and reads it back: 0 when the stored value
// equals the text.
int kxchip_write(const char *text);

int dm2016_open();
int dm2016_close(int fd);
// One byte per address from `first`; addresses are 8-bit, a range past 0xFF
// is refused. 0 / negative.
int dm2016_eeprom_read(int fd, unsigned first, size_t count, unsigned char *buf);
int dm2016_eeprom_write(int fd, unsigned first, size_t count, const unsigned char *data);

int kx_dm2016_open();
int kx_dm2016_close(int fd);
int kx_dm2016_eeprom_read(int fd, unsigned first, size_t count, unsigned char *buf);

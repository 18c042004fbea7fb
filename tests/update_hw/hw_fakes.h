// A recorder root with the file-backed I2C bus and /dev/mem window.
#pragma once
#include "mdio.h"
#include "temp_root.h"

#include <cstdint>
#include <string>

class HwRoot {
public:
    HwRoot() : env_(root_.dir()) {}
    const TempRoot &root() const { return root_; }

    void add_i2c_bus() const { root_.write("/dev/i2c-0", ""); }
    // A device answering at the 8-bit address with these registers.
    void add_i2c_device(unsigned addr, const std::string &regs) const;
    std::string i2c_registers(unsigned addr) const;

    // A sparse /dev/mem covering the MDIO window; `short_by` bytes cut off
    // its end.
    void add_mem(uint32_t short_by = 0) const;
    void set_window_word(uint32_t offset, uint32_t value) const;
    uint32_t window_word(uint32_t offset) const;
    // Emulated controller: PHY `phy` answers `value` for register `reg`.
    void set_phy_register(unsigned phy, unsigned reg, uint32_t value) const;

private:
    TempRoot root_;
    ScopedRootEnv env_;
};

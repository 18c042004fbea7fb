// The SoC's MDIO controller, reached through a 1 KiB register window of
// "/dev/mem" at its physical address, and the Ethernet PHY identifier read
// through it.
//
// Under a recorder root "/dev/mem" is a regular (sparse) file standing for
// physical memory, mapped at the same offset. When "/dev/mem.phy" exists
// beside it, it emulates the controller: 32 PHYs x 32 registers of 32-bit
// words (host order, word (phy * 32 + reg) at byte 4 * that); a command then
// completes at once. Without it nothing clears the busy bit, as with a stuck
// controller.
#pragma once
#include <cstdint>

constexpr uint32_t MDIO_PHYS_ADDR = 0x11020000;
constexpr uint32_t MDIO_WINDOW_SIZE = 1024;
constexpr uint32_t MDIO_REG_CMD = 0x10;  // bit 0: busy / start
constexpr uint32_t MDIO_REG_DATA = 0x14;
// The controller's busy bit is waited for at most this long (times
// NVR_TIME_SCALE) before and after a command; a transfer takes microseconds.
constexpr int MDIO_WAIT_MS = 100;

// Opens "/dev/mem" and maps the window. 0 / -1.
int mdio_map();
// The 32-bit data word after reading `reg` of `phy`, or -1 when the window is
// not mapped or the controller stays busy past the bound.
int64_t mdio_read(unsigned phy, unsigned reg);
void mdio_unmap();

// Register 2 of the PHY at address 4, or -1.
int64_t read_phy_id();

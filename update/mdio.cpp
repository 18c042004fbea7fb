/*
 * Maps the MDIO controller's register window once into a process-wide Window and drives single
 * register reads through it. mdio_map opens the device path, which nvr_path may reroot, and maps
 * the window. mdio_read waits for the busy bit to clear, writes a read command, waits again and
 * returns the data register. When the mapped path is a regular file, emulate_command plays the
 * controller from the companion ".phy" table right after the command is written. read_phy_id wraps
 * one map, read and unmap.
 */
#include "mdio.h"

#include "nvr_path.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Process-wide mapping state; fd and base live together so mdio_unmap can release both and reset
// them to their defaults.
struct Window {
    int fd = -1;
    volatile unsigned char *base = nullptr;
    std::string phy_table; // host path of the emulated controller's table, "" for hardware
};

Window &window() {
    static Window w;
    return w;
}

volatile uint32_t &reg32(uint32_t offset) {
    return *reinterpret_cast<volatile uint32_t *>(window().base + offset);
}

volatile uint16_t &reg16(uint32_t offset) {
    return *reinterpret_cast<volatile uint16_t *>(window().base + offset);
}

// Busy-polls bit 0 of the command register until it clears or MDIO_WAIT_MS scaled by
// nvr_time_scale() has passed. At the deadline the bit is read once more, so a clear that lands
// just then still counts as idle.
bool wait_idle() {
    auto limit = std::chrono::duration<double, std::milli>(MDIO_WAIT_MS * nvr_time_scale());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    while (reg32(MDIO_REG_CMD) & 1u) {
        if (std::chrono::steady_clock::now() >= deadline)
            return (reg32(MDIO_REG_CMD) & 1u) == 0;
    }
    return true;
}

// What the controller does with a read command, for the file-backed window.
void emulate_command(unsigned phy, unsigned reg) {
    int fd = ::open(window().phy_table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    uint32_t word = 0xFFFFFFFF; // an absent PHY reads as all ones
    // The word index is phy * 32 + reg, at four bytes each: PHY 4, register 2 sits at byte (4 * 32
    // + 2) * 4 = 520. A short read, or one past the end of the table, leaves all ones.
    if (::pread(fd, &word, sizeof word, off_t(phy * 32 + reg) * 4) != ssize_t(sizeof word))
        word = 0xFFFFFFFF;
    ::close(fd);
    reg32(MDIO_REG_DATA) = word;
    // Clearing bit 0 is what the second wait_idle in mdio_read watches for.
    reg32(MDIO_REG_CMD) = reg32(MDIO_REG_CMD) & ~1u;
}

} // namespace

int mdio_map() {
    Window &w = window();
    // When the window is already mapped, nothing is reopened, so repeated calls cost nothing.
    if (w.base)
        return 0;
    std::string path = nvr_path("/dev/mem");
    if (w.fd < 0) {
        w.fd = ::open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (w.fd < 0) {
            std::printf("Fail to open /dev/mem fd=%08x\n", unsigned(w.fd));
            return -1;
        }
    }
    struct stat st {};
    bool is_file = ::fstat(w.fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file shorter than the window would fault on the first access.
    void *p = MAP_FAILED;
    // Hardware is mapped without a size check. A regular file must reach MDIO_PHYS_ADDR +
    // MDIO_WINDOW_SIZE bytes, otherwise p stays MAP_FAILED and the failure path below closes fd
    // and resets it to -1 for a later retry.
    if (!is_file || st.st_size >= off_t(MDIO_PHYS_ADDR) + off_t(MDIO_WINDOW_SIZE))
        p = ::mmap(nullptr, MDIO_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, w.fd, off_t(MDIO_PHYS_ADDR));
    if (p == MAP_FAILED) {
        std::printf("mmap phyaddr %#x failed ! \n", MDIO_PHYS_ADDR);
        ::close(w.fd);
        w.fd = -1;
        return -1;
    }
    w.base = static_cast<volatile unsigned char *>(p);
    // The emulation table is used only with a regular file; the empty string tells mdio_read it is
    // talking to real hardware.
    w.phy_table = is_file ? path + ".phy" : std::string();
    return 0;
}

int64_t mdio_read(unsigned phy, unsigned reg) {
    Window &w = window();
    if (!w.base || !wait_idle())
        return -1;
    // The 16-bit command carries the PHY address from bit 11, the register in bits 6 to 10, and
    // bit 0 to start. PHY 4, register 2 gives 0x2000 | 0x80 | 1 = 0x2081.
    reg16(MDIO_REG_CMD) = static_cast<uint16_t>((phy << 11) | ((reg << 6) & 0x7C0) | 1);
    if (!w.phy_table.empty())
        emulate_command(phy & 31, reg & 31);
    if (!wait_idle())
        return -1;
    return reg32(MDIO_REG_DATA);
}

void mdio_unmap() {
    Window &w = window();
    if (w.base)
        ::munmap(const_cast<unsigned char *>(w.base), MDIO_WINDOW_SIZE);
    if (w.fd >= 0)
        ::close(w.fd);
    // Resetting to defaults makes the next mdio_map open and map afresh.
    w = Window{};
}

int64_t read_phy_id() {
    if (mdio_map() != 0)
        return -1;
    // The window is unmapped afterwards even when the read failed, and even if it had been mapped
    // before this call.
    int64_t word = mdio_read(4, 2);
    mdio_unmap();
    return word;
}

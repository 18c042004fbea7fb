// Hardware access to flash: one interface, two backends. Outside a test root
// the recorder's MTD character devices are used through their ioctls; under
// NVR_ROOT a device is a regular file with a side file (see flash_file.h), so
// nothing can reach the host's flash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

enum : uint8_t { FLASH_NOR = 3, FLASH_NAND = 4 }; // the MTD type numbers

struct FlashInfo {
    uint8_t type = 0;
    uint32_t size = 0;
    uint32_t erasesize = 0;
    uint32_t writesize = 0; // page size (1 on NOR)
    uint32_t oobsize = 0;
};

// Results are 0 / -1 with errno set, as the MTD ioctls give them; read and
// write return the byte count like pread/pwrite.
class Flash {
public:
    virtual ~Flash() = default;
    virtual const std::string &path() const = 0; // host path
    virtual int info(FlashInfo &out) = 0;
    virtual int erase(uint64_t off, uint64_t len) = 0;
    virtual ssize_t read(uint64_t off, void *buf, size_t len) = 0;
    virtual ssize_t write(uint64_t off, const void *buf, size_t len) = 0;
    virtual int is_bad(uint64_t off) = 0;   // 1 bad, 0 good, -1 error
    virtual int mark_bad(uint64_t off) = 0; // 0 / -1
    virtual int lock(uint64_t off, uint64_t len) = 0;
    virtual int unlock(uint64_t off, uint64_t len) = 0;
    virtual int close() = 0; // 0 / -1; the destructor closes as well
};

// Opens the recorder device `dev` ("/dev/mtd1"). Null with errno set when it
// cannot be opened or is not a flash device.
std::unique_ptr<Flash> flash_open(std::string_view dev, bool writable);

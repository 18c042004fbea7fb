/*
 * Opens a flash device for the updater. When a test root is set, the host path goes to the
 * file-backed flash; otherwise the MTD character device is opened and its descriptor wrapped in
 * MtdFlash. MtdFlash maps each Flash call onto pread, pwrite or an MTD ioctl. It owns the
 * descriptor and closes it on destruction unless close already ran.
 */
#include "flash.h"
#include "flash_file.h"

#include "nvr_path.h"

#include <cerrno>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
class MtdFlash final : public Flash {
public:
    MtdFlash(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~MtdFlash() override { close(); }

    const std::string &path() const override { return path_; }

    int info(FlashInfo &out) override {
        mtd_info_user mi{};
        if (::ioctl(fd_, MEMGETINFO, &mi) != 0)
            return -1;
        out = {mi.type, mi.size, mi.erasesize, mi.writesize, mi.oobsize};
        return 0;
    }
    int erase(uint64_t off, uint64_t len) override {
        erase_info_user64 ei{off, len};
        return ::ioctl(fd_, MEMERASE64, &ei) == 0 ? 0 : -1;
    }
    // read and write hand back the pread/pwrite result as is, so a short count, or -1 with errno
    // set, reaches the caller unchanged.
    ssize_t read(uint64_t off, void *buf, size_t len) override { return ::pread(fd_, buf, len, off_t(off)); }
    ssize_t write(uint64_t off, const void *buf, size_t len) override {
        return ::pwrite(fd_, buf, len, off_t(off));
    }
    int is_bad(uint64_t off) override {
        loff_t o = loff_t(off);
        int r = ::ioctl(fd_, MEMGETBADBLOCK, &o);
        // A positive ioctl result means the block is bad; it is folded to 1, failure to -1 and a
        // good block to 0.
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    int mark_bad(uint64_t off) override {
        loff_t o = loff_t(off);
        return ::ioctl(fd_, MEMSETBADBLOCK, &o) == 0 ? 0 : -1;
    }
    int lock(uint64_t off, uint64_t len) override {
        erase_info_user ei{uint32_t(off), uint32_t(len)};
        return ::ioctl(fd_, MEMLOCK, &ei) == 0 ? 0 : -1;
    }
    int unlock(uint64_t off, uint64_t len) override {
        erase_info_user ei{uint32_t(off), uint32_t(len)};
        return ::ioctl(fd_, MEMUNLOCK, &ei) == 0 ? 0 : -1;
    }
    int close() override {
        if (fd_ < 0)
            return 0;
        int r = ::close(fd_);
        // fd_ becomes -1 even when close fails, so a later close, including the destructor's,
        // returns 0 and never closes the descriptor a second time.
        fd_ = -1;
        return r == 0 ? 0 : -1;
    }

private:
    std::string path_;
    int fd_;
};
} // namespace

std::unique_ptr<Flash> flash_open(std::string_view dev, bool writable) {
    std::string host = nvr_path(dev);
    // A non-empty root means a test root, so the file-backed simulation replaces the real device.
    if (!nvr_root().empty())
        return flash_file_open(host, writable);
    int fd = ::open(host.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<MtdFlash>(host, fd);
}

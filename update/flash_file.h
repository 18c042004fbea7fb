// File-backed flash for a test root. The device "/dev/mtdN" is a regular file
// of the device's size; beside it "/dev/mtdN.flash" holds, one key=value per
// line, the geometry, the bad-block table and the fault injection:
//   type=nand|nor  size=  erasesize=  writesize=  oobsize=
//   bad=3,7               erase-block indexes marked bad
//   fail_erase=N  fail_write=N  fail_read=N   the Nth call fails with EIO
//   flip_read=N           the Nth read returns a byte with bit 0 flipped:
//   flip_read_at=N        the byte N of that read (0, its first, by default;
//                         none when the read is shorter)
//   fail_close=N          the Nth close fails with EIO, and the block it
//                         holds in memory never reaches the file
//   stop_after_bytes=N    the write that reaches N bytes written stores only
//                         those and kills the process (a power cut)
//   stop_erase=N          the Nth erase clears only the first half of its
//                         range and kills the process
// Counts are per process and device, from 1; 0 means off.
// Writes within one erase block are gathered in memory and reach the file in
// one call (see flash_file.cpp): the file is complete once the handle is
// closed, and a power cut leaves it exactly as the writes made so far.
#pragma once
#include "flash.h"

#include <string>
#include <vector>

struct FlashSimConfig {
    FlashInfo geo;
    std::vector<uint32_t> bad;
    uint32_t fail_erase = 0, fail_write = 0, fail_read = 0, flip_read = 0, flip_read_at = 0, fail_close = 0,
             stop_erase = 0;
    uint64_t stop_after_bytes = 0;
};

// Side file of a host device path.
std::string flashsim_side_file(const std::string &host);
int flashsim_load(const std::string &host, FlashSimConfig &cfg);
int flashsim_save(const std::string &host, const FlashSimConfig &cfg);

// Creates the recorder device `dev` ("/dev/mtd5") under the root, erased,
// with geometry `geo`, and lists it in "/proc/mtd" as `name`. 0 / -1.
int flashsim_create(std::string_view dev, const FlashInfo &geo, std::string_view name);

// Forgets the per-process call counts of every file-backed device.
void flashsim_reset_counters();

std::unique_ptr<Flash> flash_file_open(const std::string &host, bool writable);

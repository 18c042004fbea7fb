// oemunzip FOLDER: unpacks the OEM package archive read from standard input
// into FOLDER. Every entry is checked before anything is written; the exit
// status is 0 only when the whole archive was unpacked.
#include "oem_archive.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {
// Standard input, at most limit bytes; false when it holds more or fails.
bool read_input(std::string &out, size_t limit) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + size_t(n) > limit)
            return false;
        out.append(buf, size_t(n));
    }
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: oemunzip FOLDER < archive\n");
        return 2;
    }
    std::string archive;
    if (!read_input(archive, kOemMaxArchive)) {
        std::fprintf(stderr, "oemunzip: archive unreadable or too large\n");
        return 1;
    }
    std::string why;
    if (oem_unpack(archive.data(), archive.size(), argv[1], why) != 0) {
        std::fprintf(stderr, "oemunzip: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

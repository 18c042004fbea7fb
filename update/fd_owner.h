#pragma once

#include <unistd.h>

// A file descriptor closed when its owner goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Captures what this process writes to standard output between start and
// finish (reply writers write to stdout).
#pragma once
#include <string>

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
    bool done_ = false;
};

// Waits for a condition that another process brings about (a file gone, a
// journal entry written): true as soon as it holds, false once `ms` have
// passed without it. The bound is a guard against a hang, never a verdict
// on speed: callers give many times what the work needs.
#pragma once
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// A test's time bound `ms` on this machine: times NVR_TIME_SCALE when that
// is above 1 (a slow or loaded machine's run), never less than `ms` (a
// scale below 1, which some tests set to shorten the programs' own waits,
// does not tighten a bound).
inline int scaled_bound_ms(int ms) {
    const char *text = std::getenv("NVR_TIME_SCALE");
    const double scale = text ? std::strtod(text, nullptr) : 1.0;
    return std::isfinite(scale) && scale > 1.0 && scale <= 1000.0 ? int(ms * scale) : ms;
}

template <class F> bool eventually(F f, int ms, int poll_ms = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (f())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

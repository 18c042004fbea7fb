// Waits for a condition that another process brings about (a file gone, a
// journal entry written): true as soon as it holds, false once `ms` have
// passed without it. The bound is a guard against a hang, never a verdict
// on speed: callers give many times what the work needs.
#pragma once
#include <chrono>
#include <thread>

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

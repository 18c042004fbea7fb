// The type of g_callback_done: an atomic int whose stores also wake a
// handler waiting for it, so a wait ends as soon as a builder is done
// instead of at the next poll.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>

#include "static_cond.h"

struct cgi_callback_flag : std::atomic<int> {
    constexpr cgi_callback_flag(int v) noexcept : std::atomic<int>(v) {}

    void store(int v, std::memory_order order = std::memory_order_seq_cst) noexcept {
        std::atomic<int>::store(v, order);
        wake();
    }
    int operator=(int v) noexcept {
        store(v);
        return v;
    }
    int exchange(int v, std::memory_order order = std::memory_order_seq_cst) noexcept {
        int old = std::atomic<int>::exchange(v, order);
        wake();
        return old;
    }

    // Waits until the value is non-zero or `deadline` has passed; true when
    // it is non-zero.
    bool wait_nonzero_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_);
        return cv_.wait_until(lock, deadline, [this] { return load(std::memory_order_acquire) != 0; });
    }
    template <class Rep, class Period>
    bool wait_nonzero_for(std::chrono::duration<Rep, Period> period) {
        return wait_nonzero_until(std::chrono::steady_clock::now() +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(period));
    }

private:
    void wake() {
        { std::lock_guard lock(m_); }
        cv_.notify_all();
    }
    std::mutex m_;
    static_cond cv_;
};

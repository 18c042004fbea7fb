// A condition variable for globals of the program: constant-initialised,
// so no constructor runs when a request's process starts and nothing is
// left to destroy when it ends (std::condition_variable has both). It waits
// with a std::mutex held in a std::unique_lock, on the steady clock.
#pragma once
#include <cerrno>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <time.h>
#include <type_traits>

class static_cond {
public:
    constexpr static_cond() noexcept = default;
    static_cond(const static_cond &) = delete;
    static_cond &operator=(const static_cond &) = delete;

    void notify_all() noexcept { pthread_cond_broadcast(&cv_); }

    // Waits until `ready()` holds or `deadline` has passed; ready()'s value.
    template <class Ready>
    bool wait_until(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point deadline, Ready ready) {
        const auto since = deadline.time_since_epoch();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec at{};
        at.tv_sec = time_t(secs.count());
        at.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
        if (at.tv_nsec < 0) {
            at.tv_sec -= 1;
            at.tv_nsec += 1000000000L;
        }
        while (!ready())
            if (pthread_cond_clockwait(&cv_, lock.mutex()->native_handle(), CLOCK_MONOTONIC, &at) == ETIMEDOUT)
                return ready();
        return true;
    }
    template <class Rep, class Period, class Ready>
    bool wait_for(std::unique_lock<std::mutex> &lock, std::chrono::duration<Rep, Period> period, Ready ready) {
        return wait_until(lock,
                          std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(period),
                          ready);
    }

private:
    pthread_cond_t cv_ = PTHREAD_COND_INITIALIZER;
};
static_assert(std::is_trivially_destructible_v<static_cond>);

// Local time on POSIX systems.
#include "Clock.h"

#include "../ThreadMode.h"

#include <ctime>
#include <mutex>

namespace Quillet {
namespace detail {
namespace platform {

namespace {

// In thread-safe mode, held around every conversion to local time (the
// stamp's and daily rotation's) and across fork: the C library's time-zone
// lock, held by another thread at the fork, would stay locked in the child
// for good. Constant-initialised; a conversion runs once a second per thread
// and once a day per rotating device, so the lock is off the per-message path.
std::mutex sLocalTimeLock;

}  // namespace

// The coarse clock where the system has one, read without a system call.
std::int64_t CoarseMonotonicMilliseconds() noexcept {
#if defined(CLOCK_MONOTONIC_COARSE)
    constexpr clockid_t kClock = CLOCK_MONOTONIC_COARSE;
#else
    constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
    timespec now{};
    clock_gettime(kClock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void ToLocalTime(std::time_t moment, std::tm& local) {
    if (gThreadSafe) {
        const std::lock_guard<std::mutex> lock(sLocalTimeLock);
        localtime_r(&moment, &local);
    } else {
        localtime_r(&moment, &local);
    }
}

std::time_t FromLocalTime(std::tm& local) {
    if (gThreadSafe) {
        const std::lock_guard<std::mutex> lock(sLocalTimeLock);
        return mktime(&local);
    }
    return mktime(&local);
}

void LockLocalTimeForFork() { sLocalTimeLock.lock(); }

void UnlockLocalTimeAfterFork() { sLocalTimeLock.unlock(); }

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

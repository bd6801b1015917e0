// Local time on POSIX systems.
#include "Clock.h"

#include "../ThreadMode.h"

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

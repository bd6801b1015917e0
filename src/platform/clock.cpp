// The wall clock and local midnight, on every system.
#include "Clock.h"

#include <atomic>
#include <ctime>

namespace Quillet {
namespace detail {
namespace platform {

namespace {

std::atomic<std::int64_t (*)()> sTestClock{nullptr};

}  // namespace

std::int64_t WallClockSeconds() {
    if (std::int64_t(*clock)() = sTestClock.load(std::memory_order_relaxed)) {
        return clock();
    }
    // time() reads the clock without entering the kernel where a vDSO exists.
    return static_cast<std::int64_t>(time(nullptr));
}

std::int64_t NextLocalMidnight(std::int64_t seconds) {
    const time_t now = static_cast<time_t>(seconds);
    tm local{};
    ToLocalTime(now, local);
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Whether daylight saving applies then is for mktime to find out.
    local.tm_isdst = -1;
    const time_t midnight = FromLocalTime(local);
    // A zone mktime cannot place: a day from now rather than never.
    return midnight == static_cast<time_t>(-1) || midnight <= now
               ? seconds + 86400
               : static_cast<std::int64_t>(midnight);
}

void SetWallClockForTests(std::int64_t (*clock)()) {
    sTestClock.store(clock, std::memory_order_relaxed);
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

// Internal: the wall clock that daily rotation reads, and where local
// midnight falls (clock.cpp); only the conversion to local time is each
// system's own (posix_clock.cpp, windows_clock.cpp).
#ifndef QUILLET_SRC_PLATFORM_CLOCK_H
#define QUILLET_SRC_PLATFORM_CLOCK_H

#include <cstdint>
#include <ctime>

namespace Quillet {
namespace detail {
namespace platform {

/// Seconds since 1970-01-01 UTC: the system's clock, or the test clock if set.
/// Cheap enough to read for every message.
std::int64_t WallClockSeconds();

/// Milliseconds of a monotonic clock that is cheap to read (a few
/// nanoseconds) because it only advances in the system's ticks: its
/// resolution is a few milliseconds (Linux: 1 to 10, Windows: about 16).
std::int64_t CoarseMonotonicMilliseconds() noexcept;

/// The first local midnight after the given time (the start of the next local
/// day; on a day that skips midnight, the first moment of it that exists).
std::int64_t NextLocalMidnight(std::int64_t seconds);

/// The local broken-down time of a moment, as localtime_r gives it, and back,
/// as mktime does (normalising the fields). Both hold the local-time lock in
/// thread-safe mode, so that no thread is inside the conversion at a fork.
void ToLocalTime(std::time_t moment, std::tm& local);
std::time_t FromLocalTime(std::tm& local);

/// Around fork (posix_process.cpp): the lock is held across it.
void LockLocalTimeForFork();
void UnlockLocalTimeAfterFork();

/// For tests only, which build the library's sources in to reach it (the
/// shared library does not export it): WallClockSeconds returns what this
/// function returns; null puts the system's clock back.
void SetWallClockForTests(std::int64_t (*clock)());

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif

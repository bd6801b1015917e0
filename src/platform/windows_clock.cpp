// Local time on Windows, in the zone the C runtime takes from the system.
#include "Clock.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

namespace Quillet {
namespace detail {
namespace platform {

std::int64_t CoarseMonotonicMilliseconds() noexcept {
    return static_cast<std::int64_t>(GetTickCount64());
}

void ToLocalTime(std::time_t moment, std::tm& local) { localtime_s(&local, &moment); }

std::time_t FromLocalTime(std::tm& local) { return mktime(&local); }

void LockLocalTimeForFork() {}

void UnlockLocalTimeAfterFork() {}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

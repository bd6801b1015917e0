// Local time on Windows, in the zone the C runtime takes from the system.
#include "Clock.h"

namespace Quillet {
namespace detail {
namespace platform {

void ToLocalTime(std::time_t moment, std::tm& local) { localtime_s(&local, &moment); }

std::time_t FromLocalTime(std::tm& local) { return mktime(&local); }

void LockLocalTimeForFork() {}

void UnlockLocalTimeAfterFork() {}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

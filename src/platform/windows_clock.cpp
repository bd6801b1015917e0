// Local time on Windows, in the zone the C runtime takes from the system.
#include "Clock.h"

namespace Quillet {
namespace detail {
namespace platform {

void ToLocalTime(std::time_t moment, std::tm& local) { localtime_s(&local, &moment); }

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

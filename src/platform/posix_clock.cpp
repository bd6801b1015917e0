// Local time on POSIX systems.
#include "Clock.h"

namespace Quillet {
namespace detail {
namespace platform {

void ToLocalTime(std::time_t moment, std::tm& local) { localtime_r(&moment, &local); }

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

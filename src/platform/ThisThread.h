// Internal: what the library's own thread sets for itself.
#ifndef QUILLET_SRC_PLATFORM_THISTHREAD_H
#define QUILLET_SRC_PLATFORM_THISTHREAD_H

namespace Quillet {
namespace detail {
namespace platform {

/// Short sleeps of the calling thread end close to when they are due (on
/// Linux the timer slack is 50 us otherwise); nothing elsewhere.
void ShortenTimerSlack() noexcept;

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif

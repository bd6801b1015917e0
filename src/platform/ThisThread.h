// Internal: what a thread of the library sets for itself.
#ifndef QUILLET_SRC_PLATFORM_THISTHREAD_H
#define QUILLET_SRC_PLATFORM_THISTHREAD_H

namespace Quillet {
namespace detail {
namespace platform {

/// Names the calling thread (at most 15 characters are kept on Linux);
/// nothing where the system offers no name.
void NameThisThread(const char* name) noexcept;

/// Short sleeps of the calling thread end close to when they are due (on
/// Linux the timer slack is 50 us otherwise); nothing elsewhere.
void ShortenTimerSlack() noexcept;

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif

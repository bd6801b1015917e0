// Internal: room for the crash handler on a thread whose stack has overflowed.
#ifndef QUILLET_SRC_PLATFORM_SIGNALSTACK_H
#define QUILLET_SRC_PLATFORM_SIGNALSTACK_H

namespace Quillet {
namespace detail {
namespace platform {

/// Gives the calling thread an alternate signal stack of its own, released
/// when the thread ends, unless it has one already (its own, the crash
/// handler's, a sanitizer's). Called where a thread first logs in thread-safe
/// mode, so that a stack overflow on any thread that has logged reaches the
/// crash handler. Nothing where signals have no alternate stack (Windows).
void GiveThreadASignalStack() noexcept;

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif

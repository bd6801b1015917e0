// Internal: the count of reopens asked for by the reopen signal
// (installReopenSignal). Each file writer remembers the count it last served;
// when the two differ, its next write or flush reopens its file first. The
// signal handler only adds one here, which is async-signal-safe.
#ifndef QUILLET_SRC_REOPENREQUESTS_H
#define QUILLET_SRC_REOPENREQUESTS_H

#include <Quillet/Export.h>

#include <atomic>
#include <cstdint>

namespace Quillet {
namespace detail {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "a signal handler adds to the count");

QUILLET_LOCAL extern std::atomic<std::uint32_t> gReopenRequests;

inline std::uint32_t ReopenRequests() { return gReopenRequests.load(std::memory_order_relaxed); }

/// Async-signal-safe.
inline void RequestReopen() noexcept { gReopenRequests.fetch_add(1, std::memory_order_relaxed); }

}  // namespace detail
}  // namespace Quillet

#endif

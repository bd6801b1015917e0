/// \file
/// detail/RateLimit.h: the count behind one rate-limited call site
/// (QUILLET_LOG_EVERY_N and its kin, Shorthand.h).
///
/// One per call site, static, shared by every thread: each decision is one
/// atomic step on it, so the counts are exact however many threads log from
/// the site. Constant-initialised and trivially destructible, so a site needs
/// no guard to build it and registers nothing to run at exit.
#ifndef QUILLET_DETAIL_RATELIMIT_H
#define QUILLET_DETAIL_RATELIMIT_H

#include <Quillet/Export.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Quillet {
namespace detail {

class RateLimit {
public:
    /// What a decision returns for a message held back; otherwise it returns
    /// how many were held back since the last one let through.
    static constexpr std::uint64_t kHeldBack = std::numeric_limits<std::uint64_t>::max();

    constexpr RateLimit() = default;

    /// The first message, then every n-th; n = 0 lets every message through.
    std::uint64_t EveryN(std::uint64_t n) {
        if (n == 0) {
            return 0;
        }
        const std::uint64_t count = mCount.fetch_add(1, std::memory_order_relaxed);
        if (count % n != 0) {
            return kHeldBack;
        }
        return count == 0 ? 0 : n - 1;
    }

    /// The first n messages and no more; n = 0 lets every message through.
    /// Once past n the count is only read, so a site that keeps being reached
    /// does not keep writing its line.
    std::uint64_t FirstN(std::uint64_t n) {
        if (n == 0) {
            return 0;
        }
        if (mCount.load(std::memory_order_relaxed) >= n ||
            mCount.fetch_add(1, std::memory_order_relaxed) >= n) {
            return kHeldBack;
        }
        return 0;
    }

    /// At most one message in every `milliseconds`, the first at once, as a
    /// coarse monotonic clock measures them (it advances in the system's
    /// ticks, a few milliseconds, so the limit holds to within one tick);
    /// 0 lets every message through.
    QUILLET_API std::uint64_t EveryMilliseconds(std::uint64_t milliseconds);

private:
    std::atomic<std::uint64_t> mCount{0};
    /// EveryMilliseconds: the earliest time (coarse clock, in milliseconds,
    /// plus one, so that 0 means "at once") the next message may pass, and
    /// the messages held back since the last one passed.
    std::atomic<std::int64_t> mNext{0};
    std::atomic<std::uint64_t> mHeld{0};
};

static_assert(std::is_trivially_destructible<RateLimit>::value,
              "a static rate limit registers nothing to run at exit");

}  // namespace detail
}  // namespace Quillet

#endif

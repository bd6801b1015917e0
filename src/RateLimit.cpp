#include <Quillet/detail/RateLimit.h>

#include "ThreadMode.h"
#include "platform/Clock.h"

#include <Quillet/Shorthand.h>

#include <string>

namespace Quillet {
namespace detail {

std::uint64_t RateLimit::EveryMilliseconds(std::uint64_t milliseconds) {
    if (milliseconds == 0) {
        return 0;
    }
    // The coarse clock: the steady clock's reading would cost a held-back
    // message four times as much (bench R3). Plus one: a next time of 0 lets
    // the first message through whatever the clock's origin.
    const std::int64_t now = platform::CoarseMonotonicMilliseconds() + 1;
    std::int64_t next = mNext.load(std::memory_order_relaxed);
    // One thread wins the moment; the others count as held back, also those
    // that lose the race for it.
    if ((next != 0 && now < next) ||
        !mNext.compare_exchange_strong(next, now + static_cast<std::int64_t>(milliseconds),
                                       std::memory_order_relaxed)) {
        // One thread at a time in the single-thread mode: a plain increment,
        // a third of what the atomic one costs.
        if (gThreadSafe) {
            mHeld.fetch_add(1, std::memory_order_relaxed);
        } else {
            mHeld.store(mHeld.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        return kHeldBack;
    }
    return mHeld.exchange(0, std::memory_order_relaxed);
}

void writeLimited(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                  std::string_view message, std::uint64_t suppressed) {
    if (suppressed == 0) {
        writeFromCallSite(site, lineNo, level, message);
        return;
    }
    std::string text(message);
    text += " [";
    text += std::to_string(suppressed);
    text += " suppressed]";
    writeFromCallSite(site, lineNo, level, text);
}

}  // namespace detail
}  // namespace Quillet

#include <Quillet/detail/RateLimit.h>

#include <Quillet/Shorthand.h>

#include <chrono>
#include <string>

namespace Quillet {
namespace detail {

std::uint64_t RateLimit::EveryMilliseconds(std::uint64_t milliseconds) {
    if (milliseconds == 0) {
        return 0;
    }
    // Plus one: a next time of 0 lets the first message through whatever the
    // clock's origin.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count() +
                             1;
    std::int64_t next = mNext.load(std::memory_order_relaxed);
    // One thread wins the moment; the others count as held back, also those
    // that lose the race for it.
    if ((next != 0 && now < next) ||
        !mNext.compare_exchange_strong(next, now + static_cast<std::int64_t>(milliseconds),
                                       std::memory_order_relaxed)) {
        mHeld.fetch_add(1, std::memory_order_relaxed);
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

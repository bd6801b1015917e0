// Internal: the wall clock read from the processor's time-stamp counter.
//
// Each thread keeps an anchor, a pair of readings of the system's real-time
// clock and of the counter taken back to back, and the counter's rate; a read
// extrapolates from the anchor with one multiplication. The real clock is read
// again, and becomes the new anchor, after about 1 ms of ticks, when the
// counter is below the anchor, and for every read until the thread has
// watched the counter for 10 ms (its rate is measured from then on). A new
// anchor more than 100 us off what was extrapolated (the clock was set, the
// machine slept) starts the measurement over. Within a thread a read never
// returns less than the one before unless the real clock went back by more
// than 1 ms. So each value is the real clock's, give or take the counter's
// rate error over at most 1 ms.
//
// Used only where TickClockUsable() says so: x86-64 Linux whose processor has
// an invariant counter and whose kernel keeps time with it. Elsewhere
// TickClockUsable() is false and the system clock is read as it is.
#ifndef QUILLET_SRC_PLATFORM_TICKCLOCK_H
#define QUILLET_SRC_PLATFORM_TICKCLOCK_H

#include <cstdint>
#include <ctime>

#if defined(__x86_64__)
#  include <x86intrin.h>
#endif

namespace Quillet {
namespace detail {
namespace platform {

/// Where the clock takes its readings: the system's, or a test's.
struct TickSources {
    std::uint64_t (*ticks)();
    timespec (*realTime)();
};

/// The counter and CLOCK_REALTIME.
extern const TickSources kSystemTickSources;

/// One thread's clock; zero-initialised, it reads the real clock first.
struct TickClock {
    std::uint64_t anchorTicks = 0;
    std::uint64_t anchorNs = 0;   // nanoseconds since 1970 at anchorTicks
    std::uint64_t nsPerTick = 0;  // 32.32 fixed point
    // Ticks after the anchor that are extrapolated (about 1 ms); 0 while the
    // rate is not known, so that every read takes the slow path.
    std::uint64_t limitTicks = 0;
    std::uint64_t lastNs = 0;  // the last value returned
    // Where the rate is measured from; restarted when a step is seen.
    std::uint64_t baseTicks = 0;
    std::uint64_t baseNs = 0;
    bool hasBase = false;
};

/// Whether the counter keeps the system's time here: asks the processor
/// (CPUID) and the kernel (its clock source) afresh, so callers keep the answer.
/// Thread-safe, takes no lock and allocates nothing.
bool TickClockUsable();

/// The slow path: reads the real clock, anchors to it and measures the rate.
[[gnu::noinline]] timespec TickClockResync(TickClock& clock, const TickSources& sources);

/// The counter; 0 where there is none (TickClockUsable() is false there).
inline std::uint64_t ReadTicks() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

/// Nanoseconds since 1970 as the system clock gives them.
inline timespec ToTimespec(std::uint64_t ns) {
    timespec result{};
    result.tv_sec = static_cast<time_t>(ns / 1000000000U);
    result.tv_nsec = static_cast<long>(ns % 1000000000U);
    return result;
}

/// The time at the counter reading `ticks`, taken just now from `sources`.
inline timespec TickClockNow(TickClock& clock, std::uint64_t ticks, const TickSources& sources) {
    // Unsigned: a counter below the anchor gives a huge difference and re-anchors.
    const std::uint64_t elapsed = ticks - clock.anchorTicks;
    if (elapsed < clock.limitTicks) {
        // elapsed * nsPerTick < (1 ms << 32) by the choice of limitTicks.
        std::uint64_t ns = clock.anchorNs + ((elapsed * clock.nsPerTick) >> 32);
        // A new anchor a little below what was extrapolated must not step back.
        if (ns < clock.lastNs) ns = clock.lastNs;
        clock.lastNs = ns;
        return ToTimespec(ns);
    }
    return TickClockResync(clock, sources);
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif

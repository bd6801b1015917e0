// The time-stamp counter clock on x86-64 Linux: whether it can be trusted,
// and its slow path.
#include "TickClock.h"

#include <cpuid.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Quillet {
namespace detail {
namespace platform {

namespace {

constexpr std::uint64_t kNsPerSecond = 1000000000;
// How long a rate is extrapolated before the real clock is read again.
constexpr std::uint64_t kAnchorSpanNs = 1000000;
// How long the counter is watched before its rate is trusted.
constexpr std::uint64_t kCalibrationNs = 10000000;
// An anchor this far from what was extrapolated means the clock was stepped.
constexpr std::uint64_t kStepNs = 100000;
// A step back of up to this much is held at the last value returned.
constexpr std::uint64_t kHoldNs = 1000000;
// Ticks between the two counter readings around the real clock beyond which
// the pair was interrupted and is too loose to anchor to (a few microseconds
// at any counter rate in use; the real clock costs a few dozen ns).
constexpr std::uint64_t kLoosePairTicks = 1U << 14;
// Nanoseconds since 1970 stay far from overflow up to here (the year 2255);
// a real clock outside 1970 to then is passed on as it is.
constexpr time_t kLastSecond = 9000000000;

__extension__ typedef unsigned __int128 Wide;

std::uint64_t SystemTicks() { return __rdtsc(); }

timespec SystemRealTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool CounterIsInvariant() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Zero when the processor has no such leaf.
    if (__get_cpuid(0x80000007U, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ((edx >> 8) & 1U) != 0;
}

// Only then are the counters of all processors in step and free of drift as
// far as the kernel can tell; it switches to another source when they fail.
// Plain system calls: nothing to allocate, no stdio lock.
bool KernelKeepsTimeWithCounter() {
    const int file = open("/sys/devices/system/clocksource/clocksource0/current_clocksource",
                          O_RDONLY | O_CLOEXEC);
    if (file == -1) return false;
    char name[16] = {};
    const ssize_t length = read(file, name, sizeof name - 1);
    close(file);
    return (length == 3 || (length == 4 && name[3] == '\n')) && std::memcmp(name, "tsc", 3) == 0;
}

// A small step back (a new anchor just below what was extrapolated) is held;
// a larger one is the real clock going back, and is followed.
timespec Returned(TickClock& clock, std::uint64_t ns) {
    if (ns < clock.lastNs && clock.lastNs - ns <= kHoldNs) ns = clock.lastNs;
    clock.lastNs = ns;
    return ToTimespec(ns);
}

bool Stepped(const TickClock& clock, std::uint64_t ticks, std::uint64_t realNs) {
    // Neither the counter nor the real clock goes back unless something
    // happened: a clock that was set, a counter that was reset.
    if (ticks < clock.anchorTicks || realNs < clock.anchorNs) return true;
    if (clock.limitTicks == 0) return false;  // nothing was extrapolated
    // Long after the anchor, if the thread was idle: wide arithmetic.
    const Wide extrapolated =
        clock.anchorNs + ((static_cast<Wide>(ticks - clock.anchorTicks) * clock.nsPerTick) >> 32);
    const Wide difference = extrapolated > realNs ? extrapolated - realNs : realNs - extrapolated;
    return difference > kStepNs;
}

// The rate over everything since the base, which grows more exact the longer
// the base is; rare enough for a wide division.
void Measure(TickClock& clock) {
    const std::uint64_t spanNs = clock.anchorNs - clock.baseNs;
    const std::uint64_t spanTicks = clock.anchorTicks - clock.baseTicks;
    if (spanNs < kCalibrationNs || spanTicks == 0) return;
    const Wide rate = (static_cast<Wide>(spanNs) << 32) / spanTicks;
    // A counter slower than one tick per anchor span is of no use.
    if (rate == 0 || rate > (static_cast<Wide>(kAnchorSpanNs) << 32)) {
        clock.limitTicks = 0;
        return;
    }
    clock.nsPerTick = static_cast<std::uint64_t>(rate);
    clock.limitTicks = (kAnchorSpanNs << 32) / clock.nsPerTick;
}

// The real clock read between two counts of the counter: the count halfway,
// and how far apart the two were.
struct Reading {
    timespec real;
    std::uint64_t middle;
    std::uint64_t spread;
};

Reading ReadBetweenCounts(const TickSources& sources) {
    Reading reading{};
    const std::uint64_t before = sources.ticks();
    reading.real = sources.realTime();
    reading.spread = sources.ticks() - before;
    reading.middle = before + reading.spread / 2;
    return reading;
}

}  // namespace

const TickSources kSystemTickSources{SystemTicks, SystemRealTime};

bool TickClockUsable() { return CounterIsInvariant() && KernelKeepsTimeWithCounter(); }

timespec TickClockResync(TickClock& clock, const TickSources& sources) {
    const Reading reading = ReadBetweenCounts(sources);
    const timespec& real = reading.real;
    if (real.tv_sec < 0 || real.tv_sec > kLastSecond) {
        clock = TickClock{};
        return real;
    }
    const std::uint64_t realNs = static_cast<std::uint64_t>(real.tv_sec) * kNsPerSecond +
                                 static_cast<std::uint64_t>(real.tv_nsec);
    // Unsigned, so a counter that went back between the two counts as loose.
    if (reading.spread > kLoosePairTicks) return Returned(clock, realNs);
    const std::uint64_t ticks = reading.middle;
    if (!clock.hasBase || Stepped(clock, ticks, realNs)) {
        clock.baseTicks = ticks;
        clock.baseNs = realNs;
        clock.hasBase = true;
        clock.limitTicks = 0;
    }
    clock.anchorTicks = ticks;
    clock.anchorNs = realNs;
    Measure(clock);
    return Returned(clock, realNs);
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

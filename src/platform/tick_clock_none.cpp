// Systems without a counter clock: the real clock is read as it is.
#include "TickClock.h"

namespace Quillet {
namespace detail {
namespace platform {

namespace {

timespec SystemRealTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

const TickSources kSystemTickSources{ReadTicks, SystemRealTime};

bool TickClockUsable() { return false; }

timespec TickClockResync(TickClock& /*clock*/, const TickSources& sources) {
    return sources.realTime();
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

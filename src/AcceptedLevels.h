// Internal: the levels that at least one registered, enabled device accepts,
// as the single-thread manager last published them (UpdateAcceptedLevels,
// the one writer). isLevelEnabled reads them without going through the
// manager: two comparisons with the bounds, and a scan only when there are
// several ranges.
#ifndef QUILLET_SRC_ACCEPTEDLEVELS_H
#define QUILLET_SRC_ACCEPTEDLEVELS_H

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Quillet {
namespace detail {

struct AcceptedLevels {
    /// Disjoint ranges [first, second] in ascending order; the storage is the
    /// manager's. Empty while logging is off and once the manager has ended.
    const std::pair<std::uint32_t, std::uint32_t>* ranges = nullptr;
    std::size_t count = 0;
    /// Every range lies within [lowest, highest], the one range itself when
    /// there is one, so most levels are told apart without walking the
    /// ranges. Nothing is accepted while lowest > highest.
    std::uint32_t lowest = 1;
    std::uint32_t highest = 0;

    /// The summary of `count` ranges at `ranges`.
    static AcceptedLevels Of(const std::pair<std::uint32_t, std::uint32_t>* ranges,
                             std::size_t count) {
        AcceptedLevels levels;
        levels.ranges = ranges;
        levels.count = count;
        if (count > 0) {
            levels.lowest = ranges[0].first;
            levels.highest = ranges[count - 1].second;
        }
        return levels;
    }
};

// Constant-initialised, so it can be read at any time, before the manager
// exists and after it has gone.
inline AcceptedLevels gAcceptedLevels;

inline bool IsAccepted(std::uint32_t level) {
    const AcceptedLevels& accepted = gAcceptedLevels;
    if (level < accepted.lowest || level > accepted.highest) {
        return false;
    }
    if (accepted.count == 1) {
        return true;
    }
    for (std::size_t i = 0; i < accepted.count; ++i) {
        if (level < accepted.ranges[i].first) {
            return false;
        }
        if (level <= accepted.ranges[i].second) {
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace Quillet

#endif

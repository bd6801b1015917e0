// Internal: the levels that at least one registered, enabled device accepts,
// as the manager last published them (LoggingManager::_UpdateAcceptedLevels,
// the one writer). isLevelEnabled reads them without going through the
// manager: one load and a scan of, most often, a single range.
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
};

// Constant-initialised, so it can be read at any time, before the manager
// exists and after it has gone.
inline AcceptedLevels gAcceptedLevels;

inline bool IsAccepted(std::uint32_t level) {
    const AcceptedLevels accepted = gAcceptedLevels;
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

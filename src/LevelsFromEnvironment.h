// Internal: the level entries that applyLevelsFromEnvironment keeps for the
// devices registered and the channels made after it.
#ifndef QUILLET_SRC_LEVELSFROMENVIRONMENT_H
#define QUILLET_SRC_LEVELSFROMENVIRONMENT_H

#include <Quillet/AbstractLoggingDevice.h>

namespace Quillet {
namespace detail {

/// Gives a device that is being registered the kept entries: those for every
/// device first, then those naming it, each group in the order given. Costs
/// one relaxed load while nothing is kept. Call it before the device is
/// published to other threads.
void ApplyKeptLevels(AbstractLoggingDevice& device);

struct ChannelState;
/// Gives a channel being made the kept entries that name it or a channel
/// above it, in the order given.
void ApplyKeptLevels(ChannelState& channel);

}  // namespace detail
}  // namespace Quillet

#endif

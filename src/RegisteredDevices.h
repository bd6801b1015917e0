// Internal: the single-thread manager's devices, read by flushAllDevices.
#ifndef QUILLET_SRC_REGISTEREDDEVICES_H
#define QUILLET_SRC_REGISTEREDDEVICES_H

#include <Quillet/LoggingManager.h>

#include <vector>

namespace Quillet {
namespace detail {

/// The registered devices in registration order, without those removed
/// during an output still in progress; none once the single-thread manager
/// no longer serves. The argument is the facade, which is a singleton.
std::vector<AbstractLoggingDevice*> RegisteredDevices(const LoggingManager& manager);

}  // namespace detail
}  // namespace Quillet

#endif

/// \file
/// Logging.h: the everyday interface: log one message, manage devices, switch
/// logging off and on.
///
/// Each function makes exactly one call on LoggingManager::Instance() and so
/// follows its rules: one thread at a time, and while logging is off nothing is
/// written, registered or removed (lookups still answer).
#ifndef QUILLET_LOGGING_H
#define QUILLET_LOGGING_H

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>

#include <cstdint>
#include <string>

namespace Quillet {

/// Writes one message to every enabled device. The level is the client's own;
/// the library carries it and filters nothing by it.
QUILLET_API void writeMessage(const std::string& fileName, const std::string& funcName,
                              std::uint32_t lineNo, std::uint32_t level,
                              const std::string& message);

/// Hands the device to the manager, which owns it from then on. Ignored for a
/// null pointer, a device already registered, or while logging is off.
QUILLET_API void addLoggingDevice(AbstractLoggingDevice* device);
/// Removes and deletes the first device of that exact name, if any.
QUILLET_API void removeLoggingDevice(const std::string& name);
/// Removes and deletes the device if it is registered.
QUILLET_API void removeLoggingDevice(AbstractLoggingDevice* device);
/// Removes and deletes every registered device, in registration order.
QUILLET_API void removeAllLoggingDevices();
/// The first registered device of that exact name, or null; the manager keeps it.
QUILLET_API AbstractLoggingDevice* queryLoggingDevice(const std::string& name);

/// Logging is on when the process starts. The switch is a flag, not a count.
QUILLET_API void enableLogging();
QUILLET_API void disableLogging();
QUILLET_API bool isLoggingEnabled();

}  // namespace Quillet

#endif

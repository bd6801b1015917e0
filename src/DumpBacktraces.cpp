/*
 * Asks each registered device to dump its backtrace, through whichever manager exists: a live
 * LoggingManager by a list taken up front, otherwise the concurrent manager by its own walk. With
 * neither, the call does nothing.
 */
#include <Quillet/Logging.h>

#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "RegisteredDevices.h"

#include <Quillet/AbstractLoggingDevice.h>

#include <algorithm>
#include <vector>

namespace Quillet {

void dumpBacktraces() {
    if (LoggingManager* manager = detail::LiveManager()) {
        // A copy, so a removal during the loop cannot invalidate the iteration; a device
        // registered meanwhile is not dumped.
        const std::vector<AbstractLoggingDevice*> devices = detail::RegisteredDevices(*manager);
        for (AbstractLoggingDevice* device : devices) {
            // A device's output may remove (and so delete) itself or others:
            // touch only those still registered.
            const std::vector<AbstractLoggingDevice*> now = detail::RegisteredDevices(*manager);
            if (std::find(now.begin(), now.end(), device) != now.end()) {
                device->DumpBacktrace();
            }
        }
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->ForEachDevice([](AbstractLoggingDevice& device) { device.DumpBacktrace(); });
    }
}

}  // namespace Quillet

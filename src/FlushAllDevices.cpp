#include <Quillet/CrashHandler.h>

#include "LiveManager.h"
#include "LiveWriters.h"
#include "RegisteredDevices.h"

#include <algorithm>
#include <vector>

namespace Quillet {

void flushAllDevices() {
    if (LoggingManager* manager = detail::LiveManager()) {
        const std::vector<AbstractLoggingDevice*> devices = detail::RegisteredDevices(*manager);
        for (AbstractLoggingDevice* device : devices) {
            // A device's own write may remove (and delete) others: touch only
            // those still registered.
            const std::vector<AbstractLoggingDevice*> now = detail::RegisteredDevices(*manager);
            if (std::find(now.begin(), now.end(), device) == now.end() || !device->IsBuffered()) {
                continue;
            }
            // Turning buffering off writes out the held texts as one batch.
            device->DisableBuffering();
            device->EnableBuffering();
        }
    }
    detail::FlushLiveWriters();
}

}  // namespace Quillet

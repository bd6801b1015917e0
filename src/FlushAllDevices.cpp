#include <Quillet/CrashHandler.h>

#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "LiveWriters.h"
#include "RegisteredDevices.h"

#include <algorithm>
#include <vector>

namespace Quillet {

namespace {

bool IsRegistered(const LoggingManager& manager, const AbstractLoggingDevice* device) {
    const std::vector<AbstractLoggingDevice*> now = detail::RegisteredDevices(manager);
    return std::find(now.begin(), now.end(), device) != now.end();
}

}  // namespace

void flushAllDevices() {
    if (LoggingManager* manager = detail::LiveManager()) {
        const std::vector<AbstractLoggingDevice*> devices = detail::RegisteredDevices(*manager);
        for (AbstractLoggingDevice* device : devices) {
            // A device's own output may remove (and so delete) itself or
            // others: touch only those still registered.
            if (!IsRegistered(*manager, device) || !device->IsBuffered()) {
                continue;
            }
            // Turning buffering off writes out the held texts as one batch.
            device->DisableBuffering();
            if (IsRegistered(*manager, device)) {
                device->EnableBuffering();
            }
        }
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->FlushBufferedDevices();
    }
    detail::FlushLiveWriters();
}

}  // namespace Quillet

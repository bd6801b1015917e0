#include <Quillet/Reopen.h>

#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "RegisteredDevices.h"

#include <Quillet/FileDeviceBase.h>

#include <vector>

namespace Quillet {

namespace {

void ReopenIfFileDevice(AbstractLoggingDevice& device) {
    if (auto* file = dynamic_cast<FileDeviceBase*>(&device)) {
        file->Reopen();
    }
}

}  // namespace

void reopenLogFiles() {
    if (LoggingManager* manager = detail::LiveManager()) {
        // A reopen calls no device's output, so the list stays as it is.
        for (AbstractLoggingDevice* device : detail::RegisteredDevices(*manager)) {
            ReopenIfFileDevice(*device);
        }
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->ForEachDevice(ReopenIfFileDevice);
    }
}

}  // namespace Quillet

#include <Quillet/Logging.h>

#include "LiveManager.h"

#include <Quillet/LoggingManager.h>

namespace Quillet {

using detail::LiveManager;

void writeMessage(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                  std::uint32_t level, const std::string& message) {
    if (LoggingManager* manager = LiveManager()) {
        manager->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

void addLoggingDevice(AbstractLoggingDevice* device) {
    if (LoggingManager* manager = LiveManager()) {
        manager->AddDevice(device);
    }
}

void removeLoggingDevice(const std::string& name) {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveDevice(name);
    }
}

void removeLoggingDevice(AbstractLoggingDevice* device) {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveDevice(device);
    }
}

void removeAllLoggingDevices() {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveAllDevices();
    }
}

AbstractLoggingDevice* queryLoggingDevice(const std::string& name) {
    LoggingManager* manager = LiveManager();
    return manager != nullptr ? manager->QueryDevice(name) : nullptr;
}

void enableLogging() {
    if (LoggingManager* manager = LiveManager()) {
        manager->setIsDisabled(false);
    }
}

void disableLogging() {
    if (LoggingManager* manager = LiveManager()) {
        manager->setIsDisabled(true);
    }
}

bool isLoggingEnabled() {
    const LoggingManager* manager = LiveManager();
    return manager != nullptr && !manager->isDisabled();
}

}  // namespace Quillet

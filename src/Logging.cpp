#include <Quillet/Logging.h>

#include "AcceptedLevels.h"
#include "LiveManager.h"

#include <Quillet/LoggingManager.h>

#include <utility>

namespace Quillet {

using detail::LiveManager;

void writeMessage(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                  std::uint32_t level, const std::string& message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    if (LoggingManager* manager = LiveManager()) {
        manager->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

void writeMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                  std::uint32_t level, const char* message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    if (LoggingManager* manager = LiveManager()) {
        manager->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                  std::uint32_t level, std::string_view message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    if (LoggingManager* manager = LiveManager()) {
        manager->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

// Without the manager: what it published covers the switch and its end.
bool isLevelEnabled(std::uint32_t level) { return detail::IsAccepted(level); }

AbstractLoggingDevice* addLoggingDevice(std::unique_ptr<AbstractLoggingDevice> device) {
    LoggingManager* manager = LiveManager();
    return manager != nullptr ? manager->AddDevice(std::move(device)) : nullptr;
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

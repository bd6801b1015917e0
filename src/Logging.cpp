#include <Quillet/Logging.h>

#include <Quillet/LoggingManager.h>

namespace Quillet {

void writeMessage(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                  std::uint32_t level, const std::string& message) {
    LoggingManager::Instance().WriteMessage(fileName, funcName, lineNo, level, message);
}

void addLoggingDevice(AbstractLoggingDevice* device) { LoggingManager::Instance().AddDevice(device); }

void removeLoggingDevice(const std::string& name) { LoggingManager::Instance().RemoveDevice(name); }

void removeLoggingDevice(AbstractLoggingDevice* device) {
    LoggingManager::Instance().RemoveDevice(device);
}

AbstractLoggingDevice* queryLoggingDevice(const std::string& name) {
    return LoggingManager::Instance().QueryDevice(name);
}

void enableLogging() { LoggingManager::Instance().setIsDisabled(false); }

void disableLogging() { LoggingManager::Instance().setIsDisabled(true); }

bool isLoggingEnabled() { return !LoggingManager::Instance().isDisabled(); }

}  // namespace Quillet

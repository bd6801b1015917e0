#include <Quillet/Logging.h>

#include "AcceptedLevels.h"
#include "ConcurrentManager.h"
#include "LiveManager.h"

#include <Quillet/LoggingManager.h>
#include <Quillet/Shorthand.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Quillet {

using detail::LiveManager;

// The two writeMessage forms here repeat their few lines on purpose:
// forwarding one to the other measured 14 instructions more per message. Each goes
// straight to the manager's write, past its checks of the level and mode.

void writeMessage(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                  std::uint32_t level, const std::string& message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    if (LoggingManager* manager = LiveManager()) {
        detail::WriteAcceptedMessage(*manager, fileName, funcName, lineNo, level, message, 0);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                  std::uint32_t level, std::string_view message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    if (LoggingManager* manager = LiveManager()) {
        detail::WriteAcceptedMessage(*manager, fileName, funcName, lineNo, level, message, 0);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->WriteMessage(fileName, funcName, lineNo, level, message);
    }
}

namespace {
// Constant-initialised: a call site may be built during another file's
// static initialisation.
std::atomic<std::uint64_t> sLastCallSiteID{0};
}  // namespace

std::uint64_t detail::newCallSiteID() {
    return sLastCallSiteID.fetch_add(1, std::memory_order_relaxed) + 1;
}

void detail::writeFromCallSite(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                               std::string_view message) {
    if (!detail::IsAccepted(level)) {
        return;
    }
    if (LoggingManager* manager = LiveManager()) {
        detail::WriteAcceptedMessage(*manager, site.FileName(), site.FuncName(), lineNo, level,
                                     message, site.ID());
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->WriteMessage(site.FileName(), site.FuncName(), lineNo, level, message, site.ID());
    }
}

// Without the manager: what it published covers the switch and its end.
// In thread-safe mode every level is published as accepted; the switch and
// the end are the thread-safe manager's.
bool isLevelEnabled(std::uint32_t level) {
    if (!detail::IsAccepted(level)) {
        return false;
    }
    const detail::ConcurrentManager* shared = detail::gConcurrentManager;
    return shared == nullptr || shared->IsLevelEnabled(level);
}

AbstractLoggingDevice* addLoggingDevice(std::unique_ptr<AbstractLoggingDevice> device) {
    if (LoggingManager* manager = LiveManager()) {
        return manager->AddDevice(std::move(device));
    }
    detail::ConcurrentManager* shared = detail::gConcurrentManager;
    return shared != nullptr ? shared->AddDevice(std::move(device)) : nullptr;
}

void addLoggingDevice(AbstractLoggingDevice* device) {
    if (LoggingManager* manager = LiveManager()) {
        manager->AddDevice(device);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->AddDevice(device);
    }
}

void removeLoggingDevice(const std::string& name) {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveDevice(name);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->RemoveDevice(name);
    }
}

void removeLoggingDevice(AbstractLoggingDevice* device) {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveDevice(device);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->RemoveDevice(device);
    }
}

void removeAllLoggingDevices() {
    if (LoggingManager* manager = LiveManager()) {
        manager->RemoveAllDevices();
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->RemoveAllDevices();
    }
}

AbstractLoggingDevice* queryLoggingDevice(const std::string& name) {
    if (LoggingManager* manager = LiveManager()) {
        return manager->QueryDevice(name);
    }
    detail::ConcurrentManager* shared = detail::gConcurrentManager;
    return shared != nullptr ? shared->QueryDevice(name) : nullptr;
}

void enableLogging() {
    if (LoggingManager* manager = LiveManager()) {
        manager->setIsDisabled(false);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->SetIsDisabled(false);
    }
}

void disableLogging() {
    if (LoggingManager* manager = LiveManager()) {
        manager->setIsDisabled(true);
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->SetIsDisabled(true);
    }
}

bool isLoggingEnabled() {
    if (const LoggingManager* manager = LiveManager()) {
        return !manager->isDisabled();
    }
    const detail::ConcurrentManager* shared = detail::gConcurrentManager;
    return shared != nullptr && !shared->IsDisabled() && !shared->HasEnded();
}

void enableThreadSafeLogging() {
    // Held from the first read of the mode: another thread may be switching.
    const std::lock_guard<std::recursive_mutex> lock(detail::ModeSwitchMutex());
    if (LoggingManager* manager = LiveManager()) {
        manager->EnableThreadSafeLogging();
    }
}

bool isThreadSafeLoggingEnabled() { return LoggingManager::IsThreadSafeLoggingEnabled(); }

}  // namespace Quillet

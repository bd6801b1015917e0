#include <Quillet/Logging.h>

#include "AcceptedLevels.h"
#include "LiveManager.h"

#include <Quillet/LoggingManager.h>
#include <Quillet/Shorthand.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Quillet {

using detail::WithManager;

// The two writeMessage forms here repeat their few lines on purpose:
// forwarding one to the other measured 14 instructions more per message. Each goes
// straight to the manager's write, past its checks of the level and mode.

void writeMessage(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                  std::uint32_t level, const std::string& message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    WithManager([&](auto& manager) {
        detail::WriteAccepted(manager, fileName, funcName, lineNo, level, message, 0);
    });
}

void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                  std::uint32_t level, std::string_view message) {
    if (!detail::IsAccepted(level)) {
        return;  // the manager would return at once too
    }
    WithManager([&](auto& manager) {
        detail::WriteAccepted(manager, fileName, funcName, lineNo, level, message, 0);
    });
}

void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                  std::uint32_t level, std::string_view message, const Field* fields,
                  std::size_t fieldCount) {
    if (!detail::IsAccepted(level)) {
        return;
    }
    WithManager([&](auto& manager) {
        detail::WriteAccepted(manager, fileName, funcName, lineNo, level, message, 0, fields,
                              fieldCount);
    });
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
    WithManager([&](auto& manager) {
        detail::WriteAccepted(manager, site.FileName(), site.FuncName(), lineNo, level, message,
                              site.ID());
    });
}

void detail::writeFromCallSite(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                               std::string_view message, const Field* fields,
                               std::size_t fieldCount) {
    if (!detail::IsAccepted(level)) {
        return;
    }
    WithManager([&](auto& manager) {
        detail::WriteAccepted(manager, site.FileName(), site.FuncName(), lineNo, level, message,
                              site.ID(), fields, fieldCount);
    });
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
    return WithManager([&](auto& manager) { return manager.AddDevice(std::move(device)); });
}

void addLoggingDevice(AbstractLoggingDevice* device) {
    WithManager([device](auto& manager) { manager.AddDevice(device); });
}

void removeLoggingDevice(const std::string& name) {
    WithManager([&name](auto& manager) { manager.RemoveDevice(name); });
}

void removeLoggingDevice(AbstractLoggingDevice* device) {
    WithManager([device](auto& manager) { manager.RemoveDevice(device); });
}

void removeAllLoggingDevices() {
    WithManager([](auto& manager) { manager.RemoveAllDevices(); });
}

AbstractLoggingDevice* queryLoggingDevice(const std::string& name) {
    return WithManager([&name](auto& manager) { return manager.QueryDevice(name); });
}

void enableLogging() {
    WithManager([](auto& manager) { manager.setIsDisabled(false); });
}

void disableLogging() {
    WithManager([](auto& manager) { manager.setIsDisabled(true); });
}

bool isLoggingEnabled() {
    return WithManager([](const auto& manager) { return !manager.isDisabled(); });
}

void enableThreadSafeLogging() {
    // Held from the first read of the mode: another thread may be switching.
    const std::lock_guard<std::recursive_mutex> lock(detail::ModeSwitchMutex());
    detail::SwitchToThreadSafeMode();
}

bool isThreadSafeLoggingEnabled() { return LoggingManager::IsThreadSafeLoggingEnabled(); }

}  // namespace Quillet

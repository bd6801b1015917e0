#include <Quillet/LoggingManager.h>

#include "AcceptedLevels.h"
#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "RegisteredDevices.h"
#include "SingleThreadManager.h"
#include "ThreadMode.h"

#include <Quillet/Logging.h>

#include <mutex>
#include <utility>

namespace Quillet {

bool detail::gThreadSafe = false;
detail::SingleThreadManager* detail::gLiveSingleThreadManager = nullptr;
detail::DeferredDeletion* detail::gLiveDeletion = nullptr;

namespace {

// Set for good once the single-thread manager is no longer the one that
// serves: it has started to end at exit, or the mode is thread-safe (then the
// thread-safe manager, never destroyed, serves, and no thread touches the
// single-thread one again). Written only while one thread uses Quillet, so a
// plain bool; constant-initialised, so it can be read at any time.
bool sSingleThreadModeIsOver = false;

}  // namespace

detail::SingleThreadManager* detail::MakeSingleThreadManager() {
    if (sSingleThreadModeIsOver) {
        return nullptr;
    }
    static_cast<void>(LoggingManager::Instance());
    return gLiveSingleThreadManager;
}

LoggingManager* detail::LiveManager() {
    return LiveSingleThreadManager() != nullptr ? &LoggingManager::Instance() : nullptr;
}

std::vector<AbstractLoggingDevice*> detail::RegisteredDevices(const LoggingManager& /*manager*/) {
    const SingleThreadManager* manager = LiveSingleThreadManager();
    return manager != nullptr ? manager->RegisteredDevices()
                              : std::vector<AbstractLoggingDevice*>();
}

LoggingManager& LoggingManager::Instance() {
    static LoggingManager _singleton;
    return _singleton;
}

LoggingManager::LoggingManager() : mState(new detail::SingleThreadManager) {
    detail::gLiveSingleThreadManager = mState.get();
    detail::gLiveDeletion = &mState->Deletion();
}

LoggingManager::~LoggingManager() {
    if (detail::gThreadSafe) {
        // Waits for the calls of other threads that are still under way, and
        // deletes the devices; the single-thread manager is not in use.
        detail::gConcurrentManager->End();
        return;
    }
    // From here on every call does nothing and lookups find nothing, also
    // those that the devices' destructors make below.
    sSingleThreadModeIsOver = true;
    detail::gLiveSingleThreadManager = nullptr;
    detail::gLiveDeletion = nullptr;
    mState->End();
}

// The members do what the free functions of the same names do: both ask for
// their manager in one place (WithManager).

void LoggingManager::AddDevice(AbstractLoggingDevice* device) { addLoggingDevice(device); }

AbstractLoggingDevice* LoggingManager::AddDevice(std::unique_ptr<AbstractLoggingDevice> device) {
    return addLoggingDevice(std::move(device));
}

void LoggingManager::RemoveDevice(const std::string& name) { removeLoggingDevice(name); }

void LoggingManager::RemoveDevice(AbstractLoggingDevice* device) { removeLoggingDevice(device); }

void LoggingManager::RemoveAllDevices() { removeAllLoggingDevices(); }

AbstractLoggingDevice* LoggingManager::QueryDevice(const std::string& name) const {
    return queryLoggingDevice(name);
}

void LoggingManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo) {
    detail::WithManager([&](auto& manager) { manager.PushFunction(fileName, funcName, lineNo); });
}

void LoggingManager::PopFunction() {
    detail::WithManager([](auto& manager) { manager.PopFunction(); });
}

void LoggingManager::WriteMessage(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  const std::string& message) {
    writeMessage(fileName, funcName, lineNo, level, message);
}

void LoggingManager::WriteMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                                  std::uint32_t level, const char* message) {
    writeMessage(fileName, funcName, lineNo, level, message);
}

void LoggingManager::WriteMessage(std::string_view fileName, std::string_view funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  std::string_view message) {
    writeMessage(fileName, funcName, lineNo, level, message);
}

bool LoggingManager::IsLevelEnabled(std::uint32_t level) const { return isLevelEnabled(level); }

void LoggingManager::EnableLogging() { enableLogging(); }

void LoggingManager::DisableLogging() { disableLogging(); }

// An ending manager counts as switched off.
bool LoggingManager::isDisabled() const { return !isLoggingEnabled(); }

void LoggingManager::setIsDisabled(bool isDisabled) {
    if (isDisabled) {
        disableLogging();
    } else {
        enableLogging();
    }
}

std::recursive_mutex& detail::ModeSwitchMutex() {
    // Never destroyed: the switch may be asked for while the process ends.
    static auto* const sMutex = new std::recursive_mutex;
    return *sMutex;
}

void LoggingManager::EnableThreadSafeLogging() { enableThreadSafeLogging(); }

// Several threads may switch at once; the first switches, the rest find it done.
void detail::SwitchToThreadSafeMode() {
    SingleThreadManager* manager = LiveSingleThreadManager();
    // Not from inside an output: the single-thread bookkeeping is in use then.
    if (gThreadSafe || manager == nullptr || manager->IsWriting()) {
        return;
    }
    manager->HandOverToThreadSafeMode();
    // Devices no longer go through the single-thread deferred deletion, nor
    // the free functions through that manager.
    gLiveDeletion = nullptr;
    gLiveSingleThreadManager = nullptr;
    sSingleThreadModeIsOver = true;
    gThreadSafe = true;
}

#if QUILLET_START_THREAD_SAFE
namespace {
// Switched while the library is loaded, before any client code can reach it
// from another thread.
[[maybe_unused]] const bool sStartedThreadSafe = [] {
    enableThreadSafeLogging();
    return true;
}();
}  // namespace
#endif

bool LoggingManager::IsThreadSafeLoggingEnabled() { return detail::gThreadSafe; }

}  // namespace Quillet

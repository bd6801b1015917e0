// Internal: the one place where a call asks which manager serves it.
//
// WithManager hands the call the single-thread manager while it lives, or the
// thread-safe one once that mode is on; while neither does (the manager has
// started to end), the call is not made and a value-initialised result comes
// back. The single-thread manager reports itself gone for good in
// thread-safe mode too, so the single-thread path pays one test for that mode.
// Both managers answer the same member names, so one generic lambda serves.
#ifndef QUILLET_SRC_LIVEMANAGER_H
#define QUILLET_SRC_LIVEMANAGER_H

#include "ConcurrentManager.h"
#include "SingleThreadManager.h"

#include <Quillet/Export.h>
#include <Quillet/LoggingManager.h>

#include <mutex>
#include <type_traits>
#include <utility>

namespace Quillet {
namespace detail {

/// The single-thread manager while it serves: made on first use; null once
/// it has started to end at exit, and for good in thread-safe mode. Calls
/// that arrive then (from a device's destructor, a guard or a static object's
/// destructor) must not touch it, nor make it again.
QUILLET_LOCAL extern SingleThreadManager* gLiveSingleThreadManager;
SingleThreadManager* MakeSingleThreadManager();
inline SingleThreadManager* LiveSingleThreadManager() {
    SingleThreadManager* manager = gLiveSingleThreadManager;
    return manager != nullptr ? manager : MakeSingleThreadManager();
}

/// The facade while the single-thread manager serves, else null.
LoggingManager* LiveManager();

/// Held while the mode is switched: threads may ask for the switch at once.
std::recursive_mutex& ModeSwitchMutex();
/// The switch itself; the caller holds ModeSwitchMutex().
void SwitchToThreadSafeMode();

template <typename Call>
decltype(auto) WithManager(Call&& call) {
    using Result = decltype(call(std::declval<SingleThreadManager&>()));
    if (SingleThreadManager* manager = LiveSingleThreadManager()) {
        return call(*manager);
    }
    if (ConcurrentManager* shared = gConcurrentManager) {
        return call(*shared);
    }
    if constexpr (!std::is_void_v<Result>) {
        return Result();
    }
}

// A write of a level already found accepted, in either mode.
inline void WriteAccepted(SingleThreadManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID) {
    manager.WriteAccepted(fileName, funcName, lineNo, level, message, siteID);
}
inline void WriteAccepted(ConcurrentManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID) {
    manager.WriteMessage(fileName, funcName, lineNo, level, message, siteID);
}

// The same with the write's own fields.
inline void WriteAccepted(SingleThreadManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID, const Field* fields,
                          std::size_t count) {
    manager.WriteAccepted(fileName, funcName, lineNo, level, message, siteID, fields, count);
}
inline void WriteAccepted(ConcurrentManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID, const Field* fields,
                          std::size_t count) {
    manager.WriteMessage(fileName, funcName, lineNo, level, message, siteID, fields, count);
}

}  // namespace detail
}  // namespace Quillet

#endif

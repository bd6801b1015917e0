// Internal: the one place where a call asks which manager serves it.
//
// WithManager hands the call the single-thread manager while it lives, or the
// thread-safe one once that mode is on; while neither does (the manager has
// started to end), the call is not made and a value-initialised result comes
// back. The single-thread manager reports itself ended for good in
// thread-safe mode too, so the single-thread path pays one test for that mode.
// Both managers answer the same member names, so one generic lambda serves.
#ifndef QUILLET_SRC_LIVEMANAGER_H
#define QUILLET_SRC_LIVEMANAGER_H

#include "ConcurrentManager.h"

#include <Quillet/LoggingManager.h>

#include <mutex>
#include <type_traits>
#include <utility>

namespace Quillet {
namespace detail {

// Null once the single-thread manager's destruction has begun, or once the
// mode is thread-safe: calls that arrive then (from a device's destructor, a
// guard or a static object's destructor) must not touch it, nor create it
// again.
LoggingManager* LiveManager();

// Held while the mode is switched: threads may ask for the switch at once.
std::recursive_mutex& ModeSwitchMutex();

template <typename Call>
decltype(auto) WithManager(Call&& call) {
    using Result = decltype(call(std::declval<LoggingManager&>()));
    if (LoggingManager* manager = LiveManager()) {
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
inline void WriteAccepted(LoggingManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID) {
    WriteAcceptedMessage(manager, fileName, funcName, lineNo, level, message, siteID);
}
inline void WriteAccepted(ConcurrentManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID) {
    manager.WriteMessage(fileName, funcName, lineNo, level, message, siteID);
}

}  // namespace detail
}  // namespace Quillet

#endif

// Internal: the manager, unless it has already ended at process exit.
#ifndef QUILLET_SRC_LIVEMANAGER_H
#define QUILLET_SRC_LIVEMANAGER_H

#include <Quillet/LoggingManager.h>

#include <cstdint>
#include <string_view>

namespace Quillet {
namespace detail {

class ConcurrentManager;

// Null once the manager's destruction has begun: calls that arrive then (from
// a device's destructor, a guard or a static object's destructor) must not
// touch it, nor create it again. Null for good in thread-safe mode too, where
// the free functions go to LiveConcurrentManager() instead; so the
// single-thread path pays nothing for that mode.
LoggingManager* LiveManager();

// What LoggingManager::WriteMessage does once the level is known to be
// accepted, in the single-thread mode (the mode LiveManager() answers in).
// The free functions have checked the level already; checking it again
// measured 15 instructions a message. `siteID` is the call site's whose
// names these are (see CallSite), or 0.
void WriteAcceptedMessage(LoggingManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID);

// The thread-safe manager once that mode is on, otherwise null. Never
// destroyed: its own calls do nothing once the manager has started to end.
ConcurrentManager* LiveConcurrentManager();

}  // namespace detail
}  // namespace Quillet

#endif

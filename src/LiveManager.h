// Internal: the manager, unless it has already ended at process exit.
#ifndef QUILLET_SRC_LIVEMANAGER_H
#define QUILLET_SRC_LIVEMANAGER_H

#include <Quillet/LoggingManager.h>

#include <mutex>

namespace Quillet {
namespace detail {

class ConcurrentManager;

// Null once the manager's destruction has begun: calls that arrive then (from
// a device's destructor, a guard or a static object's destructor) must not
// touch it, nor create it again. Null for good in thread-safe mode too, where
// the free functions go to LiveConcurrentManager() instead; so the
// single-thread path pays nothing for that mode.
LoggingManager* LiveManager();

// detail::WriteAcceptedMessage, declared beside LoggingManager (whose friend
// it is), is the write itself once the level is known to be accepted.

// Held while the mode is switched: threads may ask for the switch at once.
std::recursive_mutex& ModeSwitchMutex();

// The thread-safe manager once that mode is on, otherwise null. Never
// destroyed: its own calls do nothing once the manager has started to end.
ConcurrentManager* LiveConcurrentManager();

}  // namespace detail
}  // namespace Quillet

#endif

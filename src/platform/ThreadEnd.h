// Internal: a call when a thread ends, made by the system rather than by a
// thread_local object's destructor (which MinGW-w64 runs unreliably in a DLL).
#ifndef QUILLET_SRC_PLATFORM_THREADEND_H
#define QUILLET_SRC_PLATFORM_THREADEND_H

#include <cstdint>

namespace Quillet {
namespace detail {

/// Calls atEnd(state) on the calling thread when it ends. One handler for the
/// whole process (the first given); each thread registers once. Not called
/// for a thread that ends the process (by returning from main or by exit).
void AtThreadEnd(void (*atEnd)(void*), void* state);

/// Whether the thread of that system id has been ended without running its
/// end (on Windows, the process's end terminates every other thread first).
/// Always false where threads end only by running their end.
bool ThreadWasTerminated(std::uint32_t systemThreadID);

}  // namespace detail
}  // namespace Quillet

#endif

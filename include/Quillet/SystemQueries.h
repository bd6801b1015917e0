/// \file
/// SystemQueries.h: the only operating-system services the library uses.
///
/// Each call asks the system afresh and may be made from any thread.
#ifndef QUILLET_SYSTEMQUERIES_H
#define QUILLET_SYSTEMQUERIES_H

#include <Quillet/DateTime.h>
#include <Quillet/Export.h>

#include <cstdint>

namespace Quillet {

/// The current local date and time, in whatever zone the system calls local.
QUILLET_API DateTime getLocalDateTime();

/// The system's own identifiers of the current process and the calling thread.
QUILLET_API std::uint32_t getCurrentProcessID();
QUILLET_API std::uint32_t getCurrentThreadID();

/// Suspends the calling thread for at least the given number of milliseconds.
QUILLET_API void sleep(std::uint32_t milliSeconds);

}  // namespace Quillet

#endif

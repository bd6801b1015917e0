/// \file
/// ThreadName.h: the name a message shows for the thread that wrote it.
#ifndef QUILLET_THREADNAME_H
#define QUILLET_THREADNAME_H

#include <Quillet/Export.h>

#include <string>
#include <string_view>

namespace Quillet {

/// Names the calling thread for Quillet (the first 63 bytes, cut at a
/// character boundary) and, where the system has a call for it, for the
/// system too, cut to the system's own limit (15 bytes on Linux). A thread
/// never named this way shows the name the system gives it, read once, when
/// the thread first logs or asks for it. In either mode; never throws.
QUILLET_API void setThreadName(std::string_view name);
/// The calling thread's name as messages show it; empty when it has none.
QUILLET_API std::string currentThreadName();

}  // namespace Quillet

#endif

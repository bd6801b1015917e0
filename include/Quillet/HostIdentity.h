/// \file
/// HostIdentity.h: the names under which a log leaves the machine: the host's
/// and the program's. They are operating-system queries, answered by the library.
///
/// Each call asks the system afresh and may be made from any thread; the
/// formatters that need these names ask once, when they are constructed.
#ifndef QUILLET_HOSTIDENTITY_H
#define QUILLET_HOSTIDENTITY_H

#include <Quillet/Export.h>

#include <string>

namespace Quillet {

/// The host's name as the system reports it (gethostname on POSIX, the DNS
/// host name on Windows); empty if the system gives none.
QUILLET_API std::string getHostName();

/// The running program's file name without its directory (and, on Windows,
/// without ".exe"); empty if the system gives none.
QUILLET_API std::string getProgramName();

}  // namespace Quillet

#endif

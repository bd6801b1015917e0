// The host's and the program's names on POSIX systems (HostIdentity.h).
#include <Quillet/HostIdentity.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Quillet {

std::string getHostName() {
#ifdef HOST_NAME_MAX
    char name[HOST_NAME_MAX + 1] = {};
#else
    char name[256] = {};
#endif
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
}

std::string getProgramName() {
#if defined(__GLIBC__)
    return std::string(program_invocation_short_name);
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    const char* name = getprogname();
    return name != nullptr ? std::string(name) : std::string();
#else
    return std::string();
#endif
}

}  // namespace Quillet

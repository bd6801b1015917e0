// The host's and the program's names on POSIX systems (HostIdentity.h).
#include <Quillet/HostIdentity.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Quillet {

std::string getHostName() {
    // Room for the longest name the system allows and its terminator: a
    // 64-character name on Linux needs all 65 bytes. A longer name, where a
    // system allows one, comes back cut to what fits (POSIX leaves it
    // unterminated then, which the extra byte covers).
#ifdef HOST_NAME_MAX
    constexpr std::size_t kRoom = HOST_NAME_MAX > 255 ? HOST_NAME_MAX : 255;
#else
    constexpr std::size_t kRoom = 255;
#endif
    char name[kRoom + 2] = {};
    if (gethostname(name, kRoom + 1) != 0 && errno != ENAMETOOLONG) return std::string();
    return std::string(name, strnlen(name, kRoom + 1));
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

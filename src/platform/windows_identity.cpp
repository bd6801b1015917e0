// The host's and the program's names on Windows (HostIdentity.h).
#include <Quillet/HostIdentity.h>

#include <windows.h>

#include <cstring>

namespace Quillet {

std::string getHostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return std::string(name, size);
    // Longer than the buffer: size now tells how much room the name needs.
    if (GetLastError() != ERROR_MORE_DATA || size == 0) return std::string();
    std::string longer(size, '\0');
    if (!GetComputerNameExA(ComputerNameDnsHostname, longer.data(), &size)) return std::string();
    longer.resize(size);
    return longer;
}

std::string getProgramName() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string name(path, length);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) {
        name.resize(name.size() - 4);
    }
    return name;
}

}  // namespace Quillet

// FreeBSD keeps 19 bytes of a thread's name (MAXCOMLEN).
#include "SystemThreadName.h"

#include "../ThreadNameBuffer.h"

#include <cstring>
#include <pthread.h>
#include <pthread_np.h>

namespace Quillet {
namespace detail {

// Sets and reads the calling thread's name through zeroed 20-byte arrays, which keeps a terminator
// behind the 19 bytes, and shortens it with CutAtCharacter in both directions.
void SetSystemThreadName(std::string_view name) {
    char cut[20] = {};
    const std::size_t size = CutAtCharacter(name, sizeof(cut) - 1);
    if (size > 0) std::memcpy(cut, name.data(), size);
    pthread_set_name_np(pthread_self(), cut);
}

// Writes no terminator to out: the returned size alone marks the end.
std::size_t GetSystemThreadName(char* out, std::size_t capacity) {
    char name[20] = {};
    pthread_get_name_np(pthread_self(), name, sizeof(name));
    const std::string_view view(name);
    const std::size_t size = CutAtCharacter(view, capacity);
    if (size > 0) std::memcpy(out, name, size);
    return size;
}

}  // namespace detail
}  // namespace Quillet

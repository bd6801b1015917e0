// Linux keeps 15 bytes of a thread's name (16 with the terminating zero).
#include "SystemThreadName.h"

#include "../ThreadNameBuffer.h"

#include <cstring>
#include <pthread.h>

namespace Quillet {
namespace detail {

void SetSystemThreadName(std::string_view name) {
    char cut[16] = {};
    const std::size_t size = CutAtCharacter(name, sizeof(cut) - 1);
    if (size > 0) std::memcpy(cut, name.data(), size);
    // A zero byte inside the name ends it for the system, as it would anyway.
    pthread_setname_np(pthread_self(), cut);
}

std::size_t GetSystemThreadName(char* out, std::size_t capacity) {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return 0;
    const std::string_view view(name);
    const std::size_t size = CutAtCharacter(view, capacity);
    if (size > 0) std::memcpy(out, name, size);
    return size;
}

}  // namespace detail
}  // namespace Quillet

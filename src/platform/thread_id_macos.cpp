// The system-wide id of the thread, as Activity Monitor and lldb show it,
// folded to 32 bits (it counts up from boot, so the low bits tell threads apart).
#include "SystemThreadID.h"

#include <pthread.h>

namespace Quillet {
namespace detail {

std::uint32_t SystemThreadID() {
    std::uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return static_cast<std::uint32_t>(id);
}

}  // namespace detail
}  // namespace Quillet

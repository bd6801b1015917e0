// The kernel's id of the thread, as procstat and gdb show it.
#include "SystemThreadID.h"

#include <pthread_np.h>

namespace Quillet {
namespace detail {

std::uint32_t SystemThreadID() { return static_cast<std::uint32_t>(pthread_getthreadid_np()); }

}  // namespace detail
}  // namespace Quillet

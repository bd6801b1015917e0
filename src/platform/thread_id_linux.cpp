// The kernel's own id of the thread, as ps, top and gdb show it.
#include "SystemThreadID.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Quillet {
namespace detail {

std::uint32_t SystemThreadID() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

}  // namespace detail
}  // namespace Quillet

// Internal: the system's own id of the calling thread, asked afresh. Each
// system that has one names it differently; one file per system defines it.
#ifndef QUILLET_SRC_PLATFORM_SYSTEMTHREADID_H
#define QUILLET_SRC_PLATFORM_SYSTEMTHREADID_H

#include <cstdint>

namespace Quillet {
namespace detail {

std::uint32_t SystemThreadID();

}  // namespace detail
}  // namespace Quillet

#endif

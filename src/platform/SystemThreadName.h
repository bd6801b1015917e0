// Internal: the system's name of the calling thread. Each system names
// threads in its own call and with its own limit; one file per system
// defines these. A system without names answers empty and ignores a name.
#ifndef QUILLET_SRC_PLATFORM_SYSTEMTHREADNAME_H
#define QUILLET_SRC_PLATFORM_SYSTEMTHREADNAME_H

#include <cstddef>
#include <string_view>

namespace Quillet {
namespace detail {

/// Names the calling thread for the system, cut to the system's limit (at a
/// character boundary); nothing when the system refuses.
void SetSystemThreadName(std::string_view name);
/// Writes the system's name of the calling thread into `out` (UTF-8, at most
/// `capacity` bytes, cut at a character boundary) and returns its length; 0
/// when it has none.
std::size_t GetSystemThreadName(char* out, std::size_t capacity);

}  // namespace detail
}  // namespace Quillet

#endif

// Internal: the name Quillet knows a thread by, in a fixed buffer that the
// thread's own storage holds, so that stamping a message reads it without an
// allocation or a destructor registered per thread.
#ifndef QUILLET_SRC_THREADNAMEBUFFER_H
#define QUILLET_SRC_THREADNAMEBUFFER_H

#include <cstddef>
#include <cstring>
#include <string_view>

namespace Quillet {
namespace detail {

/// The longest name kept, in bytes.
constexpr std::size_t kThreadNameCapacity = 63;

/// The length of `text` cut to at most `limit` bytes without splitting a
/// UTF-8 sequence (continuation bytes at the cut are left out).
inline std::size_t CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t size = limit;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return size;
}

struct ThreadNameBuffer {
    char text[kThreadNameCapacity] = {};
    std::size_t size = 0;
    /// Set by setThreadName or once the system has been asked.
    bool known = false;

    void Set(std::string_view name) {
        size = CutAtCharacter(name, kThreadNameCapacity);
        if (size > 0) std::memcpy(text, name.data(), size);
        known = true;
    }
    std::string_view View() const { return std::string_view(text, size); }
};

}  // namespace detail
}  // namespace Quillet

#endif

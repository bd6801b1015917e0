// Internal: what a FileLogger adds to the file core, kept out of its public
// layout.
#ifndef QUILLET_SRC_FILELOGGERSTATE_H
#define QUILLET_SRC_FILELOGGERSTATE_H

#include <cstdint>

namespace Quillet {
namespace detail {

struct FileLoggerState {
    bool hasDelay = false;
    std::uint32_t delayAmount = 10;
};

}  // namespace detail
}  // namespace Quillet

#endif

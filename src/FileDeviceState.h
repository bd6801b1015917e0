// Internal: what a FileDeviceBase holds, kept out of its public layout.
#ifndef QUILLET_SRC_FILEDEVICESTATE_H
#define QUILLET_SRC_FILEDEVICESTATE_H

#include "FileWriter.h"

#include <cstdint>
#include <string>

namespace Quillet {
namespace detail {

struct FileDeviceState {
    /// What a write does beyond handing the text to the writer, in one byte,
    /// so that a plain write costs one test.
    static constexpr std::uint8_t kAutoFlush = 1;
    static constexpr std::uint8_t kBeforeWrite = 2;
    static constexpr std::uint8_t kBeforeText = 4;

    explicit FileDeviceState(const std::string& name) : fileName(name) {}

    void Set(std::uint8_t option, bool on) {
        options = static_cast<std::uint8_t>(on ? options | option : options & ~option);
    }

    FileWriter writer;
    std::string fileName;
    std::uint8_t options = 0;
    /// Texts that found no open file (a hook left them out).
    std::uint64_t droppedWhileClosed = 0;
};

}  // namespace detail
}  // namespace Quillet

#endif

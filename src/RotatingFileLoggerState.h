// Internal: what a RotatingFileLogger adds to the file core and how it
// rotates, kept out of its public layout.
#ifndef QUILLET_SRC_ROTATINGFILELOGGERSTATE_H
#define QUILLET_SRC_ROTATINGFILELOGGERSTATE_H

#include "FileWriter.h"
#include "Rotation.h"

#include <cstdint>
#include <limits>
#include <string>

namespace Quillet {
namespace detail {

struct RotatingFileLoggerState {
    RotatingFileLoggerState(const std::string& name, std::uint64_t maxBytes, std::uint32_t files);

    /// Rotates first if the text is due to go into a new file. False when no
    /// file is open for it.
    bool BeforeText(FileWriter& writer, const std::string& text);
    /// The renaming chain and the new file. False when it failed: the writer
    /// is then on the file it had.
    bool Rotate(FileWriter& writer);
    /// Deletes what the retention limits say must go.
    void Prune(const FileWriter& writer) const;

    std::string fileName;
    Rotation rotation;
    std::int64_t maxAgeSeconds = 0;
    std::uint64_t maxTotalBytes = 0;
    std::uint64_t maxFileBytes;
    std::uint32_t maxFiles;
    bool crLf;
    bool hasDailyRotation = false;
    /// While daily rotation is on: the first moment of the next local day.
    std::int64_t nextMidnight = std::numeric_limits<std::int64_t>::max();

    std::uint64_t BytesInFile(const std::string& text) const;
};

}  // namespace detail
}  // namespace Quillet

#endif

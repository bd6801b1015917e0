// Internal: what a RotatingFileLogger holds and how it rotates, kept out of
// its public layout.
#ifndef QUILLET_SRC_ROTATINGFILELOGGERSTATE_H
#define QUILLET_SRC_ROTATINGFILELOGGERSTATE_H

#include "FileWriter.h"
#include "Rotation.h"

#include <Quillet/RotatingFileLogger.h>

#include <cstdint>
#include <limits>
#include <string>

namespace Quillet {
namespace detail {

struct RotatingFileLoggerState {
    RotatingFileLoggerState(const std::string& name, std::uint64_t maxBytes, std::uint32_t files);

    static void BeforeFork(void* logger) {
        static_cast<RotatingFileLogger*>(logger)->_WriteOutBeforeFork();
    }

    /// Rotates first if the text is due to go into a new file, then writes it.
    void Write(const std::string& text);
    /// The renaming chain and the new file. False when it failed: the writer
    /// is then on the file it had.
    bool Rotate();
    /// Deletes what the retention limits say must go.
    void Prune();

    FileWriter writer;
    std::string fileName;
    Rotation rotation;
    std::int64_t maxAgeSeconds = 0;
    std::uint64_t maxTotalBytes = 0;
    std::uint64_t maxFileBytes;
    std::uint32_t maxFiles;
    bool crLf;
    bool isAutoFlushEnabled = false;
    bool hasDailyRotation = false;
    /// While daily rotation is on: the first moment of the next local day.
    std::int64_t nextMidnight = std::numeric_limits<std::int64_t>::max();
    /// Texts that found no open file.
    std::uint64_t droppedWhileClosed = 0;

private:
    std::uint64_t _BytesInFile(const std::string& text) const;
};

}  // namespace detail
}  // namespace Quillet

#endif

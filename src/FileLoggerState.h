// Internal: what a FileLogger holds, kept out of its public layout.
#ifndef QUILLET_SRC_FILELOGGERSTATE_H
#define QUILLET_SRC_FILELOGGERSTATE_H

#include "FileWriter.h"

#include <Quillet/FileLogger.h>

#include <cstdint>
#include <string>

namespace Quillet {
namespace detail {

struct FileLoggerState {
    explicit FileLoggerState(const std::string& name) : fileName(name) {}

    static void BeforeFork(void* logger) {
        static_cast<FileLogger*>(logger)->_WriteOutBeforeFork();
    }

    FileWriter writer;
    std::string fileName;
    bool isAutoFlushEnabled = false;
    bool hasDelay = false;
    std::uint32_t delayAmount = 10;
};

}  // namespace detail
}  // namespace Quillet

#endif

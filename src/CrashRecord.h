// Internal: what the crash handler appends to every open file after writing
// out what was buffered: the file device's flight-recorder messages (time,
// level and text, one plain line each), then one crash record:
//
//   *** Crash: SIGSEGV (signal 11) in thread 4711
//   Scopes, innermost first:
//       worker.cpp : Parse [88]
//       main.cpp : main [12]
//   Native stack:
//   <the frames, one a line, as the system's backtrace_symbols_fd prints them>
//   *** End of crash record
//
// Everything here is async-signal-safe: each line is built in a static
// buffer (the handler runs once) and written with one write, so that a
// second signal that ends the process leaves whole lines only.
#ifndef QUILLET_SRC_CRASHRECORD_H
#define QUILLET_SRC_CRASHRECORD_H

#include "platform/File.h"

#include <cstdint>

namespace Quillet {
namespace detail {

class FileWriter;

struct CrashContext {
    int signal = 0;
    const char* signalName = "";
    std::uint32_t threadID = 0;
    /// Writes the native stack to the file, one frame a line; null where
    /// there is none.
    void (*writeNativeStack)(platform::FileHandle file) = nullptr;
};

/// The writer's flight-recorder lines, then the crash record.
void AppendCrashRecordFromSignal(FileWriter& writer, const CrashContext& crash) noexcept;

}  // namespace detail
}  // namespace Quillet

#endif

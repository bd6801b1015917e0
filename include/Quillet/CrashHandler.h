/// \file
/// CrashHandler.h: writing out what the devices hold, on demand and when the
/// process crashes.
///
/// Without the handler, a crash loses what the devices still hold: at most one
/// write buffer per file device plus the texts a buffered device has
/// collected. With it, those reach the files before the
/// process dies. Nothing can help against SIGKILL.
#ifndef QUILLET_CRASHHANDLER_H
#define QUILLET_CRASHHANDLER_H

#include <Quillet/Export.h>

namespace Quillet {

/// Opt-in, process-wide, and installed once however often it is called. On
/// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (so also abort() and an
/// uncaught exception) it writes every open file device's pending bytes and,
/// best effort, the texts a buffered file device holds, using only
/// async-signal-safe calls. It then restores the handler that was installed
/// before and raises the same signal again, so the process ends as it would
/// have: same signal, same exit status, a core dump where enabled. On POSIX
/// the calling thread gets an alternate signal stack if it has none, and in
/// thread-safe mode so does every thread when it first logs, so that a stack
/// overflow on any thread that has logged is handled too. Windows has no
/// SIGBUS; there it uses the C runtime's signal().
///
/// The handler covers the first 1024 files open at once: it may take no lock,
/// so it reads a fixed table (flushAllDevices and fork reach every file).
/// Should the process survive the signal (a previous handler that does not
/// end it), texts that a buffered device held are written again with its next
/// batch.
///
/// On POSIX, after the buffers, every open file device gets the messages its
/// flight recorder holds (AbstractLoggingDevice::EnableBacktrace), one plain
/// line each (time, level, text), and a crash record: the signal, the thread
/// id, the crashing thread's marked scopes innermost first, and the native
/// stack as backtrace_symbols_fd prints it (docs/diagnosis.md shows one).
/// Every line is written whole with one write; a second crash signal while
/// the handler runs ends the process at once, of the first signal. Windows
/// appends neither.
QUILLET_API void installCrashHandler();

/// Writes out what every registered device holds (the texts of a buffered
/// device, as one batch) and then every open file device's write buffer,
/// registered or not, however many, each under its device's lock. In
/// thread-safe mode any thread may call it while others log.
QUILLET_API void flushAllDevices();

}  // namespace Quillet

#endif

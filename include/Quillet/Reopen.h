/// \file
/// Reopen.h: opening the log files again, for the tools that rotate them from
/// outside (logrotate with `create`, a script that moves the files away).
///
/// A reopen writes out what a file device's write buffer holds to the file it
/// has open, closes it and opens the same path again for appending: it never
/// empties a file, so a reopen without a rotation loses and repeats nothing.
/// Texts a buffered device still holds go to the reopened file with their
/// batch. A reopen whose open fails leaves the device closed: what it is then
/// given counts in DroppedBytes(), OpenError() says why, and the next reopen
/// tries again. Nothing is printed or thrown.
///
/// FileLogger::Reopen() and RotatingFileLogger::Reopen() reopen one device;
/// EnableReopenWhenMoved() on either has it notice by itself, within a
/// second, that its file was moved or deleted.
#ifndef QUILLET_REOPEN_H
#define QUILLET_REOPEN_H

#include <Quillet/Export.h>
#include <Quillet/Features.h>

#if QUILLET_HAS_REOPEN_SIGNAL
#  include <csignal>
#endif

namespace Quillet {

/// Reopens every registered FileLogger and RotatingFileLogger, now, on the
/// calling thread; each takes its own lock in thread-safe mode.
QUILLET_API void reopenLogFiles();

#if QUILLET_HAS_REOPEN_SIGNAL
/// Ties a reopen of every file device to a signal, SIGHUP unless told
/// otherwise (what `postrotate kill -HUP` sends). The handler only records,
/// async-signal-safely, that a reopen is due; each file device then reopens
/// its file first at its next write (on whichever thread) or at the next
/// flushAllDevices(). Process-wide; a second call for the same signal does
/// nothing. It replaces whatever handled the signal before and calls no
/// previous handler: a reopen signal is the service's own decision. Calls
/// the signal interrupts are restarted (SA_RESTART). Without it, SIGHUP ends
/// the process (its default action). Absent on Windows, which has no SIGHUP.
QUILLET_API void installReopenSignal(int signal = SIGHUP);
#endif

}  // namespace Quillet

#endif

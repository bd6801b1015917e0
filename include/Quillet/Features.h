/// \file
/// Features.h: what this build of the library offers beyond what every build has.
///
/// QUILLET_HAS_JOURNAL is 1 where JournalLogger (the systemd journal device) is
/// built, which is on Linux, and 0 elsewhere. Clients test it with `#if` before
/// including <Quillet/JournalLogger.h> or naming the class; <Quillet/Quillet.h>
/// does so itself.
///
/// QUILLET_HAS_REOPEN_SIGNAL is 1 where installReopenSignal (Reopen.h) exists,
/// which is wherever there are POSIX signals, and 0 on Windows.
#ifndef QUILLET_FEATURES_H
#define QUILLET_FEATURES_H

// Kept in step with the condition in src/CMakeLists.txt that builds the device.
#if defined(__linux__)
#  define QUILLET_HAS_JOURNAL 1
#else
#  define QUILLET_HAS_JOURNAL 0
#endif

// Kept in step with the platform files chosen in src/CMakeLists.txt.
#if defined(_WIN32)
#  define QUILLET_HAS_REOPEN_SIGNAL 0
#else
#  define QUILLET_HAS_REOPEN_SIGNAL 1
#endif

#endif

// Internal: the one writer thread, `quillet-writer`, that makes the system
// calls of the file writers in background mode (FileWriter.h).
//
// The thread owns no buffer: a file writer hands it a full buffer and goes
// on in the next of its ring. Everything the thread does to a file writer
// (and every change a file writer makes to what the thread reads: its file,
// its buffers, its interval) happens under the work lock (LockWork()), which
// the thread holds only while it writes; it never takes a device's lock, so a
// device may wait for it under its own lock. A caller who finds its ring full
// waits for the thread without the lock (AwaitFreed).
//
// Started on first use and only then; it is the only thread the library
// starts. The process's end (the manager's end, or exit) drains and joins it
// before any device is deleted; a fork leaves the child without it, and the
// child starts its own on first use. The crash handler stops it between two
// system calls and then writes out what is left itself.
#ifndef QUILLET_SRC_BACKGROUNDWRITER_H
#define QUILLET_SRC_BACKGROUNDWRITER_H

#include <atomic>
#include <mutex>

namespace Quillet {
namespace detail {

class FileWriter;

namespace background {

/// The lock the thread holds while it writes; a file writer in background
/// mode takes it to write itself, to drain, and to change what the thread
/// reads. The thread lets a file writer waiting for it in before its next
/// write, so that the wait is for the write under way only.
std::unique_lock<std::mutex> LockWork();

/// Under the work lock: the thread visits the writer from now on, until
/// Unregister. False when the thread cannot run (the process is ending, or
/// the system refused a thread): the writer then stays synchronous.
bool Register(FileWriter* writer);
void Unregister(FileWriter* writer);

/// Whether the thread takes hand-offs now (false once the process ends).
bool Accepting() noexcept;
/// Tells the thread that a buffer waits for it. Never waits for the thread.
void Wake() noexcept;

/// For a caller who finds its ring full: spins while `handedOff` (of a
/// buffer ahead in its ring) is set and the thread is at work, for a
/// millisecond at most. True once it is clear. Takes no lock.
bool AwaitFreed(const std::atomic<bool>& handedOff) noexcept;

/// Around each system call of the thread: false when the crash handler has
/// stopped it (the call is then not made).
bool BeginSystemWrite() noexcept;
void EndSystemWrite() noexcept;

/// The process ends: the thread writes out every buffer handed to it, then
/// ends and is joined; later writes are made by their callers. Idempotent.
void Stop();

/// Async-signal-safe, for the crash handler: no further system call from the
/// thread, and the one under way (if any) has returned.
void StopFromSignal() noexcept;

/// Around fork, after the writers have written out what they hold: the
/// thread is paused in the parent; the child has none, and forgets the
/// buffers the parent's thread will write.
void PrepareFork();
void AfterForkInParent() noexcept;
void AfterForkInChild() noexcept;

}  // namespace background
}  // namespace detail
}  // namespace Quillet

#endif

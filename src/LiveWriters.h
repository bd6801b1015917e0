// Internal: the process-wide list of open file writers, which flushAllDevices,
// a fork's preparation and the crash handler walk.
//
// The first kMaxLiveWriters sit in a fixed table of atomic pointers: adding
// and removing are a compare-and-swap and a store, and a signal handler can
// read it at any moment without a lock. Writers beyond the table go to a list
// under a mutex, which the flush and the fork reach as well; only the crash
// handler, which may take no lock, stops at the table's end.
#ifndef QUILLET_SRC_LIVEWRITERS_H
#define QUILLET_SRC_LIVEWRITERS_H

#include <cstddef>

namespace Quillet {
namespace detail {

class FileWriter;

/// The writers the crash handler reaches (CrashHandler.h states the number).
constexpr std::size_t kMaxLiveWriters = 1024;

/// Throws std::bad_alloc when the list past the table cannot grow.
void AddLiveWriter(FileWriter* writer);
/// Waits until no other thread's walk is visiting the writer: not while
/// holding the lock of the writer's own device (the visit may wait for it).
void RemoveLiveWriter(FileWriter* writer) noexcept;

/// Async-signal-safe: the FlushFromSignal of every writer in the table.
void FlushLiveWritersFromSignal() noexcept;
/// Async-signal-safe: visit with every writer in the table, and the context.
void ForEachLiveWriterFromSignal(void (*visit)(FileWriter& writer, const void* context),
                                 const void* context) noexcept;
/// Every live writer's FlushThroughOwner.
void FlushLiveWriters();
/// Around fork: every live writer's BeforeFork; then the list stays locked
/// until the fork is done, so that the child does not inherit it locked.
void PrepareLiveWritersForFork();
void LiveWritersAfterForkInParent() noexcept;
void LiveWritersAfterForkInChild() noexcept;

}  // namespace detail
}  // namespace Quillet

#endif

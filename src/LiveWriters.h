// Internal: the process-wide list of open file writers, which the crash
// handler walks without taking a lock or touching the manager.
//
// A fixed table of atomic pointers: adding and removing are a compare-and-swap
// and a store, and a signal handler can read it at any moment. Writers beyond
// the table's size still work but are not written out by a crash or a fork's
// preparation (then only their own flushes apply).
#ifndef QUILLET_SRC_LIVEWRITERS_H
#define QUILLET_SRC_LIVEWRITERS_H

#include <cstddef>

namespace Quillet {
namespace detail {

class FileWriter;

constexpr std::size_t kMaxLiveWriters = 1024;

/// False when the table is full.
bool AddLiveWriter(FileWriter* writer) noexcept;
void RemoveLiveWriter(FileWriter* writer) noexcept;

/// Async-signal-safe: every live writer's FlushFromSignal.
void FlushLiveWritersFromSignal() noexcept;
/// Every live writer's Flush.
void FlushLiveWriters();
/// Every live writer's BeforeFork (a pthread_atfork preparation).
void PrepareLiveWritersForFork();

}  // namespace detail
}  // namespace Quillet

#endif

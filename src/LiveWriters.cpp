#include "LiveWriters.h"

#include "FileWriter.h"

#include <atomic>

namespace Quillet {
namespace detail {

namespace {

static_assert(std::atomic<FileWriter*>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the crash handler reads the table without locks");

// Zero-initialised before any code runs, so usable from static constructors
// and destructors alike.
std::atomic<FileWriter*> sWriters[kMaxLiveWriters];
// One past the highest slot ever used: the walks stop there.
std::atomic<std::size_t> sUsedSlots{0};

template <typename Visit>
void ForEachLiveWriter(Visit visit) {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (FileWriter* writer = sWriters[i].load(std::memory_order_acquire)) {
            visit(*writer);
        }
    }
}

}  // namespace

bool AddLiveWriter(FileWriter* writer) noexcept {
    for (std::size_t i = 0; i < kMaxLiveWriters; ++i) {
        FileWriter* expected = nullptr;
        if (sWriters[i].compare_exchange_strong(expected, writer, std::memory_order_acq_rel)) {
            std::size_t used = sUsedSlots.load(std::memory_order_relaxed);
            while (used < i + 1 &&
                   !sUsedSlots.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
            }
            return true;
        }
    }
    return false;
}

void RemoveLiveWriter(FileWriter* writer) noexcept {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        FileWriter* expected = writer;
        if (sWriters[i].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
            return;
        }
    }
}

void FlushLiveWritersFromSignal() noexcept {
    ForEachLiveWriter([](FileWriter& writer) { writer.FlushFromSignal(); });
}

void FlushLiveWriters() {
    ForEachLiveWriter([](FileWriter& writer) { writer.Flush(); });
}

void PrepareLiveWritersForFork() {
    ForEachLiveWriter([](FileWriter& writer) { writer.BeforeFork(); });
}

}  // namespace detail
}  // namespace Quillet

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
    for (const std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        if (FileWriter* writer = slot->load(std::memory_order_acquire)) {
            visit(*writer);
        }
    }
}

}  // namespace

bool AddLiveWriter(FileWriter* writer) noexcept {
    for (std::atomic<FileWriter*>& slot : sWriters) {
        FileWriter* expected = nullptr;
        if (slot.compare_exchange_strong(expected, writer, std::memory_order_acq_rel)) {
            const auto reach = static_cast<std::size_t>(&slot - sWriters) + 1;
            std::size_t used = sUsedSlots.load(std::memory_order_relaxed);
            while (used < reach &&
                   !sUsedSlots.compare_exchange_weak(used, reach, std::memory_order_acq_rel)) {
            }
            return true;
        }
    }
    return false;
}

void RemoveLiveWriter(FileWriter* writer) noexcept {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        FileWriter* expected = writer;
        if (slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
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

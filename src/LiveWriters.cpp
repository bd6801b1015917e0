#include "LiveWriters.h"

#include "FileWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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

// The writers past the table. Never destroyed: writers may close during
// static destruction.
std::vector<FileWriter*>* sOverflow = nullptr;
// Guards sOverflow; held only for an edit or to read one entry, never while
// a writer is visited, so a device's output may open a file during a walk.
// Constant-initialised, as the rest.
std::mutex sEditLock;
// A writer is removed only while no walk is visiting one: the walks under
// way are counted, and a removal waits until every walk is itself removing
// (a device deleted as its output ends, on the walking thread) or done. The
// walks hold no lock while they visit, so a walk and a fork's preparation,
// each waiting for a device's lock, never wait for each other.
std::mutex sWalkLock;
int sWalks = 0;
int sRemovingWalks = 0;
thread_local bool tWalking = false;

class Walk {
public:
    Walk() {
        const std::lock_guard<std::mutex> lock(sWalkLock);
        ++sWalks;
        tWalking = true;
    }
    ~Walk() {
        const std::lock_guard<std::mutex> lock(sWalkLock);
        --sWalks;
        tWalking = false;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
};

void ForEachInTable(void (FileWriter::*visit)()) {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (const std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        if (FileWriter* writer = slot->load(std::memory_order_acquire)) {
            (writer->*visit)();
        }
    }
}

// By position, the entry read afresh each time: a visit may add or remove
// entries. One added meanwhile may be visited or not.
void ForEachPastTable(void (FileWriter::*visit)()) {
    for (std::size_t index = 0;; ++index) {
        FileWriter* writer = nullptr;
        {
            const std::lock_guard<std::mutex> edit(sEditLock);
            if (sOverflow == nullptr || index >= sOverflow->size()) {
                return;
            }
            writer = (*sOverflow)[index];
        }
        (writer->*visit)();
    }
}

void ForEachLiveWriter(void (FileWriter::*visit)()) {
    const Walk walk;
    ForEachInTable(visit);
    ForEachPastTable(visit);
}

bool AddToTable(FileWriter* writer) noexcept {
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

}  // namespace

void AddLiveWriter(FileWriter* writer) {
    if (AddToTable(writer)) {
        return;
    }
    const std::lock_guard<std::mutex> edit(sEditLock);
    if (sOverflow == nullptr) {
        sOverflow = new std::vector<FileWriter*>;
    }
    sOverflow->push_back(writer);
}

// Polls rather than waits on a condition: a walk is short and rare, and a
// condition variable would not survive a fork with waiters in it.
void RemoveLiveWriter(FileWriter* writer) noexcept {
    std::unique_lock<std::mutex> lock(sWalkLock);
    const int self = tWalking ? 1 : 0;
    sRemovingWalks += self;
    while (sWalks != sRemovingWalks) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        lock.lock();
    }
    sRemovingWalks -= self;
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        FileWriter* expected = writer;
        if (slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
            return;
        }
    }
    const std::lock_guard<std::mutex> edit(sEditLock);
    if (sOverflow != nullptr) {
        sOverflow->erase(std::remove(sOverflow->begin(), sOverflow->end(), writer),
                         sOverflow->end());
    }
}

void FlushLiveWritersFromSignal() noexcept {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (const std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        if (FileWriter* writer = slot->load(std::memory_order_acquire)) {
            writer->FlushFromSignal();
        }
    }
}

void FlushLiveWriters() { ForEachLiveWriter(&FileWriter::FlushThroughOwner); }

// Both locks stay held across the fork: the child must not inherit one held
// by a thread that is not there any more, nor count its walks.
void PrepareLiveWritersForFork() {
    ForEachLiveWriter(&FileWriter::BeforeFork);
    sWalkLock.lock();
    sEditLock.lock();
}

void LiveWritersAfterForkInParent() noexcept {
    sEditLock.unlock();
    sWalkLock.unlock();
}

void LiveWritersAfterForkInChild() noexcept {
    sWalks = 0;
    sRemovingWalks = 0;
    sEditLock.unlock();
    sWalkLock.unlock();
}

}  // namespace detail
}  // namespace Quillet

#include "LiveWriters.h"

#include "BackgroundWriter.h"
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

// A walk takes each writer under sLock and marks it as being visited; a
// removal clears the writer's entry under sLock and then waits until no
// other thread is visiting it. So a walk never touches a writer that is
// gone, and holds no lock while it visits: a walk and a fork's preparation,
// each waiting for some device's lock, never wait for each other, and a
// device's output may open files during a walk. A removal waits only for the
// visits of its own writer, which need that writer's device's lock: so no
// writer is closed under its own device's lock.
struct Visit {
    const FileWriter* writer;
    const void* walker;
};

// Constant-initialised. Guards sOverflow, sVisits and the removal of table
// entries (their addition is lock-free, for the crash handler's sake).
std::mutex sLock;
// The writers past the table, and the visits under way. Never destroyed:
// writers may close during static destruction.
std::vector<FileWriter*>* sOverflow = nullptr;
std::vector<Visit>* sVisits = nullptr;

// What a walk knows its own thread by: the one visit a removal need not
// wait for is its own thread's (a device deleted as its output ends).
thread_local const char tWalker = 0;

// The writer at a walk's position, marked as visited (null for a slot that
// is free now); false past the end.
bool TakeForVisit(std::size_t position, FileWriter*& writer) {
    const std::lock_guard<std::mutex> lock(sLock);
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    if (position < used) {
        writer = (sWriters + position)->load(std::memory_order_acquire);
    } else if (sOverflow != nullptr && position - used < sOverflow->size()) {
        writer = (*sOverflow)[position - used];
    } else {
        return false;
    }
    if (writer != nullptr) {
        if (sVisits == nullptr) {
            sVisits = new std::vector<Visit>;
            sVisits->reserve(16);
        }
        sVisits->push_back({writer, &tWalker});
    }
    return true;
}

void EndVisit(const FileWriter* writer) noexcept {
    const std::lock_guard<std::mutex> lock(sLock);
    const auto visit = std::find_if(sVisits->begin(), sVisits->end(), [writer](const Visit& entry) {
        return entry.writer == writer && entry.walker == &tWalker;
    });
    if (visit != sVisits->end()) {
        sVisits->erase(visit);
    }
}

bool VisitedByOthers(const FileWriter* writer) {
    return sVisits != nullptr &&
           std::any_of(sVisits->begin(), sVisits->end(), [writer](const Visit& entry) {
               return entry.writer == writer && entry.walker != &tWalker;
           });
}

// By position, each entry read afresh: a visit may add or remove writers.
// One added or removed meanwhile may be visited or not; a removed slot is
// skipped. Where the table ends, the list past it begins.
void ForEachLiveWriter(void (FileWriter::*visit)()) {
    FileWriter* writer = nullptr;
    for (std::size_t position = 0; TakeForVisit(position, writer); ++position) {
        if (writer == nullptr) {
            continue;
        }
        struct End {
            const FileWriter* writer;
            End(const End&) = delete;
            End& operator=(const End&) = delete;
            ~End() { EndVisit(writer); }
        } const end{writer};
        (writer->*visit)();
    }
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
    const std::lock_guard<std::mutex> lock(sLock);
    if (sOverflow == nullptr) {
        sOverflow = new std::vector<FileWriter*>;
    }
    sOverflow->push_back(writer);
}

// Polls rather than waits on a condition: a visit is short, and a condition
// variable would not survive a fork with waiters in it.
void RemoveLiveWriter(FileWriter* writer) noexcept {
    std::unique_lock<std::mutex> lock(sLock);
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    bool found = false;
    for (std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used && !found; ++slot) {
        FileWriter* expected = writer;
        found = slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    if (!found && sOverflow != nullptr) {
        sOverflow->erase(std::remove(sOverflow->begin(), sOverflow->end(), writer),
                         sOverflow->end());
    }
    while (VisitedByOthers(writer)) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        lock.lock();
    }
}

void FlushLiveWritersFromSignal() noexcept {
    background::StopFromSignal();
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (const std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        if (FileWriter* writer = slot->load(std::memory_order_acquire)) {
            writer->FlushFromSignal();
        }
    }
}

void ForEachLiveWriterFromSignal(void (*visit)(FileWriter& writer, const void* context),
                                 const void* context) noexcept {
    const std::size_t used = sUsedSlots.load(std::memory_order_acquire);
    for (const std::atomic<FileWriter*>* slot = sWriters; slot != sWriters + used; ++slot) {
        if (FileWriter* writer = slot->load(std::memory_order_acquire)) {
            visit(*writer, context);
        }
    }
}

void FlushLiveWriters() { ForEachLiveWriter(&FileWriter::FlushThroughOwner); }

// The lock stays held across the fork: the child must not inherit it held
// by a thread that is not there any more, nor wait for its visits.
void PrepareLiveWritersForFork() {
    ForEachLiveWriter(&FileWriter::BeforeFork);
    sLock.lock();
    background::PrepareFork();
}

void LiveWritersAfterForkInParent() noexcept {
    background::AfterForkInParent();
    sLock.unlock();
}

void LiveWritersAfterForkInChild() noexcept {
    if (sVisits != nullptr) {
        sVisits->clear();
    }
    background::AfterForkInChild();
    sLock.unlock();
}

}  // namespace detail
}  // namespace Quillet

#include "ThreadState.h"

#include "DeviceSync.h"
#include "platform/SignalStack.h"
#include "platform/ThreadEnd.h"

#include <Quillet/SystemQueries.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace Quillet {
namespace detail {

namespace {

struct Wait {
    const ThreadState* thread;
    std::uint64_t section;
};

struct Retired {
    std::vector<AbstractLoggingDevice*> devices;
    const void* list = nullptr;
    void (*deleteList)(const void*) = nullptr;
    /// The threads that were in a section when it was retired.
    std::vector<Wait> waits;
};

struct Registry {
    std::mutex mutex;
    std::vector<ThreadState*> threads;
    std::vector<Retired> retired;
    std::atomic<std::size_t> numRetired{0};
};

// Never destroyed: detached threads may still use it while the process ends.
Registry* sRegistry = nullptr;
// The thread that switched the mode on (normally the main thread): its state
// stays until the process ends, so that what it logs from static
// destructors still has a call stack.
const ThreadState* sKeptThread = nullptr;

// Constant-initialised, so reading it costs no initialisation check.
thread_local bool tStateEnded = false;

bool Passed(const Wait& wait) {
    return wait.thread->section.load(std::memory_order_acquire) != wait.section;
}

std::vector<Wait> ThreadsInSection(const Registry& registry, const ThreadState* except) {
    std::vector<Wait> waits;
    for (const ThreadState* thread : registry.threads) {
        const std::uint64_t section = thread->section.load(std::memory_order_seq_cst);
        if (thread != except && (section & 1U) != 0) {
            waits.push_back({thread, section});
        }
    }
    return waits;
}

void Reclaim() {
    std::vector<Retired> ready;
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        auto& retired = sRegistry->retired;
        for (auto entry = retired.begin(); entry != retired.end();) {
            auto& waits = entry->waits;
            waits.erase(std::remove_if(waits.begin(), waits.end(), Passed), waits.end());
            if (waits.empty()) {
                ready.push_back(std::move(*entry));
                entry = retired.erase(entry);
            } else {
                ++entry;
            }
        }
        sRegistry->numRetired.store(retired.size(), std::memory_order_relaxed);
    }
    // Outside the lock: a device's destructor may write, and remove devices.
    for (Retired& entry : ready) {
        for (AbstractLoggingDevice* device : entry.devices) {
            delete device;
        }
        if (entry.list != nullptr) {
            entry.deleteList(entry.list);
        }
    }
}

// Ends the thread's state with the thread.
void EndThreadState(void* ended) {
    auto* state = static_cast<ThreadState*>(ended);
    tStateEnded = true;
    tCurrentThread = nullptr;
    if (state == sKeptThread) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        auto& threads = sRegistry->threads;
        threads.erase(std::remove(threads.begin(), threads.end(), state), threads.end());
        for (Retired& entry : sRegistry->retired) {
            auto& waits = entry.waits;
            waits.erase(std::remove_if(waits.begin(), waits.end(),
                                       [state](const Wait& wait) { return wait.thread == state; }),
                        waits.end());
        }
    }
    delete state;
    ReclaimIfDue();
}

}  // namespace

const void* ThreadIdentity(const ThreadState* thread) {
    return thread != nullptr ? static_cast<const void*>(thread)
                             : static_cast<const void*>(&tStateEnded);
}

ThreadState* MakeCurrentThread() {
    if (tStateEnded) {
        return nullptr;
    }
    auto owned = std::make_unique<ThreadState>();
    owned->systemThreadID = getCurrentThreadID();
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        sRegistry->threads.push_back(owned.get());
    }
    tCurrentThread = owned.release();
    AtThreadEnd(EndThreadState, tCurrentThread);
    platform::GiveThreadASignalStack();
    return tCurrentThread;
}

void ReclaimIfDue() {
    if (sRegistry->numRetired.load(std::memory_order_relaxed) != 0) {
        Reclaim();
    }
}

void Retire(std::vector<AbstractLoggingDevice*> devices, const void* list,
            void (*deleteList)(const void*)) {
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        Retired entry;
        entry.devices = std::move(devices);
        entry.list = list;
        entry.deleteList = deleteList;
        // The retiring thread counts too: a device may remove itself from
        // inside its own output.
        entry.waits = ThreadsInSection(*sRegistry, nullptr);
        sRegistry->retired.push_back(std::move(entry));
        sRegistry->numRetired.store(sRegistry->retired.size(), std::memory_order_relaxed);
    }
    Reclaim();
}

bool WaitForOtherThreads() {
    bool allLeft = true;
    std::vector<Wait> waits;
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        waits = ThreadsInSection(*sRegistry, tCurrentThread);
    }
    while (!waits.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        const auto& threads = sRegistry->threads;
        waits.erase(std::remove_if(waits.begin(), waits.end(),
                                   [&threads, &allLeft](const Wait& wait) {
                                       // A thread that has ended is gone from the list.
                                       if (std::find(threads.begin(), threads.end(), wait.thread) ==
                                               threads.end() ||
                                           Passed(wait)) {
                                           return true;
                                       }
                                       if (ThreadWasTerminated(wait.thread->systemThreadID)) {
                                           allLeft = false;
                                           return true;
                                       }
                                       return false;
                                   }),
                    waits.end());
    }
    return allLeft;
}

void DeliverDeferred(ThreadState& thread) {
    // Ends the section that kept the devices alive, even when a device throws
    // (the rest of the deferred messages are then dropped with the exception).
    class EndPin {
    public:
        explicit EndPin(ThreadState& pinned) : mThread(pinned) {}
        ~EndPin() {
            mThread.deferred.clear();
            mThread.isPinnedForDeferred = false;
            LeaveSection(mThread);
        }
        EndPin(const EndPin&) = delete;
        EndPin& operator=(const EndPin&) = delete;

    private:
        ThreadState& mThread;
    } endPin(thread);
    while (!thread.deferred.empty()) {
        std::vector<std::unique_ptr<DeferredMessage>> batch;
        batch.swap(thread.deferred);
        for (const auto& deferred : batch) {
            const DeviceSync* sync = DeviceSyncAccess::Sync(*deferred->device);
            if (sync != nullptr && !sync->isRemoved.load(std::memory_order_acquire) &&
                deferred->device->IsEnabled()) {
                deferred->device->WriteMessage(deferred->message);
            }
        }
    }
}

void StartThreadStates() {
    sRegistry = new Registry;
    sKeptThread = CurrentThread();
}

void LockThreadStates() { sRegistry->mutex.lock(); }

void UnlockThreadStates(bool inChild) {
    if (inChild) {
        // The other threads are gone: nothing waits for them any more.
        auto& threads = sRegistry->threads;
        threads.erase(
            std::remove_if(threads.begin(), threads.end(),
                           [](const ThreadState* thread) { return thread != tCurrentThread; }),
            threads.end());
        for (Retired& entry : sRegistry->retired) {
            auto& waits = entry.waits;
            waits.erase(
                std::remove_if(waits.begin(), waits.end(),
                               [](const Wait& wait) { return wait.thread != tCurrentThread; }),
                waits.end());
        }
    }
    sRegistry->mutex.unlock();
}

}  // namespace detail
}  // namespace Quillet

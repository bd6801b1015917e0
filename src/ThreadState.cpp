#include "ThreadState.h"

#include "DeviceSync.h"
#include "platform/SignalStack.h"
#include "platform/ThreadEnd.h"

#include <Quillet/SystemQueries.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace Quillet {
namespace detail {

namespace {

// The thread that switched the mode on (normally the main thread): its state
// stays until the process ends, so that what it logs from static
// destructors still has a call stack.
const ThreadState* sKeptThread = nullptr;

// Constant-initialised, so reading it costs no initialisation check.
thread_local bool tStateEnded = false;

// The states the crash record reaches: a fixed table, which a signal handler
// can read without a lock. A thread past the table is left out of it.
constexpr std::size_t kListedThreads = 256;
std::atomic<ThreadState*> sListed[kListedThreads];

void List(ThreadState* state) noexcept {
    for (std::atomic<ThreadState*>& slot : sListed) {
        ThreadState* empty = nullptr;
        if (slot.compare_exchange_strong(empty, state, std::memory_order_release)) {
            return;
        }
    }
}

void Unlist(const ThreadState* state) noexcept {
    for (std::atomic<ThreadState*>& slot : sListed) {
        if (slot.load(std::memory_order_relaxed) == state) {
            slot.store(nullptr, std::memory_order_release);
            return;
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
    Unlist(state);
    epoch::Quit(state->reader);
    delete state;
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
    owned->reader.systemThreadID = getCurrentThreadID();
    epoch::Join(owned->reader);
    tCurrentThread = owned.release();
    List(tCurrentThread);
    AtThreadEnd(EndThreadState, tCurrentThread);
    platform::GiveThreadASignalStack();
    return tCurrentThread;
}

void DeleteDevice(const void* device) { delete static_cast<const AbstractLoggingDevice*>(device); }

void DeliverDeferred(ThreadState& thread) {
    // Ends the section that kept the devices alive, even when a device throws
    // (the rest of the deferred messages are then dropped with the exception).
    class EndPin {
    public:
        explicit EndPin(ThreadState& pinned) : mThread(pinned) {}
        ~EndPin() {
            mThread.deferred.clear();
            mThread.isPinnedForDeferred = false;
            epoch::Leave(mThread.reader);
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

void ForEachThreadFromSignal(void (*visit)(const ThreadState& thread, void* context),
                             void* context) noexcept {
    for (const std::atomic<ThreadState*>& slot : sListed) {
        if (const ThreadState* state = slot.load(std::memory_order_acquire)) {
            visit(*state, context);
        }
    }
}

void StartThreadStates() {
    epoch::Start();
    sKeptThread = CurrentThread();
}

}  // namespace detail
}  // namespace Quillet

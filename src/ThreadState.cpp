#include "ThreadState.h"

#include "DeviceSync.h"
#include "platform/SignalStack.h"
#include "platform/ThreadEnd.h"

#include <Quillet/SystemQueries.h>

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

// Ends the thread's state with the thread.
void EndThreadState(void* ended) {
    auto* state = static_cast<ThreadState*>(ended);
    tStateEnded = true;
    tCurrentThread = nullptr;
    if (state == sKeptThread) {
        return;
    }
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

void StartThreadStates() {
    epoch::Start();
    sKeptThread = CurrentThread();
}

}  // namespace detail
}  // namespace Quillet

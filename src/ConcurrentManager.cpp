#include "ConcurrentManager.h"

#include "BackgroundWriter.h"
#include "CallStack.h"
#include "DeviceSync.h"
#include "LevelsFromEnvironment.h"
#include "MessageStamp.h"
#include "ThreadState.h"
#include "WriteScope.h"
#include "platform/ForkHandlers.h"

#include <Quillet/Message.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Quillet {
namespace detail {

ConcurrentManager* gConcurrentManager = nullptr;

namespace {

template <typename Devices>
void DeleteList(const void* list) {
    delete static_cast<const Devices*>(list);
}

// Keeps a copy for a device that another thread holds while this one is
// inside an output of its own: waiting for it could close a cycle of threads
// waiting on each other's devices.
void Defer(ThreadState& thread, AbstractLoggingDevice* device, const Message& record) {
    auto deferred = std::make_unique<DeferredMessage>();
    deferred->device = device;
    deferred->message = record;
    deferred->callStack = *record.mCallStack;
    deferred->message.mCallStack = &deferred->callStack;
    if (!thread.isPinnedForDeferred) {
        // The device stays alive until the copy is delivered.
        epoch::Enter(thread.reader);
        thread.isPinnedForDeferred = true;
    }
    thread.deferred.push_back(std::move(deferred));
}

// A device's lock, taken by this write; released also when the device throws.
class HeldDevice {
public:
    HeldDevice(DeviceSync& sync, ThreadState& thread) : mSync(sync), mThread(thread) {
        ++thread.heldDeviceLocks;
    }
    ~HeldDevice() {
        --mThread.heldDeviceLocks;
        mSync.mutex.Unlock();
    }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

private:
    DeviceSync& mSync;
    ThreadState& mThread;
};

// The devices whose locks the forking thread took before the fork.
thread_local std::vector<DeviceSync*> tForkLocked;
thread_local bool tForkPrepared = false;

}  // namespace

ConcurrentManager::ConcurrentManager(Devices devices, CallStack& callStack, bool isDisabled)
    : mIsDisabled(isDisabled), mTable(*this, std::move(devices)) {
    StartThreadStates();
    ThreadState* thread = CurrentThread();
    thread->callStack = std::move(callStack);
    for (AbstractLoggingDevice* device : mTable.Current()) {
        DeviceSyncAccess::Ensure(*device);
    }
    RegisterForkHandlers(_PrepareFork, _AfterForkInParent, _AfterForkInChild);
}

bool ConcurrentManager::IsRemoved(const AbstractLoggingDevice& device) {
    const DeviceSync* sync = DeviceSyncAccess::Sync(device);
    return sync != nullptr && sync->isRemoved.load(std::memory_order_relaxed);
}

void ConcurrentManager::PrepareRegistration(AbstractLoggingDevice& device) {
    DeviceSyncAccess::Ensure(device);
}

void ConcurrentManager::MarkRemoved(const AbstractLoggingDevice& device) noexcept {
    DeviceSyncAccess::Sync(device)->isRemoved.store(true, std::memory_order_release);
}

void ConcurrentManager::Retire(const Devices* list, AbstractLoggingDevice* const* devices,
                               std::size_t count) {
    epoch::RetireLazily({list, DeleteList<Devices>});
    if (count == 0) {
        return;
    }
    // Closed before the removal returns, unless it comes from inside an output.
    std::vector<epoch::Retired> retired;
    retired.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        retired.push_back({devices[i], DeleteDevice});
    }
    ThreadState* thread = CurrentThread();
    epoch::Retire(thread != nullptr ? &thread->reader : nullptr, std::move(retired));
}

void ConcurrentManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                     std::uint32_t lineNo) {
    // Whatever the switch: another thread may flip it between a guard's push
    // and its pop, and this thread's stack must not depend on that.
    if (ThreadState* thread = CurrentThread()) {
        thread->callStack.Push(fileName, funcName, lineNo);
    }
}

void ConcurrentManager::PopFunction() {
    if (ThreadState* thread = CurrentThread()) {
        thread->callStack.Pop();
    }
}

void ConcurrentManager::WriteMessage(std::string_view fileName, std::string_view funcName,
                                     std::uint32_t lineNo, std::uint32_t level,
                                     std::string_view message, std::uint64_t siteID) {
    ThreadState* thread = CurrentThread();
    if (thread == nullptr || isDisabled()) {
        return;
    }
    thread->callStack.Push(fileName, funcName, lineNo, siteID);
    WriteScope<ThreadState> write(*thread);
    // After the section has begun: an ending manager waits for the writes
    // that began before it, and the others see that it ends.
    if (_HasEnded()) {
        return;
    }
    // Nothing is stamped for a level that no device would take.
    const Devices& devices = mTable.Current();
    if (std::none_of(devices.begin(), devices.end(), [level](const AbstractLoggingDevice* device) {
            return _Takes(*device, level);
        })) {
        return;
    }
    Message& record = write.Record();
    record.mMessage.assign(message);
    record.mLevel = level;
    record.mCallStack = &thread->callStack.Entries();
    StampMessage(record);

    // Devices registered during this walk wait for the next message.
    for (AbstractLoggingDevice* device : devices) {
        DeviceSync& sync = *DeviceSyncAccess::Sync(*device);
        if (sync.isRemoved.load(std::memory_order_acquire) ||
            !DeviceSyncAccess::Accepts(*device, record)) {
            continue;
        }
        if (thread->heldDeviceLocks == 0) {
            sync.mutex.Lock(thread);
        } else if (!sync.mutex.TryLock(thread)) {
            // Inside an output: never wait for a device while holding another.
            Defer(*thread, device, record);
            continue;
        }
        // The lock directly, not through the device's Lock: this write's
        // section already keeps the device alive, and delivers what is
        // deferred at its end.
        const HeldDevice held(sync, *thread);
        DeviceSyncAccess::WriteHeld(*device, record);
    }
    if (thread->writeDepth == 1 && thread->heldDeviceLocks == 0 && thread->isPinnedForDeferred) {
        DeliverDeferred(*thread);
    }
}

bool ConcurrentManager::IsLevelEnabled(std::uint32_t level) const {
    if (isDisabled()) {
        return false;
    }
    ThreadState* thread = CurrentThread();
    if (thread == nullptr) {
        return false;
    }
    // The section keeps the list and its devices alive while they are asked.
    const epoch::Section section(thread->reader);
    if (_HasEnded()) {
        return false;
    }
    const Devices& devices = mTable.Current();
    return std::any_of(
        devices.begin(), devices.end(),
        [level](const AbstractLoggingDevice* device) { return _Takes(*device, level); });
}

bool ConcurrentManager::_Takes(const AbstractLoggingDevice& device, std::uint32_t level) {
    return !DeviceSyncAccess::Sync(device)->isRemoved.load(std::memory_order_acquire) &&
           device.IsEnabled() && device.AcceptsLevel(level);
}

void ConcurrentManager::FlushBufferedDevices() {
    ThreadState* thread = CurrentThread();
    if (thread == nullptr) {
        return;
    }
    // The section keeps every device of this list alive, removed or not.
    const epoch::Section section(thread->reader);
    if (_HasEnded()) {
        return;
    }
    for (AbstractLoggingDevice* device : mTable.Current()) {
        if (DeviceSyncAccess::Sync(*device)->isRemoved.load(std::memory_order_acquire) ||
            !device->IsBuffered()) {
            continue;
        }
        // Each takes the device's lock; another thread may switch buffering
        // in between, as it could just before or after.
        device->DisableBuffering();
        device->EnableBuffering();
    }
}

void ConcurrentManager::ForEachDevice(const std::function<void(AbstractLoggingDevice&)>& visit) {
    ThreadState* thread = CurrentThread();
    if (thread == nullptr) {
        return;
    }
    const epoch::Section section(thread->reader);
    if (_HasEnded()) {
        return;
    }
    // Read under the table's mutex, so a registration under way either has
    // published its device by then or runs wholly after this point.
    for (AbstractLoggingDevice* device : mTable.Settled()) {
        if (!DeviceSyncAccess::Sync(*device)->isRemoved.load(std::memory_order_acquire)) {
            visit(*device);
        }
    }
}

void ConcurrentManager::setIsDisabled(bool isDisabled) {
    mIsDisabled.store(isDisabled || _HasEnded(), std::memory_order_relaxed);
}

void ConcurrentManager::End() {
    // The writer thread drained and joined before any device goes.
    background::Stop();
    mHasEnded.store(true, std::memory_order_seq_cst);
    mIsDisabled.store(true, std::memory_order_relaxed);
    const ThreadState* self = tCurrentThread;
    const bool othersLeft = epoch::WaitForOthers(self != nullptr ? &self->reader : nullptr);
    // No other thread is inside a write now, and those that start see the
    // end: registration order, all unlinked before the first is deleted.
    const Devices devices = mTable.Release();
    for (AbstractLoggingDevice* device : devices) {
        DeviceSyncAccess::Sync(*device)->isRemoved.store(true, std::memory_order_release);
    }
    if (!othersLeft) {
        // A thread terminated inside an output (Windows ends the other
        // threads before the library's statics) may hold a device's lock for
        // good: the devices are left as they are rather than waited for.
        return;
    }
    for (AbstractLoggingDevice* device : devices) {
        delete device;
    }
    epoch::ReclaimIfDue();
}

void ConcurrentManager::_PrepareFork() {
    ThreadState* thread = CurrentThread();
    tForkPrepared = thread != nullptr;
    if (!tForkPrepared) {
        return;
    }
    // No device is halfway through a message at the fork, and none is
    // deleted meanwhile. Device locks first: a thread holding one may be
    // waiting for the table's mutex, never the other way round.
    epoch::Enter(thread->reader);
    ConcurrentManager& manager = *gConcurrentManager;
    for (AbstractLoggingDevice* device : manager.mTable.Current()) {
        DeviceSync* sync = DeviceSyncAccess::Sync(*device);
        sync->mutex.Lock(thread);
        tForkLocked.push_back(sync);
    }
    manager.mTable.Mutex().lock();
    epoch::LockForFork();
}

void ConcurrentManager::_AfterForkInParent() {
    if (!tForkPrepared) {
        return;
    }
    ThreadState* thread = CurrentThread();
    epoch::UnlockAfterFork(false, &thread->reader);
    gConcurrentManager->mTable.Mutex().unlock();
    for (auto sync = tForkLocked.rbegin(); sync != tForkLocked.rend(); ++sync) {
        (*sync)->mutex.Unlock();
    }
    tForkLocked.clear();
    epoch::Leave(thread->reader);
}

void ConcurrentManager::_AfterForkInChild() {
    if (!tForkPrepared) {
        return;
    }
    ThreadState* thread = CurrentThread();
    epoch::UnlockAfterFork(true, &thread->reader);
    gConcurrentManager->mTable.Mutex().unlock();
    // The child's one thread is the forking one, which holds these locks.
    for (auto sync = tForkLocked.rbegin(); sync != tForkLocked.rend(); ++sync) {
        (*sync)->mutex.Unlock();
    }
    tForkLocked.clear();
    epoch::Leave(thread->reader);
}

}  // namespace detail
}  // namespace Quillet

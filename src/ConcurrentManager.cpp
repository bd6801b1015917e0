#include "ConcurrentManager.h"

#include "CallStack.h"
#include "DeviceSync.h"
#include "LevelsFromEnvironment.h"
#include "MessageStamp.h"
#include "ThreadState.h"
#include "platform/ForkHandlers.h"

#include <Quillet/Message.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace Quillet {
namespace detail {

ConcurrentManager* gConcurrentManager = nullptr;

namespace {

// As in the single-thread mode: a huge text does not stay resident.
constexpr std::size_t kMaxKeptTextBytes = std::size_t{64} * 1024;

template <typename Devices>
void DeleteList(const void* list) {
    delete static_cast<const Devices*>(list);
}

// One write on this thread: its record, its section, and the call stack
// restored at the end, also when a device throws.
class ThreadWrite {
public:
    explicit ThreadWrite(ThreadState& thread)
        : mThread(thread),
          mRecord(++thread.writeDepth == 1 ? thread.record : mNestedRecord.emplace()) {
        EnterSection(thread);
    }
    ~ThreadWrite() {
        if (--mThread.writeDepth == 0) {
            mThread.callStack.RetireTop();
            if (mRecord.mMessage.capacity() > kMaxKeptTextBytes) {
                std::string().swap(mRecord.mMessage);
            }
        } else {
            mThread.callStack.Pop();
        }
        // Last: it may delete devices retired meanwhile, and they may write.
        LeaveSection(mThread);
    }
    ThreadWrite(const ThreadWrite&) = delete;
    ThreadWrite& operator=(const ThreadWrite&) = delete;

    Message& Record() { return mRecord; }

private:
    ThreadState& mThread;
    std::optional<Message> mNestedRecord;
    Message& mRecord;
};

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
        EnterSection(thread);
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

ConcurrentManager::ConcurrentManager(DeviceList& devices, CallStack& callStack, bool isDisabled)
    : mDevices(new Devices(devices.begin(), devices.end())), mIsDisabled(isDisabled) {
    devices.clear();
    StartThreadStates();
    ThreadState* thread = CurrentThread();
    thread->callStack = std::move(callStack);
    for (AbstractLoggingDevice* device : *mDevices.load()) {
        DeviceSyncAccess::Ensure(*device);
    }
    RegisterForkHandlers(_PrepareFork, _AfterForkInParent, _AfterForkInChild);
}

void ConcurrentManager::_Publish(std::unique_lock<std::mutex>& lock, Devices next,
                                 std::vector<AbstractLoggingDevice*> removed) {
    for (AbstractLoggingDevice* device : removed) {
        DeviceSyncAccess::Sync(*device)->isRemoved.store(true, std::memory_order_release);
    }
    const Devices* previous = mDevices.load(std::memory_order_relaxed);
    mDevices.store(new Devices(std::move(next)), std::memory_order_seq_cst);
    lock.unlock();
    Retire(std::move(removed), previous, DeleteList<Devices>);
}

void ConcurrentManager::_RemoveEntry(std::unique_lock<std::mutex>& lock,
                                     Devices::const_iterator entry) {
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    Devices next;
    next.reserve(current.size() - 1);
    next.insert(next.end(), current.begin(), entry);
    next.insert(next.end(), entry + 1, current.end());
    _Publish(lock, std::move(next), {*entry});
}

bool ConcurrentManager::AddDevice(AbstractLoggingDevice* device) {
    if (device == nullptr) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    if (_HasEnded() || IsDisabled()) {
        return false;
    }
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    if (std::find(current.begin(), current.end(), device) != current.end()) {
        return true;
    }
    // Removed but not yet deleted: refused.
    if (DeviceSyncAccess::Ensure(*device).isRemoved.load(std::memory_order_relaxed)) {
        return false;
    }
    detail::ApplyKeptLevels(*device);
    Devices next;
    next.reserve(current.size() + 1);
    next = current;
    next.push_back(device);
    _Publish(lock, std::move(next), {});
    return true;
}

AbstractLoggingDevice* ConcurrentManager::AddDevice(std::unique_ptr<AbstractLoggingDevice> device) {
    AbstractLoggingDevice* const raw = device.get();
    if (raw == nullptr) {
        return nullptr;
    }
    if (!AddDevice(raw)) {
        // Refused: logging is off, the manager ends, or the device is being
        // removed (then it has an owner already, the manager).
        const DeviceSync* sync = DeviceSyncAccess::Sync(*raw);
        if (sync != nullptr && sync->isRemoved.load(std::memory_order_relaxed)) {
            static_cast<void>(device.release());
        }
        return nullptr;
    }
    static_cast<void>(device.release());
    return raw;
}

void ConcurrentManager::RemoveDevice(const std::string& name) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (_HasEnded() || IsDisabled()) {
        return;
    }
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    const auto entry = std::find_if(
        current.begin(), current.end(),
        [&name](const AbstractLoggingDevice* device) { return device->Name() == name; });
    if (entry != current.end()) {
        _RemoveEntry(lock, entry);
    }
}

void ConcurrentManager::RemoveDevice(AbstractLoggingDevice* device) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (_HasEnded() || IsDisabled() || device == nullptr) {
        return;
    }
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    const auto entry = std::find(current.begin(), current.end(), device);
    if (entry != current.end()) {
        _RemoveEntry(lock, entry);
    }
}

void ConcurrentManager::RemoveAllDevices() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (_HasEnded() || IsDisabled()) {
        return;
    }
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    if (!current.empty()) {
        // Deleted in registration order, once no output can reach them any more.
        _Publish(lock, Devices(), current);
    }
}

AbstractLoggingDevice* ConcurrentManager::QueryDevice(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (_HasEnded()) {
        return nullptr;
    }
    const Devices& current = *mDevices.load(std::memory_order_relaxed);
    const auto found = std::find_if(
        current.begin(), current.end(),
        [&name](const AbstractLoggingDevice* device) { return device->Name() == name; });
    return found != current.end() ? *found : nullptr;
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
    if (thread == nullptr || IsDisabled()) {
        return;
    }
    thread->callStack.Push(fileName, funcName, lineNo, siteID);
    ThreadWrite write(*thread);
    // After the section has begun: an ending manager waits for the writes
    // that began before it, and the others see that it ends.
    if (_HasEnded()) {
        return;
    }
    // Nothing is stamped for a level that no device would take.
    const Devices& devices = *mDevices.load(std::memory_order_seq_cst);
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
    if (IsDisabled()) {
        return false;
    }
    ThreadState* thread = CurrentThread();
    if (thread == nullptr) {
        return false;
    }
    // The section keeps the list and its devices alive while they are asked.
    const Section section(*thread);
    if (_HasEnded()) {
        return false;
    }
    const Devices& devices = *mDevices.load(std::memory_order_seq_cst);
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
    const Section section(*thread);
    if (_HasEnded()) {
        return;
    }
    for (AbstractLoggingDevice* device : *mDevices.load(std::memory_order_seq_cst)) {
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
    const Section section(*thread);
    // The list is read under the mutex, so a registration under way either
    // has published its device by then or runs wholly after this point.
    const Devices* devices = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        if (_HasEnded()) {
            return;
        }
        devices = mDevices.load(std::memory_order_relaxed);
    }
    for (AbstractLoggingDevice* device : *devices) {
        if (!DeviceSyncAccess::Sync(*device)->isRemoved.load(std::memory_order_acquire)) {
            visit(*device);
        }
    }
}

void ConcurrentManager::SetIsDisabled(bool isDisabled) {
    mIsDisabled.store(isDisabled || _HasEnded(), std::memory_order_relaxed);
}

void ConcurrentManager::End() {
    mHasEnded.store(true, std::memory_order_seq_cst);
    mIsDisabled.store(true, std::memory_order_relaxed);
    const bool othersLeft = WaitForOtherThreads();
    const Devices* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        previous = mDevices.load(std::memory_order_relaxed);
        mDevices.store(new Devices, std::memory_order_seq_cst);
    }
    // No other thread is inside a write now, and those that start see the
    // end: registration order, each unlinked before it is deleted.
    for (AbstractLoggingDevice* device : *previous) {
        DeviceSyncAccess::Sync(*device)->isRemoved.store(true, std::memory_order_release);
    }
    if (!othersLeft) {
        // A thread terminated inside an output (Windows ends the other
        // threads before the library's statics) may hold a device's lock for
        // good: the devices are left as they are rather than waited for.
        return;
    }
    for (AbstractLoggingDevice* device : *previous) {
        delete device;
    }
    delete previous;
    ReclaimIfDue();
}

void ConcurrentManager::_PrepareFork() {
    ThreadState* thread = CurrentThread();
    tForkPrepared = thread != nullptr;
    if (!tForkPrepared) {
        return;
    }
    // No device is halfway through a message at the fork, and none is
    // deleted meanwhile. Device locks first: a thread holding one may be
    // waiting for mMutex, never the other way round.
    EnterSection(*thread);
    ConcurrentManager& manager = *gConcurrentManager;
    for (AbstractLoggingDevice* device : *manager.mDevices.load(std::memory_order_seq_cst)) {
        DeviceSync* sync = DeviceSyncAccess::Sync(*device);
        sync->mutex.Lock(thread);
        tForkLocked.push_back(sync);
    }
    manager.mMutex.lock();
    LockThreadStates();
}

void ConcurrentManager::_AfterForkInParent() {
    if (!tForkPrepared) {
        return;
    }
    UnlockThreadStates(false);
    gConcurrentManager->mMutex.unlock();
    for (auto sync = tForkLocked.rbegin(); sync != tForkLocked.rend(); ++sync) {
        (*sync)->mutex.Unlock();
    }
    tForkLocked.clear();
    LeaveSection(*CurrentThread());
}

void ConcurrentManager::_AfterForkInChild() {
    if (!tForkPrepared) {
        return;
    }
    UnlockThreadStates(true);
    gConcurrentManager->mMutex.unlock();
    // The child's one thread is the forking one, which holds these locks.
    for (auto sync = tForkLocked.rbegin(); sync != tForkLocked.rend(); ++sync) {
        (*sync)->mutex.Unlock();
    }
    tForkLocked.clear();
    LeaveSection(*CurrentThread());
}

}  // namespace detail
}  // namespace Quillet

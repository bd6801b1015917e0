// Internal: what a device needs in thread-safe mode: the lock that makes its
// formatter and output see one message at a time, and the mark that it has
// been removed from the manager (it then receives nothing more, and is
// deleted once no thread can still be inside its output).
//
// A device has one from its construction when the mode is on, or from the
// moment the mode is switched on or the device is registered; in the
// single-thread mode it has none, and its members take no lock.
#ifndef QUILLET_SRC_DEVICESYNC_H
#define QUILLET_SRC_DEVICESYNC_H

#include <Quillet/AbstractLoggingDevice.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quillet {
namespace detail {

/// A recursive lock: a device's output may write to the device itself, or
/// call its own switches. The owner is named by its thread's state, so that
/// taking it again costs a comparison; cheaper than std::recursive_mutex, and
/// after a fork the child's thread (the forking one) still owns what it held.
class DeviceMutex {
public:
    void Lock(const void* self) {
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        mMutex.lock();
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }
    bool TryLock(const void* self) {
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        if (!mMutex.try_lock()) {
            return false;
        }
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        return true;
    }
    void Unlock() {
        if (--mDepth == 0) {
            mOwner.store(nullptr, std::memory_order_relaxed);
            mMutex.unlock();
        }
    }

private:
    std::mutex mMutex;
    /// Only the owner stores itself here and clears it, so a thread that
    /// reads itself is the owner.
    std::atomic<const void*> mOwner{nullptr};
    std::uint32_t mDepth = 0;
};

/// Each on a cache line of its own: every write reads isRemoved of every
/// device, and must not pull in the line that the thread writing to that
/// device keeps taking and releasing the lock on.
struct DeviceSync {
    alignas(64) DeviceMutex mutex;
    alignas(64) std::atomic<bool> isRemoved{false};
};

/// The manager's way in to a device's synchronisation state.
struct DeviceSyncAccess {
    static DeviceSync* Sync(const AbstractLoggingDevice& device) { return device.mSync; }
    /// Whether the device takes the level in (accepts or records it), told
    /// without its lock (every write asks every device, so this must not
    /// touch the lock's line).
    static bool Takes(const AbstractLoggingDevice& device, std::uint32_t level) {
        return device.IsEnabled() && device._TakesLevel(level);
    }
    static bool Accepts(const AbstractLoggingDevice& device, const Message& message) {
        return Takes(device, message.mLevel);
    }
    /// Formats and writes the message; the caller holds the device's lock.
    static void WriteHeld(AbstractLoggingDevice& device, const Message& message) {
        device._WriteHeld(message);
    }
    /// Gives the device its state if it has none; only while no other thread
    /// can use the device.
    static DeviceSync& Ensure(AbstractLoggingDevice& device) {
        if (device.mSync == nullptr) {
            device.mSync = new DeviceSync;
            device.mSwitches.store(device.mSwitches.load(std::memory_order_relaxed) |
                                       AbstractLoggingDevice::kSynchronised,
                                   std::memory_order_relaxed);
        }
        return *device.mSync;
    }
};

}  // namespace detail
}  // namespace Quillet

#endif

// Internal: the manager's operations in thread-safe mode.
//
// The registered devices form an immutable list, published through one
// atomic pointer: a write reads it inside its thread's section and takes no
// lock of the manager's, only each device's own while that device formats
// and writes. Registration and removal copy the list under a mutex, publish
// the copy and retire the old list (and a removed device), to be deleted once
// no thread can still be reading it. Made once and never destroyed, so that
// threads still logging while the process ends find it in place.
#ifndef QUILLET_SRC_CONCURRENTMANAGER_H
#define QUILLET_SRC_CONCURRENTMANAGER_H

#include "Dispatch.h"

#include <Quillet/AbstractLoggingDevice.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {
namespace detail {

class CallStack;

class ConcurrentManager {
public:
    /// Takes over the devices registered so far, and the calling thread's call stack.
    ConcurrentManager(DeviceList& devices, CallStack& callStack, bool isDisabled);
    ConcurrentManager(const ConcurrentManager&) = delete;
    ConcurrentManager& operator=(const ConcurrentManager&) = delete;

    /// False if refused (then the device stays the caller's); true also if it
    /// was registered already.
    bool AddDevice(AbstractLoggingDevice* device);
    void RemoveDevice(const std::string& name);
    void RemoveDevice(AbstractLoggingDevice* device);
    void RemoveAllDevices();
    AbstractLoggingDevice* QueryDevice(const std::string& name);
    void PushFunction(const std::string& fileName, const std::string& funcName,
                      std::uint32_t lineNo);
    void PopFunction();
    /// `siteID`: the call site's whose names these are (see CallSite), or 0.
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::string_view message, std::uint64_t siteID = 0);
    /// As LoggingManager::AddDevice with a unique_ptr.
    AbstractLoggingDevice* AddDevice(std::unique_ptr<AbstractLoggingDevice> device);
    /// Whether a registered, enabled device accepts the level: the devices
    /// are asked in turn (their switch and range are read without their lock),
    /// since in this mode they change them without telling the manager.
    bool IsLevelEnabled(std::uint32_t level) const;
    /// What flushAllDevices does with each registered, buffered device: its
    /// held texts written out as one batch, buffering left on.
    void FlushBufferedDevices();
    /// Calls visit with each device registered now and not being removed,
    /// which stays alive during the call; no lock of the manager's is held
    /// while it runs. A device registered meanwhile is left out only if its
    /// registration began after the list was read.
    void ForEachDevice(const std::function<void(AbstractLoggingDevice&)>& visit);
    void SetIsDisabled(bool isDisabled);
    bool IsDisabled() const { return mIsDisabled.load(std::memory_order_relaxed); }
    bool HasEnded() const { return mHasEnded.load(std::memory_order_relaxed); }

    /// The manager ends: from here on every call does nothing; returns once
    /// no other thread is inside one, having deleted every device.
    void End();

private:
    using Devices = std::vector<AbstractLoggingDevice*>;

    /// Publishes next in place of the current list, then releases the lock
    /// and retires the old list with the devices removed from it (their
    /// destructors may call back in).
    void _Publish(std::unique_lock<std::mutex>& lock, Devices next,
                  std::vector<AbstractLoggingDevice*> removed);
    void _RemoveEntry(std::unique_lock<std::mutex>& lock, Devices::const_iterator entry);
    bool _HasEnded() const { return mHasEnded.load(std::memory_order_seq_cst); }
    /// Registered, enabled and accepting the level; read without the device's lock.
    static bool _Takes(const AbstractLoggingDevice& device, std::uint32_t level);

    static void _PrepareFork();
    static void _AfterForkInParent();
    static void _AfterForkInChild();

    /// Serialises the changes of the list; held only to copy it.
    std::mutex mMutex;
    std::atomic<const Devices*> mDevices;
    std::atomic<bool> mIsDisabled;
    std::atomic<bool> mHasEnded{false};
};

/// The thread-safe manager, once the mode is on.
QUILLET_LOCAL extern ConcurrentManager* gConcurrentManager;

}  // namespace detail
}  // namespace Quillet

#endif

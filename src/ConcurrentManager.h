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

#include "ChannelRoute.h"
#include "DeviceTable.h"

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Message.h>
#include <Quillet/Field.h>

#include <atomic>
#include <cstddef>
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
struct ThreadState;

class ConcurrentManager {
public:
    /// Takes over the devices registered so far, and the calling thread's call stack.
    ConcurrentManager(Devices devices, std::vector<ChannelState*> channels, CallStack& callStack,
                      bool isDisabled);
    ConcurrentManager(const ConcurrentManager&) = delete;
    ConcurrentManager& operator=(const ConcurrentManager&) = delete;

    void AddDevice(AbstractLoggingDevice* device) { mTable.Add(device); }
    AbstractLoggingDevice* AddDevice(std::unique_ptr<AbstractLoggingDevice> device) {
        return mTable.Add(std::move(device));
    }
    void RemoveDevice(const std::string& name) { mTable.Remove(name); }
    void RemoveDevice(const AbstractLoggingDevice* device) { mTable.Remove(device); }
    void RemoveAllDevices() { mTable.RemoveAll(); }
    AbstractLoggingDevice* QueryDevice(const std::string& name) { return mTable.Query(name); }
    void PushFunction(const std::string& fileName, const std::string& funcName,
                      std::uint32_t lineNo);
    /// A scope carrying copies of `count` fields.
    void PushFunction(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      const Field* fields, std::size_t count);
    void PopFunction();
    /// `siteID`: the call site's whose names these are (see CallSite), or 0.
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::string_view message, std::uint64_t siteID = 0);
    /// The same through a channel's route.
    void WriteRouted(const Route& route, std::string_view fileName, std::string_view funcName,
                     std::uint32_t lineNo, std::uint32_t level, std::string_view message,
                     std::uint64_t siteID);
    void AddChannel(ChannelState& channel) { mTable.AddChannel(channel); }
    void RemoveChannel(ChannelState& channel) { mTable.RemoveChannel(channel); }
    template <typename Visit>
    void ForEachChannel(Visit visit) {
        mTable.ForEachChannel(visit);
    }
    void SelectChannels(AbstractLoggingDevice& device, std::vector<std::string> prefixes) {
        mTable.Select(device, std::move(prefixes));
    }
    std::vector<std::string> ChannelsOf(const AbstractLoggingDevice& device) {
        return mTable.SelectionOf(device);
    }
    /// Whether a device of the route takes the level.
    bool RouteIsLevelEnabled(const Route& route, std::uint32_t level) const;
    /// The same, carrying the write's own fields.
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::string_view message, std::uint64_t siteID,
                      const Field* fields, std::size_t count);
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
    /// Named as the single-thread manager's, so that a call reads the same in both modes.
    void setIsDisabled(bool isDisabled);
    /// Also true once the manager has started to end.
    bool isDisabled() const { return mIsDisabled.load(std::memory_order_relaxed); }

    /// The manager ends: from here on every call does nothing; returns once
    /// no other thread is inside one, having deleted every device.
    void End();

private:
    // What the device table, the walk and the end ask of this mode
    // (DeviceTable.h, DeviceWalk.h).
    friend class DeviceTable<ConcurrentManager>;
    template <typename Mode>
    friend void WalkDevices(Mode&, typename Mode::Context&, const Route&, std::string_view,
                            std::string_view, std::uint32_t, std::uint32_t, std::string_view,
                            std::uint64_t);
    template <typename Mode>
    friend void EndDevices(Mode&, DeviceTable<Mode>&);
    /// Each thread's own context.
    using Context = ThreadState;
    const Devices* Begin(const Route& route, std::uint32_t level) const;
    static bool Takes(const AbstractLoggingDevice& device, const Message& record);
    static void Offer(ThreadState& thread, AbstractLoggingDevice& device, const Message& record);
    static void Walked(ThreadState& thread);
    bool StopAndWait();
    static void Ended();
    using Mutex = std::mutex;
    static constexpr auto kPublish = std::memory_order_seq_cst;
    static constexpr auto kRead = std::memory_order_seq_cst;
    static constexpr bool kRemoveOneAtATime = false;
    bool Refuses() const { return _HasEnded() || isDisabled(); }
    static bool IsRemoved(const AbstractLoggingDevice& device);
    static void PrepareRegistration(AbstractLoggingDevice& device);
    static void Registered(AbstractLoggingDevice& /*device*/) noexcept {}
    static void PrepareRetire(std::size_t /*count*/, std::size_t /*lists*/) {}
    static void RetireList(const Devices* list);
    static void MarkRemoved(const AbstractLoggingDevice& device) noexcept;
    static void Removed() noexcept {}
    /// The old list once no reader can see it; the devices before the
    /// removal returns, or at the end of this thread's output (Epoch.h).
    static void Retire(const Devices* list, AbstractLoggingDevice* const* devices,
                       std::size_t count);

    bool _HasEnded() const { return mHasEnded.load(std::memory_order_seq_cst); }
    /// Registered, enabled and accepting the level; read without the device's lock.
    static bool _Takes(const AbstractLoggingDevice& device, std::uint32_t level);

    static void _PrepareFork();
    static void _AfterForkInParent();
    static void _AfterForkInChild();

    std::atomic<bool> mIsDisabled;
    std::atomic<bool> mHasEnded{false};
    /// Edits under its mutex, held only to copy the list.
    DeviceTable<ConcurrentManager> mTable;
};

/// The thread-safe manager, once the mode is on.
QUILLET_LOCAL extern ConcurrentManager* gConcurrentManager;

}  // namespace detail
}  // namespace Quillet

#endif

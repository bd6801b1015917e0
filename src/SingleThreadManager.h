// Internal: the manager's operations in the single-thread mode.
//
// The devices in registration order, the process's one call stack and kept
// record, the logging switch, and the union of the enabled devices' level
// ranges published for isLevelEnabled. Nothing is locked: one thread at a
// time. LoggingManager owns it and is a facade over it and the thread-safe
// manager; the free functions reach it through WithManager (LiveManager.h).
#ifndef QUILLET_SRC_SINGLETHREADMANAGER_H
#define QUILLET_SRC_SINGLETHREADMANAGER_H

#include "CallStack.h"
#include "DeferredDeletion.h"
#include "DeviceTable.h"
#include "MessageFields.h"

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Field.h>
#include <Quillet/Message.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quillet {
namespace detail {

class SingleThreadManager {
public:
    SingleThreadManager() = default;
    ~SingleThreadManager() = default;
    SingleThreadManager(const SingleThreadManager&) = delete;
    SingleThreadManager& operator=(const SingleThreadManager&) = delete;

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
    /// A write of a level already found accepted; `siteID` is the CallSite's
    /// whose names these are, or 0.
    void WriteAccepted(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                       std::uint32_t level, std::string_view message, std::uint64_t siteID);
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
    /// Whether a write through the route would reach a device.
    bool RouteIsLevelEnabled(const Route& route, std::uint32_t /*level*/) const {
        return !DeviceTable<SingleThreadManager>::Current(route).empty();
    }
    /// The same, carrying the write's own fields.
    void WriteAccepted(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                       std::uint32_t level, std::string_view message, std::uint64_t siteID,
                       const Field* fields, std::size_t count) {
        const HandedFields handed(ownFields, fields, count);
        WriteAccepted(fileName, funcName, lineNo, level, message, siteID);
    }
    void setIsDisabled(bool isDisabled);
    bool isDisabled() const { return mIsDisabled; }

    /// Recomputes the accepted levels from the registered devices and
    /// publishes them for isLevelEnabled: the one place that writes them.
    void UpdateAcceptedLevels() noexcept;
    /// A copy, in registration order.
    std::vector<AbstractLoggingDevice*> RegisteredDevices() const { return mTable.Current(); }

    /// Whether a write is under way (the hand-over to thread-safe mode is refused then).
    bool IsWriting() const { return writeDepth > 0; }
    /// Hands the devices and the call stack to the thread-safe manager, and
    /// stays switched off for good.
    void HandOverToThreadSafeMode();
    /// At process exit: switched off, then every device deleted in
    /// registration order, all unlinked first.
    void End();

    // The context of a write (WriteScope.h).
    CallStack callStack;
    /// The outermost write's record, kept so that its text storage is reused.
    Message record;
    /// Writes in progress: more than one when a device writes from inside its output.
    std::uint32_t writeDepth = 0;
    /// The next write's own fields (MessageFields.h).
    OwnFields ownFields;
    /// Where a write joins its own and its scopes' fields.
    JoinedFieldStorage joinedFields;
    void EnterOutput() { mDeletion.Enter(); }
    void LeaveOutput() { mDeletion.Leave(); }

    DeferredDeletion& Deletion() { return mDeletion; }

private:
    // What the device table, the walk and the end ask of this mode
    // (DeviceTable.h, DeviceWalk.h).
    friend class DeviceTable<SingleThreadManager>;
    template <typename Mode>
    friend void WalkDevices(Mode&, typename Mode::Context&, const Route&, std::string_view,
                            std::string_view, std::uint32_t, std::uint32_t, std::string_view,
                            std::uint64_t);
    template <typename Mode>
    friend void EndDevices(Mode&, DeviceTable<Mode>&);
    /// The process's one context: the manager itself.
    using Context = SingleThreadManager;
    /// Every device of the list; the level has been checked already.
    static const Devices* Begin(const Route& route, std::uint32_t /*level*/) {
        return &DeviceTable<SingleThreadManager>::Current(route);
    }
    /// A disabled device returns at once, so its switch is not read here too.
    static bool Takes(const AbstractLoggingDevice& device, const Message& /*record*/) {
        return device.mIsRegistered;
    }
    static void Offer(Context& /*context*/, AbstractLoggingDevice& device, const Message& record) {
        device.WriteMessage(record);
    }
    static void Walked(Context& /*context*/) {}
    bool StopAndWait() noexcept;
    static void Ended() {}
    using Mutex = NoMutex;
    static constexpr auto kPublish = std::memory_order_relaxed;
    static constexpr auto kRead = std::memory_order_relaxed;
    static constexpr bool kRemoveOneAtATime = true;
    bool Refuses() const { return mIsDisabled; }
    bool IsRemoved(const AbstractLoggingDevice& device) const {
        return mDeletion.IsPendingDeletion(&device);
    }
    void PrepareRegistration(AbstractLoggingDevice& device);
    void Registered(AbstractLoggingDevice& device) noexcept;
    void PrepareRetire(std::size_t count, std::size_t lists) { mDeletion.Reserve(count, lists); }
    void RetireList(const Devices* list) noexcept { mDeletion.Retire(list, nullptr, 0); }
    static void MarkRemoved(AbstractLoggingDevice& device) noexcept;
    void Removed() noexcept { UpdateAcceptedLevels(); }
    void Retire(const Devices* list, AbstractLoggingDevice* const* devices,
                std::size_t count) noexcept {
        mDeletion.Retire(list, devices, count);
    }

    DeferredDeletion mDeletion;
    DeviceTable<SingleThreadManager> mTable{*this};
    bool mIsDisabled = false;
    /// The union of the enabled devices' level ranges: disjoint, neither
    /// overlapping nor adjacent, in ascending order; published for
    /// isLevelEnabled, as empty while logging is off. Its capacity always
    /// covers one range per registered device, so recomputing never allocates.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mAcceptedLevels;
};

}  // namespace detail
}  // namespace Quillet

#endif

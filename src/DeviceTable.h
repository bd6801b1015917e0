// Internal: the registered devices of either mode, and the one registration,
// removal and lookup.
//
// The devices form an immutable list in registration order, published by
// pointer: an edit copies it, publishes the copy and hands the old list and
// the removed devices to the mode, which deletes them once no output can
// reach them. A walk keeps the list it started with, so a device added
// meanwhile waits for the next message, and a device removed meanwhile is
// skipped by its mark (Mode::IsRemoved) until it is deleted. The table
// also keeps the routes (ChannelRoute.h): every edit that changes which
// devices a route reaches publishes that route's new list with the device
// list, and retires the old one beside it.
//
// The Mode supplies what differs:
//   Mutex                              serialises the edits (none, or std::mutex)
//   kPublish, kRead                    the memory orders of the list pointer
//   kRemoveOneAtATime                  RemoveAll as repeated removals of the first
//   bool Refuses()                     logging off or ending (under the mutex)
//   bool IsRemoved(const Device&)      removed, not yet deleted
//   void PrepareRegistration(Device&)  may throw: before anything changes
//   void Registered(Device&)           after the list is published
//   void PrepareRetire(size_t, lists)  may throw: before anything changes
//   void MarkRemoved(Device&)          before the list is published
//   void Removed()                     after the list is published
//   void RetireList(list)              an old route list, before Retire
//   void Retire(list, devices, count)  after the mutex is released
#ifndef QUILLET_SRC_DEVICETABLE_H
#define QUILLET_SRC_DEVICETABLE_H

#include "ChannelRoute.h"
#include "LevelsFromEnvironment.h"

#include <Quillet/AbstractLoggingDevice.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quillet {
namespace detail {

/// The manager's way in to a device's channel selection.
struct ChannelSelectionAccess {
    static const std::vector<std::string>& Prefixes(const AbstractLoggingDevice& device) {
        return device.mChannelPrefixes;
    }
    static std::vector<std::string>& PrefixesToWrite(AbstractLoggingDevice& device) {
        return device.mChannelPrefixes;
    }
};

template <typename Mode>
class DeviceTable {
public:
    /// Takes over the devices and channels of another table, if any, while
    /// no other thread can reach them.
    explicit DeviceTable(Mode& mode, Devices devices = Devices(),
                         std::vector<ChannelState*> channels = {})
        : mMode(mode), mDevices(new Devices(std::move(devices))), mChannels(std::move(channels)) {
        const Devices& all = _Locked();
        _Reroute(mPlain, all);
        for (ChannelState* channel : mChannels) {
            _Reroute(channel->route, all);
        }
    }
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    /// The list as published now; the caller keeps it alive by the mode's
    /// means (an output under way, a read section, or the mutex).
    const Devices& Current() const { return *mDevices.load(Mode::kRead); }
    /// The route of the messages of no channel.
    const Route& Plain() const { return mPlain; }
    /// A route's list as published now, kept alive as Current's.
    static const Devices& Current(const Route& route) { return *route.devices.load(Mode::kRead); }

    /// The same, read under the mutex: a registration under way has either
    /// published its device or not yet begun.
    const Devices& Settled() {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        return _Locked();
    }

    /// False if refused (then the device stays the caller's); true also if
    /// it was registered already.
    bool Add(AbstractLoggingDevice* device) {
        if (device == nullptr) {
            return false;
        }
        std::unique_lock<typename Mode::Mutex> lock(mMutex);
        const Devices& current = _Locked();
        if (mMode.Refuses()) {
            return false;
        }
        if (std::find(current.begin(), current.end(), device) != current.end()) {
            return true;
        }
        if (mMode.IsRemoved(*device)) {
            return false;  // removed but not yet deleted
        }
        mMode.PrepareRegistration(*device);
        ApplyKeptLevels(*device);
        auto next = std::make_unique<Devices>();
        next->reserve(current.size() + 1);
        *next = current;
        next->push_back(device);
        mMode.PrepareRetire(0, _RouteCount());
        Reroutes reroutes = _ReroutesFor(*next, device);
        const Devices* previous = _Publish(std::move(next));
        _Publish(reroutes);
        lock.unlock();
        mMode.Registered(*device);
        _Retire(reroutes);
        mMode.Retire(previous, nullptr, 0);
        return true;
    }

    /// Returns the device when it is registered after the call, else null; a
    /// refused device is deleted, unless the manager owns it already.
    AbstractLoggingDevice* Add(std::unique_ptr<AbstractLoggingDevice> device) {
        AbstractLoggingDevice* const raw = device.get();
        if (raw == nullptr) {
            return nullptr;
        }
        {
            const std::lock_guard<typename Mode::Mutex> lock(mMutex);
            const Devices& current = _Locked();
            const bool isRegistered =
                std::find(current.begin(), current.end(), raw) != current.end();
            if (isRegistered || mMode.IsRemoved(*raw)) {
                // The caller's unique_ptr was a second owner: the manager
                // already owns the device, registered or on its way out.
                static_cast<void>(device.release());
                return isRegistered ? raw : nullptr;
            }
        }
        if (!Add(raw)) {
            return nullptr;  // refused: deleted with the unique_ptr
        }
        static_cast<void>(device.release());
        return raw;
    }

    void Remove(const std::string& name) {
        _RemoveIf([&name](const AbstractLoggingDevice* device) { return device->Name() == name; });
    }

    void Remove(const AbstractLoggingDevice* device) {
        if (device != nullptr) {
            _RemoveIf([device](const AbstractLoggingDevice* entry) { return entry == device; });
        }
    }

    /// In registration order.
    void RemoveAll() {
        if constexpr (Mode::kRemoveOneAtATime) {
            // A destructor may write, or add and remove devices itself: each
            // removal starts from the list as it is then.
            while (_RemoveIf([](const AbstractLoggingDevice*) { return true; })) {
            }
            return;
        }
        std::unique_lock<typename Mode::Mutex> lock(mMutex);
        const Devices& current = _Locked();
        if (mMode.Refuses() || current.empty()) {
            return;
        }
        Devices removed = current;
        auto next = std::make_unique<Devices>();
        mMode.PrepareRetire(removed.size(), _RouteCount());
        Reroutes reroutes = _ReroutesFor(*next, nullptr);
        for (AbstractLoggingDevice* device : removed) {
            mMode.MarkRemoved(*device);
        }
        const Devices* previous = _Publish(std::move(next));
        _Publish(reroutes);
        lock.unlock();
        mMode.Removed();
        _Retire(reroutes);
        mMode.Retire(previous, removed.data(), removed.size());
    }

    /// The first registered device of that exact name, or null.
    AbstractLoggingDevice* Query(const std::string& name) {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        const Devices& current = _Locked();
        const auto found = std::find_if(
            current.begin(), current.end(),
            [&name](const AbstractLoggingDevice* device) { return device->Name() == name; });
        return found != current.end() ? *found : nullptr;
    }

    /// Takes the list out for good (the mode ends or hands it over).
    Devices Release() {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        const Devices* previous = _Publish(std::make_unique<Devices>());
        Devices devices = *previous;
        delete previous;
        return devices;
    }

    /// Gives the device a new selection (sorted, unique) and its routes new lists.
    void Select(AbstractLoggingDevice& device, std::vector<std::string> prefixes) {
        std::unique_lock<typename Mode::Mutex> lock(mMutex);
        std::vector<std::string>& selection = ChannelSelectionAccess::PrefixesToWrite(device);
        std::swap(selection, prefixes);
        Reroutes reroutes;
        try {
            mMode.PrepareRetire(0, _RouteCount());
            reroutes = _ReroutesFor(_Locked(), &device);
        } catch (...) {
            std::swap(selection, prefixes);  // as it was
            throw;
        }
        _Publish(reroutes);
        lock.unlock();
        _Retire(reroutes);
    }

    /// A copy of the device's selection.
    std::vector<std::string> SelectionOf(const AbstractLoggingDevice& device) {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        return ChannelSelectionAccess::Prefixes(device);
    }

    /// Joins a channel; its route reaches the devices that take it.
    void AddChannel(ChannelState& channel) {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        mChannels.reserve(mChannels.size() + 1);
        _Reroute(channel.route, _Locked());
        mChannels.push_back(&channel);
    }

    /// The channel leaves; its list is retired, and its route left empty.
    void RemoveChannel(ChannelState& channel) {
        std::unique_lock<typename Mode::Mutex> lock(mMutex);
        const auto entry = std::find(mChannels.begin(), mChannels.end(), &channel);
        if (entry == mChannels.end()) {
            return;
        }
        mMode.PrepareRetire(0, 1);
        mChannels.erase(entry);
        const Devices* old = channel.route.devices.exchange(&kNoDevices, std::memory_order_relaxed);
        lock.unlock();
        if (old != &kNoDevices) {
            mMode.RetireList(old);
        }
    }

    /// Calls visit with each channel joined now, under the mutex.
    template <typename Visit>
    void ForEachChannel(Visit visit) {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        for (ChannelState* channel : mChannels) {
            visit(*channel);
        }
    }

    /// Takes the channels out for good (the mode hands them over).
    std::vector<ChannelState*> ReleaseChannels() {
        const std::lock_guard<typename Mode::Mutex> lock(mMutex);
        return std::move(mChannels);
    }

    typename Mode::Mutex& Mutex() { return mMutex; }

    ~DeviceTable() {
        delete mDevices.load(std::memory_order_relaxed);
        _DeleteList(mPlain.devices.load(std::memory_order_relaxed));
    }

private:
    /// The new lists of the routes an edit changes, before they are published.
    using Reroutes = std::vector<std::pair<Route*, const Devices*>>;

    /// The old lists an edit may retire: the device list and every route's.
    std::size_t _RouteCount() const { return 2 + mChannels.size(); }

    static void _DeleteList(const Devices* list) {
        if (list != &kNoDevices) {
            delete list;
        }
    }

    /// The route's list from the devices `all`, as it would be published.
    static std::unique_ptr<Devices> _ListOf(const Route& route, const Devices& all) {
        auto list = std::make_unique<Devices>();
        std::copy_if(all.begin(), all.end(), std::back_inserter(*list),
                     [&route](const AbstractLoggingDevice* device) {
                         return Selects(ChannelSelectionAccess::Prefixes(*device), route);
                     });
        return list;
    }

    /// Publishes the route's list from `all` at once: only where no walk can
    /// be reading the old one (a route joining, or a table being made).
    static void _Reroute(Route& route, const Devices& all) {
        const Devices* old = route.devices.load(std::memory_order_relaxed);
        route.devices.store(_ListOf(route, all).release(), Mode::kPublish);
        _DeleteList(old);
    }

    /// The routes whose lists change when the device list becomes `all`
    /// because of `changed` (every route when null): only those a device
    /// joins or leaves get a new list. Allocates; publishes nothing.
    Reroutes _ReroutesFor(const Devices& all, const AbstractLoggingDevice* changed) {
        Reroutes reroutes;
        const bool isIn =
            changed != nullptr && std::find(all.begin(), all.end(), changed) != all.end();
        const auto visit = [&](Route& route) {
            const Devices& old = *route.devices.load(std::memory_order_relaxed);
            if (changed != nullptr) {
                const bool was = std::find(old.begin(), old.end(), changed) != old.end();
                const bool takes =
                    isIn && Selects(ChannelSelectionAccess::Prefixes(*changed), route);
                if (was == takes) {
                    return;
                }
            } else if (old.empty() && all.empty()) {
                return;
            }
            reroutes.reserve(reroutes.size() + 1);
            reroutes.emplace_back(&route, _ListOf(route, all).release());
        };
        try {
            visit(mPlain);
            for (ChannelState* channel : mChannels) {
                visit(channel->route);
            }
        } catch (...) {
            for (const auto& reroute : reroutes) {
                delete reroute.second;
            }
            throw;
        }
        return reroutes;
    }

    /// Swaps each new list in; afterwards each entry holds the old one.
    static void _Publish(Reroutes& reroutes) noexcept {
        for (auto& reroute : reroutes) {
            const Devices* old = reroute.first->devices.load(std::memory_order_relaxed);
            reroute.first->devices.store(reroute.second, Mode::kPublish);
            reroute.second = old;
        }
    }

    void _Retire(const Reroutes& reroutes) noexcept {
        for (const auto& reroute : reroutes) {
            if (reroute.second != &kNoDevices) {
                mMode.RetireList(reroute.second);
            }
        }
    }

    const Devices& _Locked() const { return *mDevices.load(std::memory_order_relaxed); }

    /// Allocates nothing: every allocation of an edit comes before it.
    const Devices* _Publish(std::unique_ptr<Devices> next) noexcept {
        const Devices* previous = mDevices.load(std::memory_order_relaxed);
        mDevices.store(next.release(), Mode::kPublish);
        return previous;
    }

    /// Removes the first device that matches; false if none did.
    template <typename Matches>
    bool _RemoveIf(Matches matches) {
        std::unique_lock<typename Mode::Mutex> lock(mMutex);
        const Devices& current = _Locked();
        if (mMode.Refuses()) {
            return false;
        }
        const auto entry = std::find_if(current.begin(), current.end(), matches);
        if (entry == current.end()) {
            return false;
        }
        auto next = std::make_unique<Devices>();
        next->reserve(current.size() - 1);
        next->insert(next->end(), current.begin(), entry);
        next->insert(next->end(), entry + 1, current.end());
        AbstractLoggingDevice* const device = *entry;
        mMode.PrepareRetire(1, _RouteCount());
        Reroutes reroutes = _ReroutesFor(*next, device);
        mMode.MarkRemoved(*device);
        const Devices* previous = _Publish(std::move(next));
        _Publish(reroutes);
        lock.unlock();
        mMode.Removed();
        _Retire(reroutes);
        mMode.Retire(previous, &device, 1);
        return true;
    }

    Mode& mMode;
    typename Mode::Mutex mMutex;
    std::atomic<const Devices*> mDevices;
    Route mPlain;
    /// The channels that exist now, guarded by the mutex.
    std::vector<ChannelState*> mChannels;
};

/// The single-thread mode's mutex: nothing to serialise.
struct NoMutex {
    void lock() {}
    void unlock() {}
};

}  // namespace detail
}  // namespace Quillet

#endif

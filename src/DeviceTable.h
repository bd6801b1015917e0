// Internal: the registered devices of either mode, and the one registration,
// removal and lookup.
//
// The devices form an immutable list in registration order, published by
// pointer: an edit copies it, publishes the copy and hands the old list and
// the removed devices to the mode, which deletes them once no output can
// reach them. A walk keeps the list it started with, so a device added
// meanwhile waits for the next message, and a device removed meanwhile is
// skipped by its mark (Mode::IsRemoved) until it is deleted.
//
// The Mode supplies what differs:
//   Mutex                              serialises the edits (none, or std::mutex)
//   kPublish, kRead                    the memory orders of the list pointer
//   kRemoveOneAtATime                  RemoveAll as repeated removals of the first
//   bool Refuses()                     logging off or ending (under the mutex)
//   bool IsRemoved(const Device&)      removed, not yet deleted
//   void PrepareRegistration(Device&)  may throw: before anything changes
//   void Registered(Device&)           after the list is published
//   void PrepareRetire(size_t)         may throw: before anything changes
//   void MarkRemoved(Device&)          before the list is published
//   void Removed()                     after the list is published
//   void Retire(list, devices, count)  after the mutex is released
#ifndef QUILLET_SRC_DEVICETABLE_H
#define QUILLET_SRC_DEVICETABLE_H

#include "LevelsFromEnvironment.h"

#include <Quillet/AbstractLoggingDevice.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quillet {
namespace detail {

using Devices = std::vector<AbstractLoggingDevice*>;

template <typename Mode>
class DeviceTable {
public:
    explicit DeviceTable(Mode& mode, Devices devices = Devices())
        : mMode(mode), mDevices(new Devices(std::move(devices))) {}
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    /// The list as published now; the caller keeps it alive by the mode's
    /// means (an output under way, a read section, or the mutex).
    const Devices& Current() const { return *mDevices.load(Mode::kRead); }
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
        mMode.PrepareRetire(0);
        const Devices* previous = _Publish(std::move(next));
        lock.unlock();
        mMode.Registered(*device);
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
        mMode.PrepareRetire(removed.size());
        for (AbstractLoggingDevice* device : removed) {
            mMode.MarkRemoved(*device);
        }
        const Devices* previous = _Publish(std::move(next));
        lock.unlock();
        mMode.Removed();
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

    typename Mode::Mutex& Mutex() { return mMutex; }

    ~DeviceTable() { delete mDevices.load(std::memory_order_relaxed); }

private:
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
        mMode.PrepareRetire(1);
        AbstractLoggingDevice* const device = *entry;
        mMode.MarkRemoved(*device);
        const Devices* previous = _Publish(std::move(next));
        lock.unlock();
        mMode.Removed();
        mMode.Retire(previous, &device, 1);
        return true;
    }

    Mode& mMode;
    typename Mode::Mutex mMutex;
    std::atomic<const Devices*> mDevices;
};

/// The single-thread mode's mutex: nothing to serialise.
struct NoMutex {
    void lock() {}
    void unlock() {}
};

}  // namespace detail
}  // namespace Quillet

#endif

#include "SingleThreadManager.h"

#include "AcceptedLevels.h"
#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "MessageStamp.h"
#include "WriteScope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace Quillet {
namespace detail {

namespace {

// The first registered device of that exact name; entries removed during an
// output (null until it ends) never match.
template <typename Devices>
auto FindByName(Devices& devices, const std::string& name) {
    return std::find_if(devices.begin(), devices.end(),
                        [&name](const AbstractLoggingDevice* device) {
                            return device != nullptr && device->Name() == name;
                        });
}

}  // namespace

void SingleThreadManager::AddDevice(AbstractLoggingDevice* device) {
    if (mIsDisabled || device == nullptr || mDeletion.IsPendingDeletion(device) ||
        std::find(mDevices.begin(), mDevices.end(), device) != mDevices.end()) {
        return;
    }
    if (mAcceptedLevels.capacity() < mDevices.size() + 1) {
        mAcceptedLevels.reserve(mDevices.size() + 1);
        UpdateAcceptedLevels();  // republished from the new storage
    }
    mDevices.push_back(device);
    device->mIsRegistered = true;
    UpdateAcceptedLevels();
}

AbstractLoggingDevice* SingleThreadManager::AddDevice(
    std::unique_ptr<AbstractLoggingDevice> device) {
    AbstractLoggingDevice* const raw = device.get();
    if (raw == nullptr) {
        return nullptr;
    }
    if (raw->mIsRegistered || mDeletion.IsPendingDeletion(raw)) {
        // The caller's unique_ptr was a second owner: deleting would leave the
        // manager with a dangling entry.
        static_cast<void>(device.release());
        return raw->mIsRegistered ? raw : nullptr;
    }
    AddDevice(raw);
    if (!raw->mIsRegistered) {
        device.reset();  // refused: logging is off
        return nullptr;
    }
    static_cast<void>(device.release());
    return raw;
}

void SingleThreadManager::RemoveDevice(const std::string& name) {
    if (mIsDisabled) {
        return;
    }
    const auto entry = FindByName(mDevices, name);
    if (entry != mDevices.end()) {
        _Unregister(*entry);
        mDeletion.Remove(entry);
    }
}

void SingleThreadManager::RemoveDevice(AbstractLoggingDevice* device) {
    if (mIsDisabled || device == nullptr) {
        return;
    }
    const auto entry = std::find(mDevices.begin(), mDevices.end(), device);
    if (entry != mDevices.end()) {
        _Unregister(*entry);
        mDeletion.Remove(entry);
    }
}

void SingleThreadManager::RemoveAllDevices() {
    if (mIsDisabled) {
        return;
    }
    // One at a time from the front: a destructor may write, or add and
    // remove devices itself, so no iterator is kept across a deletion.
    for (;;) {
        const auto entry =
            std::find_if(mDevices.begin(), mDevices.end(),
                         [](const AbstractLoggingDevice* device) { return device != nullptr; });
        if (entry == mDevices.end()) {
            return;
        }
        _Unregister(*entry);
        mDeletion.Remove(entry);
    }
}

AbstractLoggingDevice* SingleThreadManager::QueryDevice(const std::string& name) const {
    const auto found = FindByName(mDevices, name);
    return found != mDevices.end() ? *found : nullptr;
}

void SingleThreadManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                       std::uint32_t lineNo) {
    if (!mIsDisabled) {
        callStack.Push(fileName, funcName, lineNo);
    }
}

void SingleThreadManager::PopFunction() {
    if (!mIsDisabled) {
        callStack.Pop();
    }
}

// The free functions have checked the level already; checking it again
// measured 15 instructions a message.
void SingleThreadManager::WriteAccepted(std::string_view fileName, std::string_view funcName,
                                        std::uint32_t lineNo, std::uint32_t level,
                                        std::string_view message, std::uint64_t siteID) {
    callStack.Push(fileName, funcName, lineNo, siteID);
    WriteScope<SingleThreadManager> write(*this);

    Message& kept = write.Record();
    // Sized, then copied: a text as long as the last one costs one copy and no
    // call into the string's general assignment. memmove, because nothing
    // stops a caller from passing the record's own text; an empty view may
    // have no data at all.
    kept.mMessage.resize(message.size());
    if (!message.empty()) {
        std::memmove(&kept.mMessage[0], message.data(), message.size());
    }
    kept.mLevel = level;
    kept.mCallStack = &callStack.Entries();
    StampMessage(kept);

    if (mDevices.empty()) {
        return;
    }
    // Devices registered during this walk wait for the next message; this
    // also keeps a device that registers another on every write from looping.
    const auto last = std::prev(mDevices.end());
    for (auto entry = mDevices.begin();; ++entry) {
        // A disabled device returns at once, so its switch is not read here too.
        if (AbstractLoggingDevice* device = *entry) {
            device->WriteMessage(kept);
        }
        if (entry == last) {
            break;
        }
    }
}

void SingleThreadManager::UpdateAcceptedLevels() noexcept {
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges = mAcceptedLevels;
    ranges.clear();
    for (const AbstractLoggingDevice* device : mDevices) {
        // Entries removed during output are null, or no longer registered
        // while they are being removed, and count no more.
        if (device != nullptr && device->mIsRegistered && device->IsEnabled() &&
            device->LowestLevel() <= device->HighestLevel()) {
            ranges.emplace_back(device->LowestLevel(), device->HighestLevel());
        }
    }
    std::sort(ranges.begin(), ranges.end());
    // Merge in place: overlapping and adjacent ranges become one.
    std::size_t merged = 0;
    for (const auto& range : ranges) {
        if (merged > 0) {
            auto& last = ranges[merged - 1];
            if (range.first <= last.second || range.first - 1 == last.second) {
                last.second = std::max(last.second, range.second);
                continue;
            }
        }
        ranges[merged++] = range;
    }
    ranges.resize(merged);
    gAcceptedLevels =
        mIsDisabled ? AcceptedLevels() : AcceptedLevels::Of(ranges.data(), ranges.size());
}

void SingleThreadManager::_Unregister(AbstractLoggingDevice* device) noexcept {
    device->mIsRegistered = false;
    UpdateAcceptedLevels();
}

void SingleThreadManager::setIsDisabled(bool isDisabled) {
    mIsDisabled = isDisabled;
    UpdateAcceptedLevels();
}

std::vector<AbstractLoggingDevice*> SingleThreadManager::RegisteredDevices() const {
    std::vector<AbstractLoggingDevice*> devices;
    std::copy_if(mDevices.begin(), mDevices.end(), std::back_inserter(devices),
                 [](const AbstractLoggingDevice* device) { return device != nullptr; });
    return devices;
}

void SingleThreadManager::HandOverToThreadSafeMode() {
    for (AbstractLoggingDevice* device : mDevices) {
        // Their changes of range or switch have no summary to update any more.
        device->mIsRegistered = false;
    }
    gConcurrentManager = new ConcurrentManager(mDevices, callStack, mIsDisabled);
    mIsDisabled = true;
    // Published for good as "every level": no summary of the devices'
    // ranges is kept in this mode (each device tests its own, without its
    // lock), and the free functions then reach the thread-safe manager on
    // the path a manager that has ended takes, which costs the single-thread
    // path nothing.
    static const std::pair<std::uint32_t, std::uint32_t> kEveryLevel{0, UINT32_MAX};
    gAcceptedLevels = AcceptedLevels::Of(&kEveryLevel, 1);
}

void SingleThreadManager::End() {
    mIsDisabled = true;
    UpdateAcceptedLevels();
    // Registration order; each device is unlinked before it is deleted.
    while (!mDevices.empty()) {
        AbstractLoggingDevice* device = mDevices.front();
        mDevices.pop_front();
        device->mIsRegistered = false;
        delete device;
    }
}

}  // namespace detail
}  // namespace Quillet

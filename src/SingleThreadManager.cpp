#include "SingleThreadManager.h"

#include "AcceptedLevels.h"
#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "DeviceWalk.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Quillet {
namespace detail {

void SingleThreadManager::PrepareRegistration(AbstractLoggingDevice& /*device*/) {
    const std::size_t registered = mTable.Current().size();
    if (mAcceptedLevels.capacity() < registered + 1) {
        mAcceptedLevels.reserve(registered + 1);
        UpdateAcceptedLevels();  // republished from the new storage
    }
}

void SingleThreadManager::Registered(AbstractLoggingDevice& device) noexcept {
    device.mIsRegistered = true;
    UpdateAcceptedLevels();
}

void SingleThreadManager::MarkRemoved(AbstractLoggingDevice& device) noexcept {
    device.mIsRegistered = false;
}

void SingleThreadManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                       std::uint32_t lineNo) {
    if (!mIsDisabled) {
        callStack.Push(fileName, funcName, lineNo);
    }
}

void SingleThreadManager::PushFunction(std::string_view fileName, std::string_view funcName,
                                       std::uint32_t lineNo, const Field* fields,
                                       std::size_t count) {
    if (!mIsDisabled) {
        callStack.PushWithFields(fileName, funcName, lineNo, fields, count);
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
    WalkDevices(*this, *this, mTable.Plain(), fileName, funcName, lineNo, level, message, siteID);
}

void SingleThreadManager::WriteRouted(const Route& route, std::string_view fileName,
                                      std::string_view funcName, std::uint32_t lineNo,
                                      std::uint32_t level, std::string_view message,
                                      std::uint64_t siteID) {
    WalkDevices(*this, *this, route, fileName, funcName, lineNo, level, message, siteID);
}

void SingleThreadManager::UpdateAcceptedLevels() noexcept {
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges = mAcceptedLevels;
    ranges.clear();
    for (const AbstractLoggingDevice* device : mTable.Current()) {
        // A device being registered counts once it is marked.
        // A recording device takes in the levels below its range too.
        const std::uint32_t lowest = device->_LowestTakenLevel();
        const std::uint32_t highest = device->_HighestTakenLevel();
        if (device->mIsRegistered && device->IsEnabled() && lowest <= highest) {
            ranges.emplace_back(lowest, highest);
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

void SingleThreadManager::setIsDisabled(bool isDisabled) {
    mIsDisabled = isDisabled;
    UpdateAcceptedLevels();
}

void SingleThreadManager::HandOverToThreadSafeMode() {
    Devices devices = mTable.Release();
    for (AbstractLoggingDevice* device : devices) {
        // Their changes of range or switch have no summary to update any more.
        device->mIsRegistered = false;
    }
    gConcurrentManager =
        new ConcurrentManager(std::move(devices), mTable.ReleaseChannels(), callStack, mIsDisabled);
    mIsDisabled = true;
    // Published for good as "every level": no summary of the devices'
    // ranges is kept in this mode (each device tests its own, without its
    // lock), and the free functions then reach the thread-safe manager on
    // the path a manager that has ended takes, which costs the single-thread
    // path nothing.
    static const std::pair<std::uint32_t, std::uint32_t> kEveryLevel{0, UINT32_MAX};
    gAcceptedLevels = AcceptedLevels::Of(&kEveryLevel, 1);
}

bool SingleThreadManager::StopAndWait() noexcept {
    mIsDisabled = true;
    UpdateAcceptedLevels();
    return true;
}

void SingleThreadManager::End() { EndDevices(*this, mTable); }

}  // namespace detail
}  // namespace Quillet

#include "SingleThreadManager.h"

#include "AcceptedLevels.h"
#include "BackgroundWriter.h"
#include "ConcurrentManager.h"
#include "LiveManager.h"
#include "MessageStamp.h"
#include "WriteScope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

    // The list as it is now: a device registered during this walk waits for
    // the next message, which also keeps a device that registers another on
    // every write from looping; one removed during it is skipped by its mark.
    for (AbstractLoggingDevice* device : mTable.Current()) {
        // A disabled device returns at once, so its switch is not read here too.
        if (device->mIsRegistered) {
            device->WriteMessage(kept);
        }
    }
}

void SingleThreadManager::UpdateAcceptedLevels() noexcept {
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges = mAcceptedLevels;
    ranges.clear();
    for (const AbstractLoggingDevice* device : mTable.Current()) {
        // A device being registered counts once it is marked.
        if (device->mIsRegistered && device->IsEnabled() &&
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
    gConcurrentManager = new ConcurrentManager(std::move(devices), callStack, mIsDisabled);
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
    // The writer thread drained and joined before any device goes.
    background::Stop();
    mIsDisabled = true;
    UpdateAcceptedLevels();
    // Registration order; all are unlinked before the first is deleted.
    for (AbstractLoggingDevice* device : mTable.Release()) {
        device->mIsRegistered = false;
        delete device;
    }
}

}  // namespace detail
}  // namespace Quillet

#include <Quillet/LoggingManager.h>

#include "AcceptedLevels.h"
#include "CallStack.h"
#include "ConcurrentManager.h"
#include "Dispatch.h"
#include "LevelsFromEnvironment.h"
#include "LiveManager.h"
#include "MessageStamp.h"
#include "ThreadMode.h"

#include <Quillet/Logging.h>
#include <Quillet/Message.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace Quillet {

bool detail::gThreadSafe = false;

namespace {

// Constant-initialised, so it can be read at any time, before the manager
// exists and after it has gone. Also set for good when thread-safe mode is
// switched on: the free functions then go to the thread-safe manager, which
// is never destroyed, and no thread touches this object again. Written only
// while one thread uses Quillet (then, or at exit in the single-thread mode),
// so a plain bool.
bool sManagerHasEnded = false;

// A text longer than this does not keep its storage for the next write, so a
// single huge message does not stay resident for the rest of the process.
constexpr std::size_t kMaxKeptTextBytes = std::size_t{64} * 1024;

// The first registered device of that exact name; entries removed during a
// dispatch (null until it ends) never match.
template <typename Devices>
auto FindByName(Devices& devices, const std::string& name) {
    return std::find_if(devices.begin(), devices.end(),
                        [&name](const AbstractLoggingDevice* device) {
                            return device != nullptr && device->Name() == name;
                        });
}

}  // namespace

struct LoggingManager::State {
    detail::DeviceList devices;
    detail::Dispatch dispatch{devices};
    detail::CallStack callStack;
    bool isDisabled = false;
    /// Writes in progress: more than one when a device writes from inside its output.
    std::uint32_t writeDepth = 0;
    /// The outermost write's record, kept so that its text storage is reused.
    // cppcheck-suppress unusedStructMember ; used through WriteScope
    Message record;
    /// The union of the enabled devices' level ranges: disjoint, neither
    /// overlapping nor adjacent, in ascending order; published for
    /// isLevelEnabled, as empty while logging is off. Its capacity always
    /// covers one range per registered device, so recomputing never allocates.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> acceptedLevels;
};

namespace {

// Lives for one write. Restores the call stack even when a device throws, so
// that a failed write leaves no stale entry behind, and lets the devices
// removed meanwhile be deleted once no output can reach them any more.
template <typename State>
class WriteScope {
public:
    explicit WriteScope(State& state)
        : mState(state), mRecord(++state.writeDepth == 1 ? state.record : mNestedRecord.emplace()) {
        state.dispatch.Enter();
    }
    ~WriteScope() {
        if (--mState.writeDepth == 0) {
            mState.callStack.RetireTop();
            if (mRecord.mMessage.capacity() > kMaxKeptTextBytes) {
                std::string().swap(mRecord.mMessage);
            }
        } else {
            mState.callStack.Pop();
        }
        // Last: deleting a device may start a write of its own.
        mState.dispatch.Leave();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    Message& Record() { return mRecord; }

private:
    State& mState;
    std::optional<Message> mNestedRecord;
    Message& mRecord;
};

}  // namespace

LoggingManager* detail::LiveManager() {
    return sManagerHasEnded ? nullptr : &LoggingManager::Instance();
}

detail::ConcurrentManager* detail::LiveConcurrentManager() { return gConcurrentManager; }

LoggingManager& LoggingManager::Instance() {
    static LoggingManager _singleton;
    return _singleton;
}

detail::Dispatch* detail::gLiveDispatch = nullptr;

LoggingManager::LoggingManager() : mState(new State) { detail::gLiveDispatch = &mState->dispatch; }

LoggingManager::~LoggingManager() {
    if (detail::gThreadSafe) {
        // Waits for the calls of other threads that are still under way, and
        // deletes the devices; this object's own state is not in use.
        detail::gConcurrentManager->End();
        return;
    }
    // From here on every call does nothing and lookups find nothing, also
    // those that the devices' destructors make below.
    sManagerHasEnded = true;
    detail::gLiveDispatch = nullptr;
    mState->isDisabled = true;
    _UpdateAcceptedLevels();
    // Registration order; each device is unlinked before it is deleted.
    detail::DeviceList& devices = mState->devices;
    while (!devices.empty()) {
        AbstractLoggingDevice* device = devices.front();
        devices.pop_front();
        device->mIsRegistered = false;
        delete device;
    }
}

void LoggingManager::AddDevice(AbstractLoggingDevice* device) {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->AddDevice(device);
        return;
    }
    State& state = *mState;
    if (state.isDisabled || device == nullptr || state.dispatch.IsPendingDeletion(device) ||
        std::find(state.devices.begin(), state.devices.end(), device) != state.devices.end()) {
        return;
    }
    if (state.acceptedLevels.capacity() < state.devices.size() + 1) {
        state.acceptedLevels.reserve(state.devices.size() + 1);
        _UpdateAcceptedLevels();  // republished from the new storage
    }
    detail::ApplyKeptLevels(*device);
    state.devices.push_back(device);
    device->mIsRegistered = true;
    _UpdateAcceptedLevels();
}

AbstractLoggingDevice* LoggingManager::AddDevice(std::unique_ptr<AbstractLoggingDevice> device) {
    if (detail::gThreadSafe) {
        return detail::gConcurrentManager->AddDevice(std::move(device));
    }
    AbstractLoggingDevice* const raw = device.get();
    if (raw == nullptr) {
        return nullptr;
    }
    if (raw->mIsRegistered || mState->dispatch.IsPendingDeletion(raw)) {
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

void LoggingManager::RemoveDevice(const std::string& name) {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->RemoveDevice(name);
        return;
    }
    State& state = *mState;
    if (state.isDisabled) {
        return;
    }
    const auto entry = FindByName(state.devices, name);
    if (entry != state.devices.end()) {
        _Unregister(*entry);
        state.dispatch.Remove(entry);
    }
}

void LoggingManager::RemoveDevice(AbstractLoggingDevice* device) {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->RemoveDevice(device);
        return;
    }
    State& state = *mState;
    if (state.isDisabled || device == nullptr) {
        return;
    }
    const auto entry = std::find(state.devices.begin(), state.devices.end(), device);
    if (entry != state.devices.end()) {
        _Unregister(*entry);
        state.dispatch.Remove(entry);
    }
}

void LoggingManager::RemoveAllDevices() {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->RemoveAllDevices();
        return;
    }
    State& state = *mState;
    if (state.isDisabled) {
        return;
    }
    // One at a time from the front: a destructor may write, or add and
    // remove devices itself, so no iterator is kept across a deletion.
    for (;;) {
        const auto entry =
            std::find_if(state.devices.begin(), state.devices.end(),
                         [](const AbstractLoggingDevice* device) { return device != nullptr; });
        if (entry == state.devices.end()) {
            return;
        }
        _Unregister(*entry);
        state.dispatch.Remove(entry);
    }
}

AbstractLoggingDevice* LoggingManager::QueryDevice(const std::string& name) const {
    if (detail::gThreadSafe) {
        return detail::gConcurrentManager->QueryDevice(name);
    }
    if (sManagerHasEnded) {
        return nullptr;
    }
    const auto found = FindByName(mState->devices, name);
    return found != mState->devices.end() ? *found : nullptr;
}

void LoggingManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo) {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->PushFunction(fileName, funcName, lineNo);
        return;
    }
    if (mState->isDisabled) {
        return;
    }
    mState->callStack.Push(fileName, funcName, lineNo);
}

void LoggingManager::PopFunction() {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->PopFunction();
        return;
    }
    if (mState->isDisabled) {
        return;
    }
    mState->callStack.Pop();
}

void LoggingManager::WriteMessage(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  const std::string& message) {
    WriteMessage(std::string_view(fileName), std::string_view(funcName), lineNo, level,
                 std::string_view(message));
}

void LoggingManager::WriteMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                                  std::uint32_t level, const char* message) {
    WriteMessage(detail::ViewOf(fileName), detail::ViewOf(funcName), lineNo, level,
                 detail::ViewOf(message));
}

void LoggingManager::WriteMessage(std::string_view fileName, std::string_view funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  std::string_view message) {
    // Also false while logging is off: nothing is stamped for a level that
    // no device would take.
    if (!detail::IsAccepted(level)) {
        return;
    }
    // Reached only by a direct call: the free functions go to the
    // thread-safe manager themselves.
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->WriteMessage(fileName, funcName, lineNo, level, message);
        return;
    }
    detail::WriteAcceptedMessage(*this, fileName, funcName, lineNo, level, message, 0);
}

// The free functions have checked the level already; checking it again
// measured 15 instructions a message. The write changes the manager's state,
// which it reaches through a pointer.
// cppcheck-suppress constParameter
void detail::WriteAcceptedMessage(LoggingManager& manager, std::string_view fileName,
                                  std::string_view funcName, std::uint32_t lineNo,
                                  std::uint32_t level, std::string_view message,
                                  std::uint64_t siteID) {
    using State = LoggingManager::State;
    State& state = *manager.mState;
    state.callStack.Push(fileName, funcName, lineNo, siteID);
    WriteScope<State> write(state);

    Message& record = write.Record();
    // Sized, then copied: a text as long as the last one costs one copy and no
    // call into the string's general assignment. memmove, because nothing
    // stops a caller from passing the record's own text; an empty view may
    // have no data at all.
    record.mMessage.resize(message.size());
    if (!message.empty()) {
        std::memmove(&record.mMessage[0], message.data(), message.size());
    }
    record.mLevel = level;
    record.mCallStack = &state.callStack.Entries();
    detail::StampMessage(record);

    if (state.devices.empty()) {
        return;
    }
    // Devices registered during this walk wait for the next message; this
    // also keeps a device that registers another on every write from looping.
    const auto last = std::prev(state.devices.end());
    for (auto entry = state.devices.begin();; ++entry) {
        // A disabled device returns at once, so its switch is not read here too.
        if (AbstractLoggingDevice* device = *entry) {
            device->WriteMessage(record);
        }
        if (entry == last) {
            break;
        }
    }
}

bool LoggingManager::IsLevelEnabled(std::uint32_t level) const {
    if (detail::gThreadSafe) {
        return detail::gConcurrentManager->IsLevelEnabled(level);
    }
    return detail::IsAccepted(level);
}

void LoggingManager::_UpdateAcceptedLevels() noexcept {
    // Nothing is published in thread-safe mode (see EnableThreadSafeLogging).
    if (detail::gThreadSafe) {
        return;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges = mState->acceptedLevels;
    ranges.clear();
    for (const AbstractLoggingDevice* device : mState->devices) {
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
    detail::gAcceptedLevels = mState->isDisabled
                                  ? detail::AcceptedLevels()
                                  : detail::AcceptedLevels::Of(ranges.data(), ranges.size());
}

void LoggingManager::_Unregister(AbstractLoggingDevice* device) noexcept {
    device->mIsRegistered = false;
    _UpdateAcceptedLevels();
}

void LoggingManager::EnableLogging() { setIsDisabled(false); }

void LoggingManager::DisableLogging() { setIsDisabled(true); }

bool LoggingManager::isDisabled() const {
    if (detail::gThreadSafe) {
        return detail::gConcurrentManager->IsDisabled();
    }
    return mState->isDisabled;
}

void LoggingManager::setIsDisabled(bool isDisabled) {
    if (detail::gThreadSafe) {
        detail::gConcurrentManager->SetIsDisabled(isDisabled);
        return;
    }
    // An ending manager stays switched off.
    mState->isDisabled = isDisabled || sManagerHasEnded;
    _UpdateAcceptedLevels();
}

// ---- Internal hook for flushAllDevices (src/RegisteredDevices.h) ----
// A copy, in registration order, without the entries removed during a
// dispatch still in progress.
std::vector<AbstractLoggingDevice*> detail::RegisteredDevices(const LoggingManager& manager) {
    std::vector<AbstractLoggingDevice*> devices;
    std::copy_if(manager.mState->devices.begin(), manager.mState->devices.end(),
                 std::back_inserter(devices),
                 [](const AbstractLoggingDevice* device) { return device != nullptr; });
    return devices;
}

void LoggingManager::EnableThreadSafeLogging() {
    State& state = *mState;
    // Not from inside an output: the single-thread bookkeeping is in use then.
    if (detail::gThreadSafe || sManagerHasEnded || state.writeDepth > 0) {
        return;
    }
    for (AbstractLoggingDevice* device : state.devices) {
        // Their changes of range or switch have no summary to update any more.
        device->mIsRegistered = false;
    }
    detail::gConcurrentManager =
        new detail::ConcurrentManager(state.devices, state.callStack, state.isDisabled);
    state.isDisabled = true;
    // Published for good as "every level": no summary of the devices'
    // ranges is kept in this mode (each device tests its own, without its
    // lock), and the free functions then reach the thread-safe manager on
    // the path a manager that has ended takes, which costs the single-thread
    // path nothing.
    static const std::pair<std::uint32_t, std::uint32_t> kEveryLevel{0, UINT32_MAX};
    detail::gAcceptedLevels = detail::AcceptedLevels::Of(&kEveryLevel, 1);
    // Devices no longer go through the single-thread dispatch, nor the free
    // functions through this object.
    detail::gLiveDispatch = nullptr;
    sManagerHasEnded = true;
    detail::gThreadSafe = true;
}

bool LoggingManager::IsThreadSafeLoggingEnabled() { return detail::gThreadSafe; }

}  // namespace Quillet

#include <Quillet/LoggingManager.h>

#include "CallStack.h"
#include "Dispatch.h"
#include "LiveManager.h"
#include "MessageStamp.h"

#include <Quillet/Message.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

namespace Quillet {

namespace {

// Constant-initialised, so it can be read at any time, before the manager
// exists and after it has gone.
bool sManagerHasEnded = false;
// The live manager's dispatch; null before the manager exists and once it ends.
detail::Dispatch* sDispatch = nullptr;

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

LoggingManager& LoggingManager::Instance() {
    static LoggingManager _singleton;
    return _singleton;
}

detail::Dispatch* detail::LiveDispatch() { return sDispatch; }

LoggingManager::LoggingManager() : mState(new State) { sDispatch = &mState->dispatch; }

LoggingManager::~LoggingManager() {
    // From here on every call does nothing and lookups find nothing, also
    // those that the devices' destructors make below.
    sManagerHasEnded = true;
    sDispatch = nullptr;
    mState->isDisabled = true;
    // Registration order; each device is unlinked before it is deleted.
    detail::DeviceList& devices = mState->devices;
    while (!devices.empty()) {
        AbstractLoggingDevice* device = devices.front();
        devices.pop_front();
        delete device;
    }
}

void LoggingManager::AddDevice(AbstractLoggingDevice* device) {
    State& state = *mState;
    if (state.isDisabled || device == nullptr || state.dispatch.IsPendingDeletion(device) ||
        std::find(state.devices.begin(), state.devices.end(), device) != state.devices.end()) {
        return;
    }
    state.devices.push_back(device);
}

void LoggingManager::RemoveDevice(const std::string& name) {
    State& state = *mState;
    if (state.isDisabled) {
        return;
    }
    const auto entry = FindByName(state.devices, name);
    if (entry != state.devices.end()) {
        state.dispatch.Remove(entry);
    }
}

void LoggingManager::RemoveDevice(AbstractLoggingDevice* device) {
    State& state = *mState;
    if (state.isDisabled || device == nullptr) {
        return;
    }
    const auto entry = std::find(state.devices.begin(), state.devices.end(), device);
    if (entry != state.devices.end()) {
        state.dispatch.Remove(entry);
    }
}

void LoggingManager::RemoveAllDevices() {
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
        state.dispatch.Remove(entry);
    }
}

AbstractLoggingDevice* LoggingManager::QueryDevice(const std::string& name) const {
    if (sManagerHasEnded) {
        return nullptr;
    }
    const auto found = FindByName(mState->devices, name);
    return found != mState->devices.end() ? *found : nullptr;
}

void LoggingManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo) {
    if (mState->isDisabled) {
        return;
    }
    mState->callStack.Push(fileName, funcName, lineNo);
}

void LoggingManager::PopFunction() {
    if (mState->isDisabled) {
        return;
    }
    mState->callStack.Pop();
}

void LoggingManager::WriteMessage(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  const std::string& message) {
    State& state = *mState;
    if (state.isDisabled) {
        return;
    }
    state.callStack.Push(fileName, funcName, lineNo);
    WriteScope<State> write(state);

    Message& record = write.Record();
    record.mMessage.assign(message);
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
        AbstractLoggingDevice* device = *entry;
        if (device != nullptr && device->IsEnabled()) {
            device->WriteMessage(record);
        }
        if (entry == last) {
            break;
        }
    }
}

void LoggingManager::EnableLogging() { setIsDisabled(false); }

void LoggingManager::DisableLogging() { setIsDisabled(true); }

bool LoggingManager::isDisabled() const { return mState->isDisabled; }

void LoggingManager::setIsDisabled(bool isDisabled) {
    // An ending manager stays switched off.
    mState->isDisabled = isDisabled || sManagerHasEnded;
}

}  // namespace Quillet

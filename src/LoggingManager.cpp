#include <Quillet/LoggingManager.h>

#include "LiveManager.h"
#include "MessageStamp.h"

#include <Quillet/Message.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace Quillet {

namespace {

// Constant-initialised, so it can be read at any time, before the manager
// exists and after it has gone.
bool sManagerHasEnded = false;

// The first registered device of that exact name; entries removed during a
// dispatch (null until it ends) never match.
template <typename Devices>
auto FindByName(Devices& devices, const std::string& name) {
    return std::find_if(devices.begin(), devices.end(), [&name](const AbstractLoggingDevice* device) {
        return device != nullptr && device->Name() == name;
    });
}

}  // namespace

LoggingManager* detail::LiveManager() {
    return sManagerHasEnded ? nullptr : &LoggingManager::Instance();
}

// Lives for one dispatch. Restores the call stack even when a device throws,
// so that a failed write leaves no stale frame behind, and deletes the devices
// removed during the outermost dispatch once no walk can reach them any more.
struct LoggingManager::DispatchScope {
    // The outermost dispatch reuses the manager's record, and so the storage
    // of the last text; a write from inside a device gets its own.
    explicit DispatchScope(LoggingManager& manager)
        : mManager(manager),
          mRecord(++manager.mDispatchDepth == 1 ? manager.mRecord : mNestedRecord.emplace()) {}
    ~DispatchScope() {
        if (--mManager.mDispatchDepth == 0) {
            mManager._RetireTopEntry();
            mManager._DeleteRemovedDevices();
        } else {
            mManager._PopEntry();
        }
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

    LoggingManager& mManager;
    std::optional<Message> mNestedRecord;
    Message& mRecord;
};

LoggingManager& LoggingManager::Instance() {
    static LoggingManager _singleton;
    return _singleton;
}

LoggingManager::LoggingManager() = default;

LoggingManager::~LoggingManager() {
    // From here on every call does nothing and lookups find nothing, also
    // those that the devices' destructors make below.
    sManagerHasEnded = true;
    mIsDisabled = true;
    // Registration order; each device is unlinked before it is deleted.
    while (!mDevices.empty()) {
        AbstractLoggingDevice* device = mDevices.front();
        mDevices.pop_front();
        delete device;
    }
}

void LoggingManager::AddDevice(AbstractLoggingDevice* device) {
    if (mIsDisabled || device == nullptr) {
        return;
    }
    const bool pendingDeletion =
        std::find(mRemovedDuringDispatch.begin(), mRemovedDuringDispatch.end(), device) !=
        mRemovedDuringDispatch.end();
    if (pendingDeletion || std::find(mDevices.begin(), mDevices.end(), device) != mDevices.end()) {
        return;
    }
    mDevices.push_back(device);
}

void LoggingManager::RemoveDevice(const std::string& name) {
    if (mIsDisabled) {
        return;
    }
    _Remove(FindByName(mDevices, name));
}

void LoggingManager::RemoveDevice(AbstractLoggingDevice* device) {
    if (mIsDisabled || device == nullptr) {
        return;
    }
    _Remove(std::find(mDevices.begin(), mDevices.end(), device));
}

void LoggingManager::RemoveAllDevices() {
    if (mIsDisabled) {
        return;
    }
    // One at a time from the front: a destructor may write, or add and
    // remove devices itself, so no iterator is kept across a deletion.
    for (;;) {
        const auto entry = std::find_if(mDevices.begin(), mDevices.end(),
                                        [](const AbstractLoggingDevice* device) { return device != nullptr; });
        if (entry == mDevices.end()) {
            return;
        }
        _Remove(entry);
    }
}

AbstractLoggingDevice* LoggingManager::QueryDevice(const std::string& name) const {
    if (sManagerHasEnded) {
        return nullptr;
    }
    const auto found = FindByName(mDevices, name);
    return found != mDevices.end() ? *found : nullptr;
}

void LoggingManager::PushFunction(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo) {
    if (mIsDisabled) {
        return;
    }
    _PushEntry(fileName, funcName, lineNo);
}

void LoggingManager::PopFunction() {
    if (mIsDisabled) {
        return;
    }
    _PopEntry();
}

void LoggingManager::WriteMessage(const std::string& fileName, const std::string& funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  const std::string& message) {
    if (mIsDisabled) {
        return;
    }
    _PushEntry(fileName, funcName, lineNo);
    DispatchScope scope(*this);

    Message& record = scope.mRecord;
    record.mMessage.assign(message);
    record.mLevel = level;
    record.mCallStack = &mCallStack;
    detail::StampMessage(record);

    if (mDevices.empty()) {
        return;
    }
    // Devices registered during this walk wait for the next message; this
    // also keeps a device that registers another on every write from looping.
    const auto last = std::prev(mDevices.end());
    for (auto entry = mDevices.begin();; ++entry) {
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

bool LoggingManager::isDisabled() const { return mIsDisabled; }

void LoggingManager::setIsDisabled(bool isDisabled) {
    // An ending manager stays switched off.
    mIsDisabled = isDisabled || sManagerHasEnded;
}

void LoggingManager::_Remove(std::list<AbstractLoggingDevice*>::iterator entry) {
    if (entry == mDevices.end()) {
        return;
    }
    AbstractLoggingDevice* device = *entry;
    if (mDispatchDepth > 0) {
        // A walk may be standing on this entry, or the device may be running
        // its own output right now: unlink and delete once the walk is over.
        *entry = nullptr;
        mRemovedDuringDispatch.push_back(device);
        return;
    }
    mDevices.erase(entry);
    delete device;
}

// Entries live either on the call stack or among the spares, and the spares'
// storage always has room for all of them, so that popping (also from the
// dispatch's clean-up, which must not throw) never allocates.
//
// Outside a dispatch the top entry may be retired rather than removed: it no
// longer counts, but its storage waits on the stack for the next push, which
// is most often the next write's own entry. Nothing reads the call stack
// outside a dispatch, and every dispatch starts with a push.
void LoggingManager::_PushEntry(const std::string& fileName, const std::string& funcName,
                                std::uint32_t lineNo) {
    if (mTopIsRetired) {
        // Filled before it counts again, so that a failure leaves it retired.
        // Writes from one call site in a row find their names already there.
        CallInfo& top = mCallStack.back();
        if (top.mFileName != fileName) {
            top.mFileName.assign(fileName);
        }
        if (top.mFuncName != funcName) {
            top.mFuncName.assign(funcName);
        }
        top.mLineNo = lineNo;
        mTopIsRetired = false;
        return;
    }
    if (mSpareEntries.empty()) {
        mSpareEntries.reserve(mCallStack.size() + 1);
        mCallStack.emplace_back(fileName, funcName, lineNo);
        return;
    }
    // Filled before it moves, so that a failure leaves the call stack as it was.
    CallInfo& spare = mSpareEntries.back();
    spare.mFileName.assign(fileName);
    spare.mFuncName.assign(funcName);
    spare.mLineNo = lineNo;
    mCallStack.push_back(std::move(spare));
    mSpareEntries.pop_back();
}

void LoggingManager::_DropTopEntry() {
    mSpareEntries.push_back(std::move(mCallStack.back()));
    mCallStack.pop_back();
}

void LoggingManager::_DropRetiredEntry() {
    if (mTopIsRetired) {
        _DropTopEntry();
        mTopIsRetired = false;
    }
}

void LoggingManager::_PopEntry() {
    _DropRetiredEntry();
    if (!mCallStack.empty()) {
        _DropTopEntry();
    }
}

void LoggingManager::_RetireTopEntry() {
    _DropRetiredEntry();
    mTopIsRetired = !mCallStack.empty();
}

void LoggingManager::_DeleteRemovedDevices() {
    if (mRemovedDuringDispatch.empty()) {
        return;
    }
    mDevices.remove(nullptr);
    // Taken out first: a destructor may itself write, and so start and end a
    // dispatch of its own.
    std::vector<AbstractLoggingDevice*> removed;
    removed.swap(mRemovedDuringDispatch);
    for (AbstractLoggingDevice* device : removed) {
        delete device;
    }
}

}  // namespace Quillet

#include <Quillet/AbstractLoggingDevice.h>

#include "DeviceSync.h"
#include "DeferredDeletion.h"
#include "FlightRecorder.h"
#include "LiveManager.h"
#include "ThreadMode.h"
#include "ThreadState.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Quillet {

namespace {

// Numbers the automatically named devices of the process, also when they are
// constructed by several threads at once. Unsigned, so it wraps instead of
// overflowing; the name shows it as the signed number it always was.
std::atomic<std::uint32_t> sDeviceCounter{1};

std::string NextAutomaticName() {
    const auto number =
        static_cast<std::int32_t>(sDeviceCounter.fetch_add(1, std::memory_order_relaxed));
    return "LoggingDevice" + std::to_string(number);
}

constexpr auto kRelaxed = std::memory_order_relaxed;

// The buffer reserves room for a full batch up front, so collecting one does
// not reallocate. A huge threshold (say, "hold everything until I say so")
// must not make construction allocate gigabytes, so the reservation is capped;
// past it the buffer simply grows.
constexpr std::uint32_t kMaxReservedTexts = 1U << 16;

void Reserve(std::vector<std::string>& buffer, std::uint32_t numTexts) {
    buffer.reserve(std::min(numTexts, kMaxReservedTexts));
}

// Kept storage stays bounded: a string grown past this is released once its
// text is written, so one huge message does not pin its size for good.
constexpr std::size_t kMaxKeptCapacity = std::size_t{64} * 1024;

// Ends one write's use of the device's kept text, which the caller has
// marked as in use: clears the mark and releases the storage if one large
// text made it grow past the bound.
class KeptTextUse {
public:
    KeptTextUse(std::string& text, bool& inUse) : mText(text), mInUse(inUse) {}
    ~KeptTextUse() {
        mInUse = false;
        if (mText.capacity() > kMaxKeptCapacity) {
            std::string().swap(mText);
        }
    }
    KeptTextUse(const KeptTextUse&) = delete;
    KeptTextUse& operator=(const KeptTextUse&) = delete;

private:
    std::string& mText;
    bool& mInUse;
};

}  // namespace

AbstractLoggingDevice::AbstractLoggingDevice(AbstractFormatter* formatter)
    : AbstractLoggingDevice(formatter, std::string(), true, false, 1000) {
    mName = NextAutomaticName();
}

AbstractLoggingDevice::AbstractLoggingDevice(AbstractFormatter* formatter, const std::string& name)
    : AbstractLoggingDevice(formatter, name, true, false, 1000) {}

AbstractLoggingDevice::AbstractLoggingDevice(AbstractFormatter* formatter, const std::string& name,
                                             bool isEnabled, bool isBuffered,
                                             std::uint32_t numBufferedMessages) try
    : mFormatter(formatter),
      mName(name),
      mSwitches(isEnabled ? kEnabled : 0),
      mIsBuffered(isBuffered),
      mNumBufferedMessages(numBufferedMessages) {
    Reserve(mBufferedMessages, mNumBufferedMessages);
    if (detail::gThreadSafe) {
        detail::DeviceSyncAccess::Ensure(*this);
    }
} catch (...) {
    // The device owns the formatter from the start; when construction fails
    // no destructor runs, so it is deleted here (and the exception goes on).
    delete formatter;
}

// The constructors above own the formatter from their first statement, and
// delete it if they fail.
AbstractLoggingDevice::AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter)
    : AbstractLoggingDevice(formatter.release()) {}

AbstractLoggingDevice::AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter,
                                             const std::string& name)
    : AbstractLoggingDevice(formatter.release(), name) {}

AbstractLoggingDevice::AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter,
                                             const std::string& name, bool isEnabled,
                                             bool isBuffered, std::uint32_t numBufferedMessages)
    : AbstractLoggingDevice(formatter.release(), name, isEnabled, isBuffered, numBufferedMessages) {
}

AbstractLoggingDevice::~AbstractLoggingDevice() {
    delete mRecorder.load(kRelaxed);
    delete mFormatter;
    delete mSync;
}

AbstractLoggingDevice::Lock::Lock(const AbstractLoggingDevice& device) : mSync(device.mSync) {
    if (mSync == nullptr) {
        return;
    }
    // In a section first: if the device is removed while its lock is held,
    // it is deleted only after the lock has been released.
    mThread = detail::CurrentThread();
    if (mThread != nullptr) {
        detail::epoch::Enter(mThread->reader);
    }
    try {
        mSync->mutex.Lock(detail::ThreadIdentity(mThread));
    } catch (...) {
        if (mThread != nullptr) {
            detail::epoch::Leave(mThread->reader);
        }
        throw;
    }
    mUncaughtExceptions = std::uncaught_exceptions();
    if (mThread != nullptr) {
        ++mThread->heldDeviceLocks;
    }
}

AbstractLoggingDevice::Lock::~Lock() noexcept(false) {
    if (mSync == nullptr) {
        return;
    }
    mSync->mutex.Unlock();
    if (mThread == nullptr) {
        return;
    }
    // Leaves the section last, even when a deferred message throws; the
    // device may be gone after it.
    class Leave {
    public:
        explicit Leave(detail::ThreadState& thread) : mThread(thread) {}
        ~Leave() { detail::epoch::Leave(mThread.reader); }
        Leave(const Leave&) = delete;
        Leave& operator=(const Leave&) = delete;

    private:
        detail::ThreadState& mThread;
    } leave(*mThread);
    // Outside a write (a switch whose flush wrote messages): the last lock
    // released delivers what was deferred, unless an exception is under way.
    if (--mThread->heldDeviceLocks == 0 && mThread->writeDepth == 0 &&
        mThread->isPinnedForDeferred && std::uncaught_exceptions() == mUncaughtExceptions) {
        detail::DeliverDeferred(*mThread);
    }
}

// The two paths below share their body as a macro-free copy: a shared helper
// costs the single-thread path a call per message.
void AbstractLoggingDevice::WriteMessage(const Message& message) {
    const std::uint8_t switches = mSwitches.load(kRelaxed);
    if (switches != kEnabled) {
        if (switches == (kEnabled | kRecording) && !AcceptsLevel(message.mLevel) &&
            mFormatter != nullptr) {
            // Recording, in the single-thread mode, a message below the
            // range: straight into the ring, as _WriteHeld would.
            _AssertHeld();
            _Record(message);
            return;
        }
        if ((switches & kEnabled) == 0) {
            return;
        }
        if ((switches & kSynchronised) != 0) {
            if (_TakesLevel(message.mLevel)) {
                _WriteMessageLocked(message);
            }
            return;
        }
        // Recording, in the single-thread mode: the same as under the lock.
        _WriteHeld(message);
        return;
    }
    if (mFormatter == nullptr || !AcceptsLevel(message.mLevel)) {
        return;
    }
    _AssertHeld();
    if (!mIsBuffered) {
        _WriteUnbuffered(message);
        return;
    }
    // A held text needs storage of its own: the returned string is it.
    mBufferedMessages.push_back(mFormatter->FormatMessage(message));
    // ">=" rather than "==": a threshold lowered below what is already held
    // (or 0) writes everything with the next message instead of never again.
    if (mBufferedMessages.size() >= mNumBufferedMessages) {
        _FlushBufferedMessages();
    }
}

void AbstractLoggingDevice::_WriteMessageLocked(const Message& message) {
    const Lock lock(*this);
    _WriteHeld(message);
}

// The same as the single-thread path, under the lock; switched off by
// another thread meanwhile, it writes nothing.
void AbstractLoggingDevice::_WriteHeld(const Message& message) {
    _AssertHeld();
    const std::uint8_t switches = mSwitches.load(kRelaxed);
    if ((switches & kEnabled) == 0 || mFormatter == nullptr) {
        return;
    }
    if (!AcceptsLevel(message.mLevel)) {
        if ((switches & kRecording) != 0) {
            _Record(message);
        }
        return;
    }
    if ((switches & kRecording) != 0) {
        _TriggerRecorded(message);
        return;
    }
    if (!mIsBuffered) {
        _WriteUnbuffered(message);
        return;
    }
    mBufferedMessages.push_back(mFormatter->FormatMessage(message));
    if (mBufferedMessages.size() >= mNumBufferedMessages) {
        _FlushBufferedMessages();
    }
}

void AbstractLoggingDevice::_WriteTaken(const Message& message) {
    if (!mIsBuffered) {
        _WriteUnbuffered(message);
        return;
    }
    mBufferedMessages.push_back(mFormatter->FormatMessage(message));
    if (mBufferedMessages.size() >= mNumBufferedMessages) {
        _FlushBufferedMessages();
    }
}

void AbstractLoggingDevice::_Record(const Message& message) {
    if (detail::FlightRecorder* recorder = mRecorder.load(kRelaxed)) {
        recorder->Record(message);
    }
}

namespace {

// Drains the ring into write. A ring that EnableBacktrace or DisableBacktrace
// replaced meanwhile (from inside the device's own output) is no longer the
// device's, and is deleted here once the drain is over.
template <typename Write>
void DrainRecorder(const std::atomic<detail::FlightRecorder*>& slot,
                   detail::FlightRecorder& recorder, Write&& write) {
    class DeleteIfReplaced {
    public:
        DeleteIfReplaced(const std::atomic<detail::FlightRecorder*>& slot,
                         detail::FlightRecorder& recorder)
            : mSlot(slot), mRecorder(recorder) {}
        ~DeleteIfReplaced() {
            if (mSlot.load(kRelaxed) != &mRecorder) {
                delete &mRecorder;
            }
        }
        DeleteIfReplaced(const DeleteIfReplaced&) = delete;
        DeleteIfReplaced& operator=(const DeleteIfReplaced&) = delete;

    private:
        const std::atomic<detail::FlightRecorder*>& mSlot;
        detail::FlightRecorder& mRecorder;
    };
    if (recorder.IsDraining()) {
        return;
    }
    const DeleteIfReplaced cleanup(slot, recorder);
    recorder.Drain(write);
}

}  // namespace

void AbstractLoggingDevice::_TriggerRecorded(const Message& message) {
    detail::FlightRecorder* recorder = mRecorder.load(kRelaxed);
    if (recorder != nullptr && message.mLevel >= recorder->TriggerLevel() && !recorder->IsEmpty()) {
        DrainRecorder(mRecorder, *recorder, [this](const Message& held) {
            _AssertHeld();
            _WriteTaken(held);
        });
    }
    _WriteTaken(message);
}

void AbstractLoggingDevice::EnableBacktrace(std::size_t messages, std::uint32_t triggerLevel) {
    if (messages == 0) {
        DisableBacktrace();
        return;
    }
    const Lock lock(*this);
    detail::FlightRecorder* recorder = mRecorder.load(kRelaxed);
    if (recorder != nullptr && !recorder->IsDraining()) {
        recorder->Reconfigure(messages, triggerLevel);
        return;
    }
    // A ring being drained is replaced; the drain deletes it.
    auto fresh = std::make_unique<detail::FlightRecorder>(messages, triggerLevel);
    if (recorder != nullptr) {
        mRecorder.store(fresh.release(), kRelaxed);
        return;
    }
    mRecorder.store(fresh.release(), kRelaxed);
    mSwitches.store(static_cast<std::uint8_t>(mSwitches.load(kRelaxed) | kRecording), kRelaxed);
    _ReportLevelsChanged();
}

void AbstractLoggingDevice::DisableBacktrace() {
    const Lock lock(*this);
    detail::FlightRecorder* recorder = mRecorder.load(kRelaxed);
    if (recorder == nullptr) {
        return;
    }
    mSwitches.store(static_cast<std::uint8_t>(mSwitches.load(kRelaxed) & ~kRecording), kRelaxed);
    mRecorder.store(nullptr, kRelaxed);
    if (!recorder->IsDraining()) {
        delete recorder;
    }
    _ReportLevelsChanged();
}

std::size_t AbstractLoggingDevice::BacktraceCapacity() const {
    const Lock lock(*this);
    const detail::FlightRecorder* recorder = mRecorder.load(kRelaxed);
    return recorder != nullptr ? recorder->Capacity() : 0;
}

void AbstractLoggingDevice::DumpBacktrace() {
    const Lock lock(*this);
    detail::FlightRecorder* recorder = mRecorder.load(kRelaxed);
    if (recorder == nullptr || recorder->IsEmpty() || !IsEnabled() || mFormatter == nullptr) {
        return;
    }
    DrainRecorder(mRecorder, *recorder, [this](const Message& held) {
        _AssertHeld();
        _WriteTaken(held);
    });
}

std::uint32_t AbstractLoggingDevice::_HighestTakenLevel() const {
    const std::uint32_t lowest = LowestLevel();
    const std::uint32_t highest = HighestLevel();
    if ((mSwitches.load(kRelaxed) & kRecording) == 0 || lowest == 0) {
        return highest;
    }
    return std::max(highest, lowest - 1);
}

// The kept text serves one write at a time. A write nested inside this one
// (the device's own output, or its formatter, writing a message) must not
// overwrite the text that the outer write is still rendering or writing, so
// it renders into a string of its own. The kept text is let go of inside an
// output scope of its own: a device that removes itself while it writes is
// deleted only once that scope has ended, after the last touch of it here.
void AbstractLoggingDevice::_WriteUnbuffered(const Message& message) {
    if (mTextInUse) {
        std::string text;
        _WriteMessage(mFormatter->FormatMessageInto(message, text));
        return;
    }
    const detail::OutputScope output(detail::LiveDeletion());
    mTextInUse = true;
    const KeptTextUse use(mText, mTextInUse);
    _WriteMessage(mFormatter->FormatMessageInto(message, mText));
}

void AbstractLoggingDevice::Enable() { SetIsEnabled(true); }

void AbstractLoggingDevice::Disable() { SetIsEnabled(false); }

void AbstractLoggingDevice::SetIsEnabled(bool isEnabled) {
    const Lock lock(*this);
    const auto others = static_cast<std::uint8_t>(mSwitches.load(kRelaxed) & ~kEnabled);
    mSwitches.store(static_cast<std::uint8_t>(others | (isEnabled ? kEnabled : 0)), kRelaxed);
    // Before the flush, which may throw.
    _ReportLevelsChanged();
    if (!isEnabled && mIsBuffered) {
        _FlushBufferedMessages();
    }
}

bool AbstractLoggingDevice::IsEnabled() const { return (mSwitches.load(kRelaxed) & kEnabled) != 0; }

void AbstractLoggingDevice::EnableBuffering() { SetIsBuffered(true); }

void AbstractLoggingDevice::DisableBuffering() { SetIsBuffered(false); }

void AbstractLoggingDevice::SetIsBuffered(bool isBuffered) {
    const Lock lock(*this);
    mIsBuffered = isBuffered;
    if (!mIsBuffered) {
        _FlushBufferedMessages();
    }
}

bool AbstractLoggingDevice::IsBuffered() const {
    const Lock lock(*this);
    return mIsBuffered;
}

void AbstractLoggingDevice::SetNumBufferedMessages(std::uint32_t numBufferedMessages) {
    const Lock lock(*this);
    if (numBufferedMessages > mNumBufferedMessages) {
        Reserve(mBufferedMessages, numBufferedMessages);
    }
    mNumBufferedMessages = numBufferedMessages;
}

std::uint32_t AbstractLoggingDevice::numBufferedMessages() const {
    const Lock lock(*this);
    return mNumBufferedMessages;
}

// The name never changes, so it needs no lock.
std::string AbstractLoggingDevice::Name() const { return mName; }

void AbstractLoggingDevice::SetLevelRange(std::uint32_t lowest, std::uint32_t highest) {
    const Lock lock(*this);
    mLowestLevel.store(lowest, kRelaxed);
    mHighestLevel.store(highest, kRelaxed);
    _ReportLevelsChanged();
}

std::uint32_t AbstractLoggingDevice::LowestLevel() const { return mLowestLevel.load(kRelaxed); }

std::uint32_t AbstractLoggingDevice::HighestLevel() const { return mHighestLevel.load(kRelaxed); }

void AbstractLoggingDevice::_ReportLevelsChanged() const {
    if (!mIsRegistered) {
        return;
    }
    if (detail::SingleThreadManager* manager = detail::LiveSingleThreadManager()) {
        manager->UpdateAcceptedLevels();
    }
}

void AbstractLoggingDevice::_WriteMessages(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        _WriteMessage(text);
    }
}

void AbstractLoggingDevice::_FlushBufferedMessages() {
    const Lock lock(*this);
    const detail::OutputScope output(detail::LiveDeletion());
    _WriteMessages(mBufferedMessages);
    mBufferedMessages.clear();
}  // The output ends here; if the device was removed meanwhile, it is gone now.

}  // namespace Quillet

namespace Quillet {

// The selection is the manager's state more than the device's: it is kept
// under the device table's mutex, not the device's lock, so that a device
// being registered (its kept levels applied under that mutex) and its
// selection changed at once cannot wait on each other. The routes are
// rebuilt before the call returns.
void AbstractLoggingDevice::SetChannels(std::vector<std::string> prefixes) {
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    const bool routed = detail::WithManager([&](auto& manager) {
        manager.SelectChannels(*this, std::move(prefixes));
        return true;
    });
    if (!routed) {
        mChannelPrefixes = std::move(prefixes);  // no manager serves any more
    }
}

void AbstractLoggingDevice::ClearChannels() { SetChannels({}); }

std::vector<std::string> AbstractLoggingDevice::Channels() const {
    std::vector<std::string> prefixes;
    const bool routed = detail::WithManager([&](auto& manager) {
        prefixes = manager.ChannelsOf(*this);
        return true;
    });
    return routed ? prefixes : mChannelPrefixes;
}

}  // namespace Quillet

/// \file
/// AbstractLoggingDevice.h: the base of every output device.
///
/// The base owns the whole policy: the name the manager finds a device by, the
/// on/off switch, formatting, and the optional buffer that collects formatted
/// texts and writes them as one batch. A derived device supplies one hook,
/// _WriteMessage (one text), and may replace _WriteMessages (a batch).
///
/// Ownership: the device owns the formatter given to its constructor, as a raw
/// pointer or a std::unique_ptr (null is allowed: such a device ignores every
/// message) and deletes it when destroyed, or when its constructor throws.
/// Devices are created with new or std::make_unique; once registered, the
/// manager owns them.
///
/// Levels: a device accepts the messages whose level lies in
/// [LowestLevel(), HighestLevel()], every level by default; what the numbers
/// mean is the client's choice, the device only compares. A message outside
/// the range is not formatted, buffered or written by this device. While a
/// device is registered, a change of its range or switch reaches the
/// manager's isLevelEnabled at once.
///
/// Formatting: each message is rendered with the formatter's
/// FormatMessageInto. An unbuffered write renders into one string the device
/// keeps and reuses (a write nested inside the device's own output gets a
/// string of its own); the kept string is released once a text has made it
/// grow past 64 KiB. A buffered text is the string FormatMessage returns.
///
/// Buffering: while enabled and buffered, texts are held until their number
/// reaches the threshold, then written as one batch. Turning buffering off or
/// disabling the device writes out what is held. Destroying the base does not
/// write the buffer: a derived device that wants it written flushes in its own
/// destructor, as FileLogger and ConsoleLogger do.
///
/// Flight recorder: after EnableBacktrace(n, trigger) the device keeps, in a
/// ring of n entries, copies of the latest messages it does not take because
/// their level lies below LowestLevel() (a text over 64 KiB held cut, with a
/// mark); isLevelEnabled is true for those levels meanwhile. When a message
/// the device takes has a level of at least `trigger`, the held messages are
/// written first, oldest first, formatted as any other, then the message
/// itself, and the ring is empty again. dumpBacktraces() (Logging.h) writes
/// every registered device's ring at once; the crash handler appends what
/// the rings of file devices hold (CrashHandler.h). Disabled, the ring costs
/// one pointer and a test on the path of a message the device rejects.
///
/// Threads: in the single-thread mode a device is used from one thread at a
/// time. Once Quillet::enableThreadSafeLogging() is on, every public member may
/// be called from any thread: a per-device lock, recursive for the same thread,
/// is held around formatting and output and around every switch, so the
/// formatter and the hooks see one call at a time and need no lock of their
/// own. A derived device that adds public members of its own takes the same
/// lock through _Locked, and marks the state it guards QUILLET_GUARDED_BY(this)
/// (detail/ThreadAnnotations.h), so that clang's -Wthread-safety finds a member
/// that forgot it. Automatic names are unique in both modes.
#ifndef QUILLET_ABSTRACTLOGGINGDEVICE_H
#define QUILLET_ABSTRACTLOGGINGDEVICE_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Export.h>
#include <Quillet/Message.h>
#include <Quillet/detail/ThreadAnnotations.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Quillet {

namespace detail {
struct DeviceSync;
struct DeviceSyncAccess;
class FlightRecorder;
struct ThreadState;
class SingleThreadManager;
struct ChannelSelectionAccess;
}  // namespace detail

class QUILLET_API QUILLET_CAPABILITY("device") AbstractLoggingDevice {
public:
    /// Named "LoggingDevice" followed by the next number of a process-wide
    /// counter that starts at 1; enabled, unbuffered, threshold 1000.
    explicit AbstractLoggingDevice(AbstractFormatter* formatter);
    /// The name is used as given (it may be empty or shared by another device).
    AbstractLoggingDevice(AbstractFormatter* formatter, const std::string& name);
    AbstractLoggingDevice(AbstractFormatter* formatter, const std::string& name, bool isEnabled,
                          bool isBuffered, std::uint32_t numBufferedMessages);
    /// The same three, taking the formatter as a std::unique_ptr.
    explicit AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter);
    AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter, const std::string& name);
    AbstractLoggingDevice(std::unique_ptr<AbstractFormatter> formatter, const std::string& name,
                          bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages);

    virtual ~AbstractLoggingDevice();

    AbstractLoggingDevice(const AbstractLoggingDevice&) = delete;
    AbstractLoggingDevice& operator=(const AbstractLoggingDevice&) = delete;

    /// Formats the message and writes its text, or buffers it. Does nothing
    /// while the device is disabled, has no formatter, or does not accept the
    /// message's level.
    void WriteMessage(const Message& message);

    void Enable();
    void Disable();
    /// Disabling a buffered device writes out what it holds.
    void SetIsEnabled(bool isEnabled);
    bool IsEnabled() const;

    void EnableBuffering();
    void DisableBuffering();
    /// Turning buffering off writes out what is held, as one batch (possibly empty).
    void SetIsBuffered(bool isBuffered);
    bool IsBuffered() const;

    /// The number of texts written as one batch. Texts already held are kept;
    /// if they already reach the new threshold, the next message writes them all.
    void SetNumBufferedMessages(std::uint32_t numBufferedMessages);
    std::uint32_t numBufferedMessages() const;

    std::string Name() const;

    /// Accepts the levels from lowest to highest, both included; lowest >
    /// highest accepts none. Texts already buffered stay and are written as usual.
    void SetLevelRange(std::uint32_t lowest, std::uint32_t highest);
    std::uint32_t LowestLevel() const;
    std::uint32_t HighestLevel() const;
    bool AcceptsLevel(std::uint32_t level) const {
        return mLowestLevel.load(std::memory_order_relaxed) <= level &&
               level <= mHighestLevel.load(std::memory_order_relaxed);
    }

    /// Takes only the messages of channels equal to one of the prefixes or
    /// below one ("db" takes "db" and "db.1", not "dbx"); no prefixes (the
    /// default) take every message, of a channel or of none. Names are
    /// compared as plain bytes; a prefix given twice counts once.
    void SetChannels(std::vector<std::string> prefixes);
    /// Takes every message again.
    void ClearChannels();
    /// The prefixes selected, sorted, each once; empty when none are.
    std::vector<std::string> Channels() const;
    /// Keeps the latest `messages` messages below the range, written when a
    /// message at `triggerLevel` or above is taken; 0 disables the ring.
    /// Enabled again, the ring keeps the newest of what it holds. Throws
    /// std::bad_alloc, with nothing changed, when the ring cannot be made.
    void EnableBacktrace(std::size_t messages, std::uint32_t triggerLevel);
    /// Drops what the ring holds and stops recording.
    void DisableBacktrace();
    /// The ring's size; 0 while it is disabled.
    std::size_t BacktraceCapacity() const;
    /// Writes what the ring holds now, oldest first, and empties it; nothing
    /// while the device is disabled or the ring empty.
    void DumpBacktrace();

protected:
    /// Writes one formatted text; called with the device's lock held.
    virtual void _WriteMessage(const std::string& text) QUILLET_REQUIRES(this) = 0;
    /// Writes a batch, oldest text first, with the lock held. The default
    /// passes each text to _WriteMessage.
    virtual void _WriteMessages(const std::vector<std::string>& texts) QUILLET_REQUIRES(this);

    /// Hands the whole buffer to _WriteMessages in one call, even when it is
    /// empty, then empties it. If the device is removed from the manager
    /// during that call, it is deleted when the call returns: touch nothing
    /// of the device after it.
    void _FlushBufferedMessages();
    /// The texts held for the next batch, oldest first (for crash handling).
    const std::vector<std::string>& _HeldTexts() const QUILLET_REQUIRES(this) {
        return mBufferedMessages;
    }
    /// The ring's slot, for the crash handler (read without the lock, best
    /// effort); holds null while the ring is disabled.
    const std::atomic<detail::FlightRecorder*>& _Recorder() const { return mRecorder; }

    /// Holds the device's lock for its lifetime in thread-safe mode (recursive
    /// for the same thread), and keeps the device from being deleted until
    /// after the lock is released, should it be removed meanwhile; does
    /// nothing in the single-thread mode.
    class QUILLET_API QUILLET_SCOPED_CAPABILITY Lock {
    public:
        explicit Lock(const AbstractLoggingDevice& device) QUILLET_ACQUIRE(device);
        /// May deliver messages that this thread's output wrote to devices
        /// other threads held meanwhile; their exceptions reach the caller.
        ~Lock() noexcept(false) QUILLET_RELEASE();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        detail::DeviceSync* mSync;
        detail::ThreadState* mThread = nullptr;
        int mUncaughtExceptions = 0;
    };

    /// Runs the function under the device's lock and returns what it returns:
    /// the one way a derived device's public members reach its state. The
    /// function says so to the analysis: [&]() QUILLET_REQUIRES(this) { ... }.
    template <typename Function>
    auto _Locked(Function function) const -> decltype(function()) {
        const Lock lock(*this);
        return function();
    }

private:
    friend struct detail::DeviceSyncAccess;
    friend struct detail::ChannelSelectionAccess;

    static constexpr std::uint8_t kEnabled = 1;
    static constexpr std::uint8_t kSynchronised = 2;
    /// The flight recorder is on: every message leaves the fast path.
    static constexpr std::uint8_t kRecording = 4;

    QUILLET_LOCAL void _WriteMessageLocked(const Message& message);
    QUILLET_LOCAL void _WriteHeld(const Message& message);
    /// The single-thread manager marks the devices it holds, so that they
    /// report changes of their range or switch to it.
    friend class detail::SingleThreadManager;

    QUILLET_LOCAL void _ReportLevelsChanged() const;
    /// Whether the device takes the level in: accepts it, or records it.
    bool _TakesLevel(std::uint32_t level) const {
        return AcceptsLevel(level) ||
               (level < mLowestLevel.load(std::memory_order_relaxed) &&
                (mSwitches.load(std::memory_order_relaxed) & kRecording) != 0);
    }
    /// The lowest level that _TakesLevel is true for.
    std::uint32_t _LowestTakenLevel() const {
        return (mSwitches.load(std::memory_order_relaxed) & kRecording) != 0 ? 0 : LowestLevel();
    }
    /// The highest level that _TakesLevel is true for.
    QUILLET_LOCAL std::uint32_t _HighestTakenLevel() const;
    /// A message below the range: recorded if the ring is on.
    QUILLET_LOCAL void _Record(const Message& message) QUILLET_REQUIRES(this);
    /// A message taken with the ring on: first the ring if it triggers.
    QUILLET_LOCAL void _TriggerRecorded(const Message& message) QUILLET_REQUIRES(this);
    /// Formats and writes or buffers one message the device takes.
    QUILLET_LOCAL void _WriteTaken(const Message& message) QUILLET_REQUIRES(this);
    QUILLET_LOCAL void _WriteUnbuffered(const Message& message) QUILLET_REQUIRES(this);
    /// Tells the analysis what the caller knows: the manager holds the lock,
    /// or (the single-thread mode) no other thread can reach the device.
    void _AssertHeld() const QUILLET_ASSERT_CAPABILITY(this) {}

    AbstractFormatter* mFormatter;
    std::string mName;
    /// kEnabled, kSynchronised once the device has a DeviceSync, and
    /// kRecording, in one byte, so that a message to an enabled device in the
    /// single-thread mode costs one test. Read without the lock before it is taken: an atomic,
    /// read and written relaxed (a plain load and store), as the level range.
    std::atomic<std::uint8_t> mSwitches;
    bool mIsBuffered QUILLET_GUARDED_BY(this);
    bool mIsRegistered = false;
    std::uint32_t mNumBufferedMessages QUILLET_GUARDED_BY(this);
    std::atomic<std::uint32_t> mLowestLevel{0};
    std::atomic<std::uint32_t> mHighestLevel{std::numeric_limits<std::uint32_t>::max()};
    std::vector<std::string> mBufferedMessages QUILLET_GUARDED_BY(this);
    /// The text of an unbuffered write, kept for the next one.
    std::string mText QUILLET_GUARDED_BY(this);
    /// Set while mText is being rendered or written.
    bool mTextInUse QUILLET_GUARDED_BY(this) = false;
    /// Null in the single-thread mode.
    detail::DeviceSync* mSync = nullptr;
    /// The channel selection, sorted and unique; under the manager's device
    /// table mutex (not the device's lock) while a manager serves.
    std::vector<std::string> mChannelPrefixes;
    /// The flight recorder; null while it is off. Changed under the lock,
    /// tested without it (relaxed) before the lock is taken.
    std::atomic<detail::FlightRecorder*> mRecorder{nullptr};
};

}  // namespace Quillet

#endif

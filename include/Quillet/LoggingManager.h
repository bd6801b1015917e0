/// \file
/// LoggingManager.h: the one process-wide object that holds the devices, the
/// call stack of marked scopes and the switch that turns all logging off.
///
/// Most clients use the free functions of Logging.h instead; each does what
/// the member of the same name does.
///
/// Rules of use:
/// - By default, one thread at a time, the first call to Instance included:
///   nothing is locked. After EnableThreadSafeLogging, every member may be
///   called from any thread at once (see that member).
/// - While logging is switched off, AddDevice, RemoveDevice, PushFunction,
///   PopFunction and WriteMessage do nothing; QueryDevice still answers.
/// - A registered device belongs to the manager, which deletes it when it is
///   removed and, for every device still registered, when the manager ends at
///   process exit (in registration order).
/// - From the moment the manager starts to end, the free functions and guards
///   do nothing and lookups return null, so logging from a static object's or
///   a device's destructor is safe. Do not call Instance() yourself then.
/// - IsLevelEnabled answers from a summary of the registered devices' ranges
///   that the manager keeps up to date as devices come and go and as they
///   change their range or switch; a write for a level that no device accepts
///   returns before anything is stamped.
/// - Devices may add, remove or look up devices from inside their own output.
///   A device removed during a write receives nothing more and is deleted once
///   that write is over; a device added during a write receives the next one.
#ifndef QUILLET_LOGGINGMANAGER_H
#define QUILLET_LOGGINGMANAGER_H

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Export.h>
#include <Quillet/Message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quillet {

namespace detail {
class SingleThreadManager;
}  // namespace detail

class QUILLET_API LoggingManager {
public:
    /// The manager, created on the first call.
    static LoggingManager& Instance();

    ~LoggingManager();
    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

    /// Registers the device at the end of the list and takes ownership. A null
    /// pointer, a device already registered, or a call while logging is off
    /// changes nothing (and the device stays the caller's).
    void AddDevice(AbstractLoggingDevice* device);
    /// The same, taking ownership from the unique_ptr. Returns the device when
    /// it is registered after the call, else null; a refused device is deleted
    /// (unless the manager already owns it, then it is only released).
    AbstractLoggingDevice* AddDevice(std::unique_ptr<AbstractLoggingDevice> device);
    /// Removes and deletes the first device of that exact name (case-sensitive).
    /// Outside any device's output the device is deleted before the call
    /// returns, in both modes (in thread-safe mode after the outputs under way
    /// on other threads, each bounded by one message); from inside an output,
    /// once that output has returned, on the same thread. The same holds for
    /// the other removals.
    void RemoveDevice(const std::string& name);
    /// Removes and deletes the device if it is registered; otherwise leaves it alone.
    void RemoveDevice(AbstractLoggingDevice* device);
    /// Removes and deletes every registered device, in registration order.
    void RemoveAllDevices();
    /// The first registered device of that exact name, or null. Lends the pointer.
    AbstractLoggingDevice* QueryDevice(const std::string& name) const;

    /// Marks a scope: its entry shows in every message's call stack until popped.
    void PushFunction(const std::string& fileName, const std::string& funcName,
                      std::uint32_t lineNo);
    /// Removes the innermost entry; nothing on an empty call stack.
    void PopFunction();

    /// Stamps one message (local time, process and thread ids, the call stack
    /// with this call's position last) and offers it to every enabled device in
    /// registration order. An exception from a device reaches the caller; the
    /// devices after it miss the message, and the call stack is restored.
    /// Returns at once when IsLevelEnabled(level) is false.
    void WriteMessage(const std::string& fileName, const std::string& funcName,
                      std::uint32_t lineNo, std::uint32_t level, const std::string& message);
    /// The same bytes, without building strings for literals; a null pointer
    /// counts as an empty text.
    void WriteMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                      std::uint32_t level, const char* message);
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::string_view message);
    /// A wide text, converted to UTF-8 as writeMessage's wide forms do (Logging.h).
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::wstring_view message);
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, const wchar_t* message);

    /// True when logging is on and at least one registered, enabled device
    /// accepts the level. No system call, no allocation.
    bool IsLevelEnabled(std::uint32_t level) const;

    void EnableLogging();
    void DisableLogging();
    bool isDisabled() const;
    void setIsDisabled(bool isDisabled);

    /// Switches the process to thread-safe mode, for good; again does nothing,
    /// and several threads calling it at once switch once. Call it before any
    /// other thread uses Quillet (first thing in main), and not from inside a
    /// device's output; a library built with QUILLET_START_THREAD_SAFE starts
    /// in this mode. From then on:
    /// - every member here, the free functions, guards and macros, and the
    ///   public members of devices may be called from any thread at once;
    ///   each device formats and writes one message at a time, under a lock
    ///   of its own, and threads writing to different devices do not wait for
    ///   each other;
    /// - each thread has its own call stack, living as long as the thread: a
    ///   message shows the writing thread's guards, then the write itself.
    ///   Guards push and pop whether logging is on or off (the switch is
    ///   another thread's to flip at any moment, and must not unbalance this
    ///   thread's stack);
    /// - a device removed while another thread is inside its output is
    ///   deleted once that output has returned, before the removal returns;
    ///   it receives nothing after it is removed, but a pointer lent by
    ///   QueryDevice must not be used once another thread may have removed
    ///   that device;
    /// - a write from inside a device's output to a device that another
    ///   thread holds at that moment is delivered once the output has
    ///   returned, so that no two threads wait on each other;
    /// - while the manager ends at process exit, it waits for the calls other
    ///   threads have under way, and calls arriving after that do nothing;
    /// - after fork(), the child can log at once.
    void EnableThreadSafeLogging();
    static bool IsThreadSafeLoggingEnabled();

private:
    QUILLET_LOCAL LoggingManager();

    /// The single-thread mode's devices, call stack and switch, defined in
    /// the library so that their shape is not part of this class's layout.
    std::unique_ptr<detail::SingleThreadManager> mState;
};

}  // namespace Quillet

#endif

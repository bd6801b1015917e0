/// \file
/// LoggingManager.h: the one process-wide object that holds the devices, the
/// call stack of marked scopes and the switch that turns all logging off.
///
/// Most clients use the free functions of Logging.h instead; each forwards to
/// one operation here.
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
#include <vector>

namespace Quillet {

class LoggingManager;
namespace detail {
// Internal (src/RegisteredDevices.h): the registered devices, for flushAllDevices.
std::vector<AbstractLoggingDevice*> RegisteredDevices(const LoggingManager& manager);
// Internal (src/LoggingManager.cpp): a write of a level already found
// accepted, in the single-thread mode; `siteID` is the CallSite's whose names
// these are, or 0.
void WriteAcceptedMessage(LoggingManager& manager, std::string_view fileName,
                          std::string_view funcName, std::uint32_t lineNo, std::uint32_t level,
                          std::string_view message, std::uint64_t siteID);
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

    /// Switches the process to thread-safe mode, for good; again does nothing.
    /// Call it while only one thread uses Quillet (first thing in main), and
    /// not from inside a device's output. From then on:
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
    ///   deleted once no thread is; it receives nothing after it is removed,
    ///   but a pointer lent by QueryDevice must not be used once another
    ///   thread may have removed that device;
    /// - a write from inside a device's output to a device that another
    ///   thread holds at that moment is delivered once the output has
    ///   returned, so that no two threads wait on each other;
    /// - while the manager ends at process exit, it waits for the calls other
    ///   threads have under way, and calls arriving after that do nothing;
    /// - after fork(), the child can log at once.
    void EnableThreadSafeLogging();
    static bool IsThreadSafeLoggingEnabled();

private:
    /// A device reports changes of its range and switch (see _UpdateAcceptedLevels).
    friend class AbstractLoggingDevice;
    friend std::vector<AbstractLoggingDevice*> detail::RegisteredDevices(const LoggingManager&);
    friend void detail::WriteAcceptedMessage(LoggingManager&, std::string_view, std::string_view,
                                             std::uint32_t, std::uint32_t, std::string_view,
                                             std::uint64_t);

    QUILLET_LOCAL LoggingManager();

    /// Recomputes the accepted levels from the registered devices and
    /// publishes them for isLevelEnabled: the one place that writes them.
    QUILLET_LOCAL void _UpdateAcceptedLevels() noexcept;
    /// Takes the device out of the accepted levels before it is removed.
    QUILLET_LOCAL void _Unregister(AbstractLoggingDevice* device) noexcept;

    /// Devices, call stack, switch and dispatch state, defined in the library
    /// so that their shape is not part of this class's layout.
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace Quillet

#endif

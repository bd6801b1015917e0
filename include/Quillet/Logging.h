/// \file
/// Logging.h: the everyday interface: log one message, manage devices, switch
/// logging off and on.
///
/// Each function does what the LoggingManager member of the same name does and
/// follows its rules: one thread at a time unless enableThreadSafeLogging() has
/// been called, and while logging is off nothing is written, registered or
/// removed (lookups still answer). Once the manager has started to end at
/// process exit, every function does nothing and lookups return null.
///
/// Not from a signal handler: a message written from one may be duplicated or
/// torn in the default mode, and may deadlock in thread-safe mode. The crash
/// handler (CrashHandler.h) is the one exception.
#ifndef QUILLET_LOGGING_H
#define QUILLET_LOGGING_H

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>
#include <Quillet/Field.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace Quillet {

/// Writes one message to every enabled device that accepts its level (see
/// AbstractLoggingDevice::SetLevelRange). The level is the client's own; the
/// library only compares it. When no device accepts it, nothing is stamped or
/// formatted.
QUILLET_API void writeMessage(const std::string& fileName, const std::string& funcName,
                              std::uint32_t lineNo, std::uint32_t level,
                              const std::string& message);
/// The same bytes as above for views (every byte of the view, zero bytes
/// included), without building a std::string per argument ...
QUILLET_API void writeMessage(std::string_view fileName, std::string_view funcName,
                              std::uint32_t lineNo, std::uint32_t level, std::string_view message);
/// ... and for literals and other C strings (a null pointer counts as empty;
/// a text ends at its first zero byte). Inline, so that the compiler counts
/// the bytes of a literal while it compiles the call. Calls that mix
/// std::string and literals pick the std::string overload, as before.
namespace detail {
/// A C string as a view; a null pointer as an empty one.
inline std::string_view ViewOf(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}
}  // namespace detail
inline void writeMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                         std::uint32_t level, const char* message) {
    writeMessage(detail::ViewOf(fileName), detail::ViewOf(funcName), lineNo, level,
                 detail::ViewOf(message));
}

/// A message carrying key-value fields (Field.h): the message's own, shown
/// before those of the scopes marked with fields. The fields are read during
/// the call only. Formatters that know fields show them (JsonLinesFormatter,
/// SyslogFormatter, PatternFormatter, JournalLogger); the others ignore them.
QUILLET_API void writeMessage(std::string_view fileName, std::string_view funcName,
                              std::uint32_t lineNo, std::uint32_t level, std::string_view message,
                              const Field* fields, std::size_t fieldCount);
inline void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                         std::uint32_t level, std::string_view message,
                         std::initializer_list<Field> fields) {
    writeMessage(fileName, funcName, lineNo, level, message, fields.begin(), fields.size());
}
inline void writeMessage(const std::string& fileName, const std::string& funcName,
                         std::uint32_t lineNo, std::uint32_t level, const std::string& message,
                         std::initializer_list<Field> fields) {
    writeMessage(std::string_view(fileName), std::string_view(funcName), lineNo, level,
                 std::string_view(message), fields.begin(), fields.size());
}
inline void writeMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                         std::uint32_t level, const char* message,
                         std::initializer_list<Field> fields) {
    writeMessage(detail::ViewOf(fileName), detail::ViewOf(funcName), lineNo, level,
                 detail::ViewOf(message), fields.begin(), fields.size());
}

/// True when logging is on and at least one registered, enabled device accepts
/// the level: what a write of that level would reach. A few nanoseconds, no
/// system call, no allocation; false once the manager has ended. In
/// thread-safe mode it asks the registered devices in turn, so it costs a
/// little more with every device.
QUILLET_API bool isLevelEnabled(std::uint32_t level);

/// Hands the device to the manager, which owns it from then on. Ignored for a
/// null pointer, a device already registered, or while logging is off.
QUILLET_API void addLoggingDevice(AbstractLoggingDevice* device);
/// The same, taking ownership from the unique_ptr; returns the device for a
/// later removeLoggingDevice, or null when it was refused (it is then deleted).
QUILLET_API AbstractLoggingDevice* addLoggingDevice(std::unique_ptr<AbstractLoggingDevice> device);
/// Removes and deletes the first device of that exact name, if any. Called
/// outside any device's output, the device is deleted (its file closed)
/// before the call returns, in both modes; from inside an output, once that
/// output has returned.
QUILLET_API void removeLoggingDevice(const std::string& name);
/// Removes and deletes the device if it is registered.
QUILLET_API void removeLoggingDevice(AbstractLoggingDevice* device);
/// Removes and deletes every registered device, in registration order.
QUILLET_API void removeAllLoggingDevices();
/// The first registered device of that exact name, or null; the manager keeps it.
QUILLET_API AbstractLoggingDevice* queryLoggingDevice(const std::string& name);
/// Writes what every registered device's flight recorder holds now, oldest
/// first, and empties the rings (AbstractLoggingDevice::EnableBacktrace).
QUILLET_API void dumpBacktraces();

/// Logging is on when the process starts. The switch is a flag, not a count.
QUILLET_API void enableLogging();
QUILLET_API void disableLogging();
QUILLET_API bool isLoggingEnabled();

/// Lets every function, guard, macro and device be used from any number of
/// threads at once, each thread with a call stack of its own
/// (LoggingManager::EnableThreadSafeLogging tells the details). One-way;
/// calling it again does nothing, and several threads calling it at once
/// switch once. Call it before any other thread uses Quillet, typically first
/// thing in main; a library built with QUILLET_START_THREAD_SAFE starts in
/// this mode.
QUILLET_API void enableThreadSafeLogging();
QUILLET_API bool isThreadSafeLoggingEnabled();

/// Level ranges for devices from an environment variable: a comma-separated
/// list of DEVICE=LOW, DEVICE=LOW- (LOW and above), DEVICE=LOW-HIGH (both
/// included) and the same with * for every device. A bound is a number or a
/// standard level's name (Levels.h) in any case: "file=warning,*=debug-info".
/// The entries are applied in order to the devices registered now (every
/// device of the name), and kept: a device registered later gets the kept
/// entries for every device, then those naming it, each in order. A later
/// call adds its entries after those kept before. An unset or empty variable
/// changes nothing. Returns an empty string, or one line for each entry that
/// could not be used (the others are still applied); prints nothing.
QUILLET_API std::string applyLevelsFromEnvironment(const char* variable = "QUILLET_LEVELS");

/// A printf-style message: formatted with vsnprintf, to any length, into
/// storage kept for the calling thread (no allocation once it has grown to
/// the texts written), then written as writeMessage does. Returns before
/// formatting, and without reading the arguments, for a level that no device
/// accepts. A null format writes an empty text; a format that vsnprintf
/// rejects is written as it stands. writeMessageV leaves `arguments` for the
/// caller to va_end.
QUILLET_API void writeMessageV(std::string_view fileName, std::string_view funcName,
                               std::uint32_t lineNo, std::uint32_t level, const char* format,
                               std::va_list arguments);
QUILLET_API void writeMessageF(std::string_view fileName, std::string_view funcName,
                               std::uint32_t lineNo, std::uint32_t level, const char* format, ...)
    QUILLET_PRINTF_FORMAT(5, 6);

/// Wide texts, converted to UTF-8: from UTF-16 where wchar_t has 16 bits
/// (Windows), from UTF-32 elsewhere. An unpaired surrogate or a value that is
/// no code point becomes U+FFFD. As with the narrow forms, nothing is
/// converted for a level that no device accepts; a null pointer is empty.
QUILLET_API void writeMessage(std::string_view fileName, std::string_view funcName,
                              std::uint32_t lineNo, std::uint32_t level, std::wstring_view message);
inline void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                         std::uint32_t level, const wchar_t* message) {
    writeMessage(fileName, funcName, lineNo, level,
                 message != nullptr ? std::wstring_view(message) : std::wstring_view());
}
/// The UTF-8 form of a wide text, by the same rules.
QUILLET_API std::string toUtf8(std::wstring_view text);

}  // namespace Quillet

#endif

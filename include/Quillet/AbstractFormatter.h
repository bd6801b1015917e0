/// \file
/// AbstractFormatter.h: the interface that turns a Message into the text a device writes.
///
/// A formatter is created with new and handed to one device, which owns and
/// deletes it. The library's devices call FormatMessageInto once per message,
/// on the writing thread, while the manager dispatches that message; its
/// default calls FormatMessage, so a formatter that overrides only
/// FormatMessage writes exactly its text. Overriding FormatMessageInto as well
/// lets a formatter render into storage the device keeps from message to
/// message, without allocating a string each time, or hand back the message's
/// own text without copying it; both must give the same text.
/// In thread-safe mode both are called under the device's lock, so a
/// formatter never sees two messages at once.
#ifndef QUILLET_ABSTRACTFORMATTER_H
#define QUILLET_ABSTRACTFORMATTER_H

#include <Quillet/Export.h>
#include <Quillet/Message.h>

#include <cstdint>
#include <string>
#include <typeinfo>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class QUILLET_API AbstractFormatter {
public:
    AbstractFormatter() = default;

    /// The complete text for one message, line ends included; written unchanged.
    virtual std::string FormatMessage(const Message& message) = 0;

    /// Virtual so that a device may delete any formatter through this interface.
    virtual ~AbstractFormatter();

protected:
    /// Formatters may be copied as their concrete selves, never sliced.
    AbstractFormatter(const AbstractFormatter&) = default;
    AbstractFormatter& operator=(const AbstractFormatter&) = default;
    AbstractFormatter(AbstractFormatter&&) = default;
    AbstractFormatter& operator=(AbstractFormatter&&) = default;

public:

    /// Every formatter starts in mode 0. What a mode means is the formatter's
    /// own business; NullFormatter ends its text with a line feed in mode 1.
    void SetFormatMode(std::int32_t mode) { mFormatMode = mode; }
    std::int32_t FormatMode() const { return mFormatMode; }

    /// Returns the text FormatMessage would return: either `out`, its contents
    /// replaced, or a string that `message` holds (its own text, when the
    /// formatter passes it through unchanged), which is then not copied.
    /// The device writes the returned string before `message` or `out` change.
    /// `out` is the device's storage, reused from message to message (its
    /// capacity is kept); it must not be one of the strings that `message`
    /// holds or points at. Declared after the other virtual members so that
    /// theirs keep their places in the virtual table.
    virtual const std::string& FormatMessageInto(const Message& message, std::string& out);

protected:
    /// Whether this object is a Formatter itself rather than an instance of a
    /// class derived from it. A built-in formatter renders into the device's
    /// storage only then, because a derived class may have replaced
    /// FormatMessage and its text must win. Without run-time type
    /// information the answer is always false, so the text then comes from
    /// FormatMessage as it did before FormatMessageInto existed.
    template <typename Formatter>
    bool _IsExactly() const {
#if defined(__cpp_rtti) || defined(__GXX_RTTI) || defined(_CPPRTTI)
        return typeid(*this) == typeid(Formatter);
#else
        return false;
#endif
    }

private:
    std::int32_t mFormatMode = 0;
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

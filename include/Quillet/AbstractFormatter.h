/// \file
/// AbstractFormatter.h: the interface that turns a Message into the text a device writes.
///
/// A formatter is created with new and handed to one device, which owns and
/// deletes it. FormatMessage is called once per message, on the writing thread,
/// while the manager dispatches that message.
#ifndef QUILLET_ABSTRACTFORMATTER_H
#define QUILLET_ABSTRACTFORMATTER_H

#include <Quillet/Export.h>
#include <Quillet/Message.h>

#include <cstdint>
#include <string>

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

private:
    std::int32_t mFormatMode = 0;
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

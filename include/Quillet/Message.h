/// \file
/// Message.h: one log event, as devices and formatters see it.
///
/// A Message is valid only during the call that hands it over. mCallStack
/// points at the manager's live call stack (in thread-safe mode, the writing
/// thread's own), not at a copy: read it while formatting, copy what you need,
/// and keep neither the Message nor the pointer. The same holds for the
/// views mFields and mThreadName.
#ifndef QUILLET_MESSAGE_H
#define QUILLET_MESSAGE_H

#include <Quillet/CallInfo.h>
#include <Quillet/DateTime.h>
#include <Quillet/Field.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

struct Message {
    std::string mMessage;      ///< the client's text, byte for byte
    DateTime mDateTime;        ///< local time of the write
    std::uint32_t mLevel = 1;  ///< the client's level; never interpreted
    /// Outermost first; the last entry is the write itself.
    const std::vector<CallInfo>* mCallStack = nullptr;
    std::uint32_t mProcessID = 0;
    std::uint32_t mThreadID = 0;  ///< the system's id of the writing thread
    /// How far mDateTime is ahead of UTC, in minutes (east positive, e.g. 60
    /// for UTC+01:00), as it was when the message was stamped.
    std::int32_t mUtcOffsetMinutes = 0;
    /// The name of the channel the message was written through (Channel.h),
    /// empty for a message written without one; valid as long as the Message.
    std::string_view mChannel;
    /// The write's own fields, then each field-carrying scope's, outermost
    /// scope first (Field.h says which of a repeated key counts); none by
    /// default, so a device that ignores them sees what it always saw.
    const Field* mFields = nullptr;
    std::size_t mFieldCount = 0;
    /// How many of mFields, from the front, are the write's own.
    std::size_t mOwnFieldCount = 0;
    /// The writing thread's name (setThreadName, ThreadName.h); empty when unknown.
    std::string_view mThreadName;
};

}  // namespace Quillet

#endif

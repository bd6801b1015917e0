/// \file
/// Message.h: one log event, as devices and formatters see it.
///
/// A Message is valid only during the call that hands it over. mCallStack
/// points at the manager's live call stack (in thread-safe mode, the writing
/// thread's own), not at a copy: read it while formatting, copy what you need,
/// and keep neither the Message nor the pointer.
#ifndef QUILLET_MESSAGE_H
#define QUILLET_MESSAGE_H

#include <Quillet/CallInfo.h>
#include <Quillet/DateTime.h>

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
};

}  // namespace Quillet

#endif

#include "JournalEntryFormatter.h"

#include <Quillet/CallInfo.h>
#include <Quillet/HostIdentity.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Quillet {
namespace detail {

namespace {

void AppendField(std::string& entry, const char* name, std::string_view value) {
    entry += name;
    if (value.find('\n') == std::string_view::npos) {
        entry += '=';
        entry += value;
    } else {
        entry += '\n';
        std::uint64_t length = value.size();
        for (int i = 0; i < 8; ++i) {
            entry += static_cast<char>(length & 0xFF);
            length >>= 8;
        }
        entry += value;
    }
    entry += '\n';
}

void AppendEntry(std::string& out, const CallInfo& entry) {
    out += entry.mFileName;
    out += " : ";
    out += entry.mFuncName;
    out += " [";
    out += std::to_string(entry.mLineNo);
    out += ']';
}

}  // namespace

JournalEntryFormatter::JournalEntryFormatter() : mIdentifier(getProgramName()) {}

void JournalEntryFormatter::SetSeverityMapping(SeverityMapping mapping) {
    mSeverityMapping = std::move(mapping);
}

std::string JournalEntryFormatter::FormatMessage(const Message& message) {
    const std::uint32_t priority = mappedSeverity(mSeverityMapping, message.mLevel);

    std::string entry;
    entry.reserve(128 + message.mMessage.size() + mIdentifier.size());
    AppendField(entry, "MESSAGE", message.mMessage);
    AppendField(entry, "PRIORITY", std::to_string(priority));
    const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
    if (hasCallStack) {
        const CallInfo& position = message.mCallStack->back();
        AppendField(entry, "CODE_FILE", position.mFileName);
        AppendField(entry, "CODE_LINE", std::to_string(position.mLineNo));
        AppendField(entry, "CODE_FUNC", position.mFuncName);
    }
    AppendField(entry, "TID", std::to_string(message.mThreadID));
    if (!mIdentifier.empty()) AppendField(entry, "SYSLOG_IDENTIFIER", mIdentifier);
    if (hasCallStack) {
        std::string stack;
        for (const CallInfo& each : *message.mCallStack) {
            if (!stack.empty()) stack += '\n';
            AppendEntry(stack, each);
        }
        AppendField(entry, "QUILLET_CALL_STACK", stack);
    }
    if (!message.mChannel.empty()) AppendField(entry, "QUILLET_CHANNEL", message.mChannel);
    return entry;
}

}  // namespace detail
}  // namespace Quillet

/*
 * Turns a message into the bytes of one journal entry. FormatMessage appends the device's own
 * fields in a fixed order, leaving out the optional ones that are empty, and lets _AppendFields
 * add the client's last. Both write through AppendField, which picks the text or the binary form
 * by the value; client keys pass through JournalName first, so they cannot pass for the device's
 * fields. The mapping, the identifier and the dropped-field count last from message to message.
 */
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

void AppendField(std::string& entry, std::string_view name, std::string_view value) {
    entry += name;
    if (value.find('\n') == std::string_view::npos) {
        entry += '=';
        entry += value;
    } else {
        entry += '\n';
        // Shifting out the lowest byte first gives the same bytes on any host: 300 becomes 2C 01
        // and six zero bytes. The length covers the value alone, not the line feed that ends the
        // field.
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

// Expects a name already upper-cased, as the comparisons are case-sensitive. The empty test must
// come first because name[0] needs a byte to read.
bool IsReserved(std::string_view name) {
    const auto startsWith = [name](std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix;
    };
    return name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '_' ||
           name == "MESSAGE" || name == "MESSAGE_ID" || name == "PRIORITY" || name == "TID" ||
           startsWith("CODE_") || startsWith("SYSLOG_") || startsWith("QUILLET_");
}

}  // namespace

std::string JournalEntryFormatter::JournalName(std::string_view key) {
    std::string name;
    name.reserve(key.size() + 6);
    for (const char c : key) {
        if (c >= 'a' && c <= 'z') {
            name += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
        } else {
            name += '_';
        }
    }
    if (IsReserved(name)) name.insert(0, "FIELD_");
    // Cut after the prefix goes in, so the limit covers both: a 64-byte key starting with '_'
    // loses its last six bytes.
    if (name.size() > 64) name.resize(64);
    return name;
}

void JournalEntryFormatter::_AppendFields(std::string& entry, const Message& message) {
    std::size_t written = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < message.mFieldCount; ++i) {
        const Field& field = message.mFields[i];
        const std::size_t size = field.key.size() + field.value.size();
        // Skips this field but goes on, since a smaller one later may still fit the byte limit.
        // Once the field limit is reached, the rest are only counted.
        if (written == kMaxClientFields || bytes + size > kMaxClientFieldBytes) {
            ++mDroppedFields;
            continue;
        }
        AppendField(entry, JournalName(field.key), field.value);
        ++written;
        bytes += size;
    }
}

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
            // From the second call on, this line feed makes AppendField choose the binary form for
            // the stack.
            if (!stack.empty()) stack += '\n';
            AppendEntry(stack, each);
        }
        AppendField(entry, "QUILLET_CALL_STACK", stack);
    }
    if (!message.mChannel.empty()) AppendField(entry, "QUILLET_CHANNEL", message.mChannel);
    if (!message.mThreadName.empty()) {
        AppendField(entry, "QUILLET_THREAD_NAME", message.mThreadName);
    }
    if (message.mFields != nullptr) _AppendFields(entry, message);
    return entry;
}

}  // namespace detail
}  // namespace Quillet

/// \file
/// SyslogFormatter.h: one RFC 5424 syslog message per log message, for
/// SyslogLogger or any other carrier. Compiled into the client; the mode is ignored.
///
/// \code
///   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - [quillet@32473 file="f" function="main" line="27"]
///   MSG
/// \endcode
///
/// - PRI is facility * 8 + severity. The facility is 1 (user) until
///   SetFacility; values above 23 (local7) are taken as 23. The severity is the
///   severity mapping applied to the client's level (at first the level
///   itself), capped at 7 (debug).
/// - TIMESTAMP is the local time with milliseconds and offset (Iso8601Time.h),
///   or "-" for a message whose date was never set (month 0).
/// - HOSTNAME is getHostName() and APP-NAME getProgramName() (both read once,
///   at construction) until SetAppName. Each is limited to printable ASCII
///   without blanks (other bytes become '_') and to its longest length (255
///   and 48 bytes); an empty one is "-". PROCID is the process id; MSGID "-".
/// - The structured data holds the position of the write (the last entry of
///   the call stack) with '"', '\' and ']' escaped by a backslash and bytes
///   that are not well-formed UTF-8 replaced by U+FFFD; it is "-" for a
///   message without a call stack.
/// - MSG is the client's text, byte for byte, after one blank; an empty text
///   leaves out the blank too. No line end is added: the carrier frames it.
#ifndef QUILLET_SYSLOGFORMATTER_H
#define QUILLET_SYSLOGFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/CallInfo.h>
#include <Quillet/HostIdentity.h>
#include <Quillet/Iso8601Time.h>
#include <Quillet/Message.h>
#include <Quillet/detail/Decimal.h>
#include <Quillet/ValidUtf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class SyslogFormatter : public AbstractFormatter {
public:
    SyslogFormatter()
        : mHostName(_HeaderField(getHostName(), 255)),
          mAppName(_HeaderField(getProgramName(), 48)) {}

    void SetFacility(std::uint32_t facility) { mFacility = facility > 23 ? 23 : facility; }
    std::uint32_t Facility() const { return mFacility; }

    void SetAppName(const std::string& appName) { mAppName = _HeaderField(appName, 48); }
    /// As it appears in the messages.
    const std::string& AppName() const { return mAppName; }
    const std::string& HostName() const { return mHostName; }

    /// The client's level to a syslog severity (0 emergency .. 7 debug); an
    /// empty function restores the default, the level itself.
    void SetSeverityMapping(std::function<std::uint32_t(std::uint32_t)> mapping) {
        mSeverityMapping = std::move(mapping);
    }

    std::string FormatMessage(const Message& message) override {
        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        std::uint32_t severity =
            mSeverityMapping ? mSeverityMapping(message.mLevel) : message.mLevel;
        if (severity > 7) severity = 7;

        std::string text;
        text.reserve(96 + mHostName.size() + mAppName.size() + message.mMessage.size() +
                     (hasCallStack ? 64 + message.mCallStack->back().mFileName.size() +
                                         message.mCallStack->back().mFuncName.size()
                                   : 0));
        text += '<';
        detail::appendDecimal(text, mFacility * 8 + severity);
        text += ">1 ";
        if (message.mDateTime.mMonth == 0) {
            text += '-';
        } else {
            appendIso8601Time(text, message.mDateTime, message.mUtcOffsetMinutes);
        }
        text += ' ';
        text += mHostName;
        text += ' ';
        text += mAppName;
        text += ' ';
        detail::appendDecimal(text, message.mProcessID);
        text += " - ";
        if (hasCallStack) {
            const CallInfo& position = message.mCallStack->back();
            text += "[quillet@32473 file=\"";
            _AppendParamValue(text, position.mFileName);
            text += "\" function=\"";
            _AppendParamValue(text, position.mFuncName);
            text += "\" line=\"";
            detail::appendDecimal(text, position.mLineNo);
            text += "\"]";
        } else {
            text += '-';
        }
        if (!message.mMessage.empty()) {
            text += ' ';
            text += message.mMessage;
        }
        return text;
    }

private:
    static std::string _HeaderField(const std::string& value, std::size_t longest) {
        if (value.empty()) return "-";
        std::string field = value.substr(0, longest);
        // PRINTUSASCII, 33 to 126
        std::replace_if(
            field.begin(), field.end(), [](char c) { return c < '!' || c > '~'; }, '_');
        return field;
    }

    static void _AppendParamValue(std::string& out, const std::string& value) {
        appendValidUtf8(
            out, value, [](char c) { return c == '"' || c == '\\' || c == ']'; },
            [](std::string& to, char c) {
                to += '\\';
                to += c;
            });
    }

    std::string mHostName;
    std::string mAppName;
    std::uint32_t mFacility = 1;
    std::function<std::uint32_t(std::uint32_t)> mSeverityMapping;
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

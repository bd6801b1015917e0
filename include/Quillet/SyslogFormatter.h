/// \file
/// SyslogFormatter.h: one syslog message per log message, for SyslogLogger or
/// any other carrier: RFC 5424 at first, or the traditional form (RFC 3164)
/// that the C library's syslog(3) writes. Compiled into the client; the mode
/// is ignored.
///
/// \code
///   RFC 5424:  <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - [quillet@32473 file="f" function="main"
///   line="27"] MSG RFC 3164:  <PRI>Mmm dd hh:mm:ss APP-NAME[PROCID]: MSG
/// \endcode
///
/// - PRI is facility * 8 + severity. The facility is 1 (user) until
///   SetFacility; values above 23 (local7) are taken as 23. The severity is
///   the standard one of the client's level (syslogSeverity, Levels.h) until
///   SetSeverityMapping; a mapping that throws gives the standard severity,
///   one above 7 (debug) is taken as 7 (detail/LevelMapping.h).
/// - TIMESTAMP is the local time with milliseconds and offset (Iso8601Time.h),
///   or "-" for a message whose date was never set (month 0). The traditional
///   form has the local time to the second, the day padded with a blank
///   ("Jan  4"), and leaves it out for an undated message, so that the
///   daemon stamps it.
/// - HOSTNAME is getHostName() and APP-NAME getProgramName() (both read once,
///   at construction) until SetAppName. Each is limited to printable ASCII
///   without blanks (other bytes become '_') and to its longest length (255
///   and 48 bytes); an empty one is "-". PROCID is the process id; MSGID "-".
///   The traditional form has no host name: the local daemon knows it.
/// - The structured data holds the position of the write (the last entry of
///   the call stack) with '"', '\' and ']' escaped by a backslash and bytes
///   that are not well-formed UTF-8 replaced by U+FFFD; it is "-" for a
///   message without a call stack. A message written through a channel adds
///   channel="NAME" to it, escaped the same way (the name is not the MSGID:
///   that is at most 32 printable ASCII bytes naming a kind of message,
///   where a channel's name is any bytes, of any length, naming a source).
///   The traditional form has none.
/// - A message with fields (Field.h) has one more SD-ELEMENT,
///   [fields@32473 key="value" ...], each key once with the value that
///   counts. 32473 is the enterprise number set aside for documentation:
///   SetFieldsSdId sets the client's own. A PARAM-NAME keeps the first 32
///   bytes of the key with each byte outside printable ASCII, and '=', ']'
///   and '"', as '_' (an empty key is "_"); a value is escaped as above, with
///   a zero byte as U+FFFD. The element leaves out each field that would
///   take it past MaxFieldsBytes() (4096 at first): a collector takes the
///   structured data whole or not at all, and a frame is cut only in MSG.
///   The fields left out are counted in OmittedFields().
/// - MSG is the client's text, byte for byte, after one blank; an empty text
///   leaves out the blank too (in RFC 5424; the traditional form always has
///   "]: "). A text that starts with a byte order mark declares itself UTF-8:
///   in RFC 5424 the rest of it is then made well-formed (U+FFFD for each
///   byte that is not). No line end is added: the carrier frames it.
#ifndef QUILLET_SYSLOGFORMATTER_H
#define QUILLET_SYSLOGFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/CallInfo.h>
#include <Quillet/HostIdentity.h>
#include <Quillet/Iso8601Time.h>
#include <Quillet/Message.h>
#include <Quillet/detail/CountingFields.h>
#include <Quillet/detail/Decimal.h>
#include <Quillet/detail/LevelMapping.h>
#include <Quillet/ValidUtf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
    /// empty function restores the default, syslogSeverity.
    void SetSeverityMapping(SeverityMapping mapping) { mSeverityMapping = std::move(mapping); }

    /// The SD-ID of the fields' SD-ELEMENT, such as "fields@12345" with the
    /// client's enterprise number; made fit for an SD-NAME as PARAM-NAMEs
    /// are, and "fields@32473" again when empty.
    void SetFieldsSdId(const std::string& sdId) {
        mFieldsSdId = sdId.empty() ? std::string(kDefaultFieldsSdId) : _SdName(sdId);
    }
    const std::string& FieldsSdId() const { return mFieldsSdId; }
    void SetMaxFieldsBytes(std::size_t bytes) { mMaxFieldsBytes = bytes; }
    std::size_t MaxFieldsBytes() const { return mMaxFieldsBytes; }
    /// Fields left out of messages to keep within MaxFieldsBytes().
    std::uint64_t OmittedFields() const { return mOmittedFields; }

    enum class Protocol { Rfc5424, Rfc3164 };
    /// RFC 5424 until set. SyslogLogger's local device sets RFC 3164 on a
    /// formatter whose protocol the client has not set.
    void SetProtocol(Protocol protocol) {
        mProtocol = protocol;
        mProtocolChosen = true;
    }
    Protocol CurrentProtocol() const { return mProtocol; }
    /// Whether SetProtocol was called.
    bool IsProtocolChosen() const { return mProtocolChosen; }

    std::string FormatMessage(const Message& message) override {
        const std::uint32_t severity = detail::mappedSeverity(mSeverityMapping, message.mLevel);
        if (mProtocol == Protocol::Rfc3164) return _Traditional(message, severity);

        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        std::string text;
        text.reserve(96 + mHostName.size() + mAppName.size() + message.mMessage.size() +
                     message.mChannel.size() +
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
        if (hasCallStack || !message.mChannel.empty()) {
            text += "[quillet@32473";
            if (hasCallStack) {
                const CallInfo& position = message.mCallStack->back();
                text += " file=\"";
                _AppendParamValue(text, position.mFileName);
                text += "\" function=\"";
                _AppendParamValue(text, position.mFuncName);
                text += "\" line=\"";
                detail::appendDecimal(text, position.mLineNo);
                text += '"';
            }
            if (!message.mChannel.empty()) {
                text += " channel=\"";
                _AppendParamValue(text, message.mChannel);
                text += '"';
            }
            text += ']';
        } else if (message.mFieldCount == 0 || message.mFields == nullptr) {
            text += '-';
        }
        if (message.mFieldCount > 0 && message.mFields != nullptr) {
            _AppendFields(text, message);
        }
        if (!message.mMessage.empty()) {
            text += ' ';
            _AppendMsg(text, message.mMessage);
        }
        return text;
    }

private:
    static constexpr const char* kDefaultFieldsSdId = "fields@32473";

    void _AppendFields(std::string& out, const Message& message) {
        const detail::CountingFields fields(message);
        const std::size_t start = out.size();
        out += '[';
        out += mFieldsSdId;
        for (std::size_t i = 0; i < fields.Size(); ++i) {
            if (!fields.Counts(i)) continue;
            const std::size_t before = out.size();
            out += ' ';
            out += _SdName(fields[i].key);
            out += "=\"";
            appendValidUtf8(
                out, fields[i].value,
                [](char c) { return c == '"' || c == '\\' || c == ']' || c == '\0'; },
                [](std::string& to, char c) {
                    if (c == '\0') {
                        to += "\xEF\xBF\xBD";
                        return;
                    }
                    to += '\\';
                    to += c;
                });
            out += '"';
            if (out.size() + 1 - start > mMaxFieldsBytes) {
                out.resize(before);
                ++mOmittedFields;
            }
        }
        out += ']';
    }

    // SD-NAME: 1 to 32 of PRINTUSASCII but '=', ' ', ']' and '"'.
    static std::string _SdName(std::string_view key) {
        if (key.empty()) return "_";
        std::string name(key.substr(0, 32));
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return c < '!' || c > '~' || c == '=' || c == ']' || c == '"'; }, '_');
        return name;
    }

    std::string _Traditional(const Message& message, std::uint32_t severity) const {
        constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
        std::string text;
        text.reserve(48 + mAppName.size() + message.mMessage.size());
        text += '<';
        detail::appendDecimal(text, mFacility * 8 + severity);
        text += '>';
        const DateTime& t = message.mDateTime;
        if (t.mMonth >= 1 && t.mMonth <= 12) {
            text += kMonths.substr(3 * static_cast<std::size_t>(t.mMonth - 1), 3);
            text += t.mDay < 10 ? "  " : " ";
            detail::appendDecimal(text, t.mDay);
            text += ' ';
            appendClockTime(text, t);
            text += ' ';
        }
        text += mAppName;
        text += '[';
        detail::appendDecimal(text, message.mProcessID);
        text += "]: ";
        text += message.mMessage;
        return text;
    }

    // MSG-ANY is any bytes; MSG-UTF8, a text after a byte order mark, must be
    // well-formed UTF-8.
    static void _AppendMsg(std::string& out, const std::string& text) {
        if (text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
            out += text;
            return;
        }
        appendValidUtf8(
            out, text, [](char) { return false; }, [](std::string&, char) {});
    }

    static std::string _HeaderField(const std::string& value, std::size_t longest) {
        if (value.empty()) return "-";
        std::string field = value.substr(0, longest);
        // PRINTUSASCII, 33 to 126
        std::replace_if(
            field.begin(), field.end(), [](char c) { return c < '!' || c > '~'; }, '_');
        return field;
    }

    static void _AppendParamValue(std::string& out, std::string_view value) {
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
    SeverityMapping mSeverityMapping;
    Protocol mProtocol = Protocol::Rfc5424;
    bool mProtocolChosen = false;
    std::string mFieldsSdId = kDefaultFieldsSdId;
    std::size_t mMaxFieldsBytes = 4096;
    std::uint64_t mOmittedFields = 0;
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

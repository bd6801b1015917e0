/// \file
/// JsonLinesFormatter.h: one JSON object (RFC 8259) and a line feed per message,
/// the form that log collectors tail from files. Compiled into the client; the
/// mode is ignored.
///
///   {"time":"2026-12-22T07:17:41.587+01:00","level":300,"severity":"INFO","pid":100,"tid":7,
///    "file":"f","function":"main","line":27,
///    "callStack":[{"file":"f","function":"main","line":27}],"message":"Success"}
///
/// (one line, without blanks). "time" is the local time with milliseconds and
/// its offset from UTC (Iso8601Time.h); "file", "function" and "line" are the
/// position of the write, the last entry of the call stack; "callStack" lists
/// every entry outermost first, and is [] for a message without one (built by
/// hand), whose position is then "", "" and 0. Numbers are unsigned decimals.
/// After "callStack" come "fields", an object of the message's fields, each
/// key once with the value that counts (Field.h), left out when there are
/// none, and "threadName", left out when the thread has none; a message
/// written through a channel has "channel":"NAME" just before "message", one
/// of no channel has no "channel":
///
///   ...,"callStack":[...],"fields":{"user":"alice","id":"42"},"threadName":"worker",...
/// "severity" is the level's name: the standard one (levelName, Levels.h)
/// until SetLevelNaming; a naming that throws or gives an empty name gives
/// the standard name (detail/LevelMapping.h).
///
/// Every string is made valid: a quote, a backslash and each control
/// character are escaped (`\b` `\f` `\n` `\r` `\t`, the others as `\u00XX`), and each byte
/// that is not part of well-formed UTF-8 becomes U+FFFD. Whatever the client
/// logged, each line is one valid JSON text.
#ifndef QUILLET_JSONLINESFORMATTER_H
#define QUILLET_JSONLINESFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Iso8601Time.h>
#include <Quillet/Message.h>
#include <Quillet/detail/CountingFields.h>
#include <Quillet/detail/Decimal.h>
#include <Quillet/detail/LevelMapping.h>
#include <Quillet/ValidUtf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class JsonLinesFormatter : public AbstractFormatter {
public:
    /// The names "severity" holds; an empty function restores the standard names.
    void SetLevelNaming(LevelNaming naming) { mLevelNaming = std::move(naming); }

    std::string FormatMessage(const Message& message) override {
        // cppcheck-suppress unassignedVariable ; empty names and line 0 on purpose
        static const CallInfo noPosition;
        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        const CallInfo& position = hasCallStack ? message.mCallStack->back() : noPosition;

        std::string line;
        line.reserve(
            160 + message.mMessage.size() +
            2 * (position.mFileName.size() + position.mFuncName.size() + message.mChannel.size()));
        line += "{\"time\":\"";
        appendIso8601Time(line, message.mDateTime, message.mUtcOffsetMinutes);
        line += "\",\"level\":";
        detail::appendDecimal(line, message.mLevel);
        line += ",\"severity\":";
        _AppendString(line, detail::mappedName(mLevelNaming, message.mLevel));
        line += ",\"pid\":";
        detail::appendDecimal(line, message.mProcessID);
        line += ",\"tid\":";
        detail::appendDecimal(line, message.mThreadID);
        line += ",";
        _AppendPosition(line, position);
        line += ",\"callStack\":[";
        if (hasCallStack) {
            bool first = true;
            for (const CallInfo& entry : *message.mCallStack) {
                if (!first) line += ',';
                first = false;
                line += '{';
                _AppendPosition(line, entry);
                line += '}';
            }
        }
        line += ']';
        if (message.mFieldCount > 0 && message.mFields != nullptr) {
            _AppendFields(line, message);
        }
        if (!message.mThreadName.empty()) {
            line += ",\"threadName\":";
            _AppendString(line, message.mThreadName);
        }
        if (!message.mChannel.empty()) {
            line += ",\"channel\":";
            _AppendString(line, message.mChannel);
        }
        line += ",\"message\":";
        _AppendString(line, message.mMessage);
        line += "}\n";
        return line;
    }

private:
    static void _AppendFields(std::string& out, const Message& message) {
        const detail::CountingFields fields(message);
        // Keys that are not UTF-8 may become equal once made valid; then
        // the first of them is kept, so that no key appears twice.
        bool anyInvalid = false;
        for (std::size_t i = 0; i < fields.Size() && !anyInvalid; ++i) {
            const std::string_view key = fields[i].key;
            const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
            for (std::size_t at = 0; at < key.size() && !anyInvalid;) {
                const std::size_t length =
                    bytes[at] < 0x80 ? 1 : validUtf8Length(bytes + at, key.size() - at);
                anyInvalid = length == 0;
                at += length;
            }
        }
        std::unordered_set<std::string> written;
        std::string key;
        out += ",\"fields\":{";
        bool first = true;
        for (std::size_t i = 0; i < fields.Size(); ++i) {
            if (!fields.Counts(i)) continue;
            key.clear();
            _AppendString(key, fields[i].key);
            if (anyInvalid && !written.insert(key).second) continue;
            if (!first) out += ',';
            first = false;
            out += key;
            out += ':';
            _AppendString(out, fields[i].value);
        }
        out += '}';
    }

    static void _AppendPosition(std::string& out, const CallInfo& entry) {
        out += "\"file\":";
        _AppendString(out, entry.mFileName);
        out += ",\"function\":";
        _AppendString(out, entry.mFuncName);
        out += ",\"line\":";
        detail::appendDecimal(out, entry.mLineNo);
    }

    static void _AppendString(std::string& out, std::string_view text) {
        out += '"';
        appendValidUtf8(
            out, text,
            [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; },
            [](std::string& to, char c) {
                switch (c) {
                    case '"': to += "\\\""; return;
                    case '\\': to += "\\\\"; return;
                    case '\b': to += "\\b"; return;
                    case '\f': to += "\\f"; return;
                    case '\n': to += "\\n"; return;
                    case '\r': to += "\\r"; return;
                    case '\t': to += "\\t"; return;
                    default: break;
                }
                static const char kHex[] = "0123456789abcdef";
                to += "\\u00";
                to += kHex[(c >> 4) & 0xF];
                to += kHex[c & 0xF];
            });
        out += '"';
    }

    LevelNaming mLevelNaming;
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

/// \file
/// PatternFormatter.h: renders a message as one line laid out by a pattern
/// string, e.g. "%Y/%m/%d-%H:%M:%S.%e %t %v". Compiled into the client.
///
/// Fields (zero-padded to the width given, wider only if the value is):
///   %Y year (4)   %m month (2)   %d day (2)   %H hour (2)   %M minute (2)
///   %S second (2) %e milliseconds (3)         all of the local time
///   %z offset of the local time from UTC, as +HH:MM or -HH:MM (+00:00 for UTC)
///   %l level      %P process id   %t thread id    (plain decimals)
///   %L the level's name: the standard one (levelName, Levels.h) until
///      SetLevelNaming; a naming that throws or gives an empty name gives the
///      standard name (detail/LevelMapping.h)
///   %s file name  %# line number  %! function name
///                 (of the write: the last entry of the call stack; empty names
///                 and line 0 for a message without a call stack)
///   %n the channel's name (empty for a message of no channel, Channel.h)
///   %v the text   %% a percent sign
///   %T the writing thread's name (empty when it has none)
///   %F the message's fields (Field.h), each key once with the value that
///      counts, as key=value separated by blanks
///   %{key} the value that counts for that key, empty when the message has
///      none (a %{ without its closing brace is copied unchanged)
/// Anything else, an unknown letter after % or a % that ends the pattern
/// included, is copied unchanged. Strings are written byte for byte.
///
/// Mode 0 (and any mode but 1) ends each text with a line feed; mode 1 leaves
/// the text as the pattern makes it, with no line feed added.
///
/// The pattern is parsed once, by the constructor; formatting a message makes
/// one allocation, the returned text.
#ifndef QUILLET_PATTERNFORMATTER_H
#define QUILLET_PATTERNFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Message.h>
#include <Quillet/detail/CountingFields.h>
#include <Quillet/detail/Decimal.h>
#include <Quillet/detail/LevelMapping.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class PatternFormatter : public AbstractFormatter {
public:
    explicit PatternFormatter(const std::string& pattern) {
        for (std::size_t at = 0; at < pattern.size(); ++at) {
            const char c = pattern[at];
            if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] == '{') {
                const std::size_t close = pattern.find('}', at + 2);
                if (close != std::string::npos) {
                    mPieces.push_back({Field::kFieldValue, mLiterals.size(), close - at - 2});
                    mLiterals.append(pattern, at + 2, close - at - 2);
                    at = close;
                    continue;
                }
            }
            const Field field =
                c == '%' && at + 1 < pattern.size() ? _FieldOf(pattern[at + 1]) : Field::kLiteral;
            if (field == Field::kLiteral || field == Field::kPercent) {
                _AppendLiteral(field == Field::kPercent ? '%' : c);
            } else {
                mPieces.push_back({field, 0, 0});
                mHasLevelName |= field == Field::kLevelName;
            }
            if (field != Field::kLiteral) {
                ++at;  // the letter after %
            }
        }
    }

    /// The names %L writes; an empty function restores the standard names.
    void SetLevelNaming(LevelNaming naming) { mLevelNaming = std::move(naming); }

    std::string FormatMessage(const Message& message) override {
        std::string text;
        _Render(message, text);
        return text;
    }

    const std::string& FormatMessageInto(const Message& message, std::string& out) override {
        if (!_IsExactly<PatternFormatter>()) {
            out = FormatMessage(message);  // a derived class's FormatMessage decides
            return out;
        }
        _Render(message, out);
        return out;
    }

private:
    /// The one place that lays out a text; `text` is emptied first and only
    /// ever grown, so that reused storage keeps its room.
    void _Render(const Message& message, std::string& text) const {
        // cppcheck-suppress unassignedVariable ; empty names and line 0 on purpose
        static const CallInfo noPosition;
        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        const CallInfo& position = hasCallStack ? message.mCallStack->back() : noPosition;
        const bool lineFeed = FormatMode() != 1;
        // Named once per message, before the size is known.
        const std::string_view name =
            mHasLevelName ? detail::mappedName(mLevelNaming, message.mLevel) : std::string_view();

        text.clear();
        const std::size_t bound = _MaximumSize(message, position, name.size()) + (lineFeed ? 1 : 0);
        if (text.capacity() < bound) {
            text.reserve(bound);
        }
        const DateTime& t = message.mDateTime;
        for (const Piece& piece : mPieces) {
            switch (piece.field) {
                case Field::kLiteral:
                case Field::kPercent: text.append(mLiterals, piece.offset, piece.length); break;
                case Field::kYear: detail::appendDecimal(text, t.mYear, 4); break;
                case Field::kMonth: detail::appendDecimal(text, t.mMonth, 2); break;
                case Field::kDay: detail::appendDecimal(text, t.mDay, 2); break;
                case Field::kHour: detail::appendDecimal(text, t.mHour, 2); break;
                case Field::kMinute: detail::appendDecimal(text, t.mMinute, 2); break;
                case Field::kSecond: detail::appendDecimal(text, t.mSecond, 2); break;
                case Field::kMilliSeconds: detail::appendDecimal(text, t.mMilliSeconds, 3); break;
                case Field::kUtcOffset: _AppendOffset(text, message.mUtcOffsetMinutes); break;
                case Field::kLevel: detail::appendDecimal(text, message.mLevel, 1); break;
                case Field::kLevelName: text.append(name.data(), name.size()); break;
                case Field::kProcessID: detail::appendDecimal(text, message.mProcessID, 1); break;
                case Field::kThreadID: detail::appendDecimal(text, message.mThreadID, 1); break;
                case Field::kFileName: text += position.mFileName; break;
                case Field::kLineNo: detail::appendDecimal(text, position.mLineNo, 1); break;
                case Field::kFuncName: text += position.mFuncName; break;
                case Field::kText: text += message.mMessage; break;
                case Field::kChannel: text += message.mChannel; break;
                case Field::kThreadName:
                    text.append(message.mThreadName.data(), message.mThreadName.size());
                    break;
                case Field::kFields: _AppendFields(text, message); break;
                case Field::kFieldValue: _AppendValue(text, message, piece); break;
            }
        }
        if (lineFeed) {
            text += '\n';
        }
    }

    enum class Field : std::uint8_t {
        kLiteral,
        kPercent,
        kYear,
        kMonth,
        kDay,
        kHour,
        kMinute,
        kSecond,
        kMilliSeconds,
        kUtcOffset,
        kLevel,
        kLevelName,
        kProcessID,
        kThreadID,
        kFileName,
        kLineNo,
        kFuncName,
        kText,
        kChannel,
        kThreadName,
        kFields,
        kFieldValue,  // the key is the piece's text in mLiterals
    };
    /// A field, or a run of literal text kept in mLiterals.
    struct Piece {
        Field field;
        std::size_t offset;
        std::size_t length;
    };

    /// The most digits an unsigned 32-bit number has, and the longest offset
    /// ("-" and up to eight digits of hours, ":MM").
    static constexpr std::size_t kNumberSize = 10;
    static constexpr std::size_t kOffsetSize = 12;

    static Field _FieldOf(char letter) {
        switch (letter) {
            case '%': return Field::kPercent;
            case 'Y': return Field::kYear;
            case 'm': return Field::kMonth;
            case 'd': return Field::kDay;
            case 'H': return Field::kHour;
            case 'M': return Field::kMinute;
            case 'S': return Field::kSecond;
            case 'e': return Field::kMilliSeconds;
            case 'z': return Field::kUtcOffset;
            case 'l': return Field::kLevel;
            case 'L': return Field::kLevelName;
            case 'P': return Field::kProcessID;
            case 't': return Field::kThreadID;
            case 's': return Field::kFileName;
            case '#': return Field::kLineNo;
            case '!': return Field::kFuncName;
            case 'v': return Field::kText;
            case 'n': return Field::kChannel;
            case 'T': return Field::kThreadName;
            case 'F': return Field::kFields;
            default: return Field::kLiteral;
        }
    }

    // Consecutive literal characters make one piece.
    void _AppendLiteral(char c) {
        if (mPieces.empty() || mPieces.back().field != Field::kLiteral) {
            mPieces.push_back({Field::kLiteral, mLiterals.size(), 0});
        }
        mLiterals += c;
        ++mPieces.back().length;
    }

    std::size_t _MaximumSize(const Message& message, const CallInfo& position,
                             std::size_t levelNameSize) const {
        std::size_t size = 0;
        for (const Piece& piece : mPieces) {
            switch (piece.field) {
                case Field::kLiteral:
                case Field::kPercent: size += piece.length; break;
                case Field::kUtcOffset: size += kOffsetSize; break;
                case Field::kLevelName: size += levelNameSize; break;
                case Field::kFileName: size += position.mFileName.size(); break;
                case Field::kFuncName: size += position.mFuncName.size(); break;
                case Field::kText: size += message.mMessage.size(); break;
                case Field::kChannel: size += message.mChannel.size(); break;
                case Field::kThreadName: size += message.mThreadName.size(); break;
                case Field::kFields:
                case Field::kFieldValue: size += _FieldsSize(message); break;
                default: size += kNumberSize; break;
            }
        }
        return size;
    }

    // Enough for any one field's value and for all of them.
    static std::size_t _FieldsSize(const Message& message) {
        std::size_t size = 0;
        if (message.mFields == nullptr) return 0;
        for (std::size_t i = 0; i < message.mFieldCount; ++i) {
            size += message.mFields[i].key.size() + message.mFields[i].value.size() + 2;
        }
        return size;
    }

    static void _AppendFields(std::string& out, const Message& message) {
        if (message.mFields == nullptr || message.mFieldCount == 0) return;
        const detail::CountingFields fields(message);
        bool first = true;
        for (std::size_t i = 0; i < fields.Size(); ++i) {
            if (!fields.Counts(i)) continue;
            if (!first) out += ' ';
            first = false;
            out.append(fields[i].key.data(), fields[i].key.size());
            out += '=';
            out.append(fields[i].value.data(), fields[i].value.size());
        }
    }

    void _AppendValue(std::string& out, const Message& message, const Piece& piece) const {
        if (message.mFields == nullptr || message.mFieldCount == 0) return;
        const std::string_view key(mLiterals.data() + piece.offset, piece.length);
        if (const Quillet::Field* field = detail::CountingFields(message).Find(key)) {
            out.append(field->value.data(), field->value.size());
        }
    }

    static void _AppendOffset(std::string& out, std::int32_t minutes) {
        // In 64 bits, so that the most negative offset has a magnitude too.
        const std::int64_t wide = minutes;
        const std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
        out += wide < 0 ? '-' : '+';
        detail::appendDecimal(out, static_cast<std::uint32_t>(magnitude / 60), 2);
        out += ':';
        detail::appendDecimal(out, static_cast<std::uint32_t>(magnitude % 60), 2);
    }

    std::vector<Piece> mPieces;
    std::string mLiterals;
    LevelNaming mLevelNaming;
    bool mHasLevelName = false;  // whether the pattern has %L
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

/// \file
/// DetailedFormatter.h: renders every field of a message as a block of labelled
/// lines, ending with an empty line. Compiled into the client; the mode is ignored.
///
///   Msg Level  : 1
///   Time       : 2026-1-4 8:5:3:7        (year-month-day hour:minute:second:ms)
///   Process ID : 100
///   Thread ID  : 7
///   FileName   : f                       (position of the write: the last
///   FuncName   : main                     entry of the call stack)
///   Line No.   : 27
///   CallStack  : outer.cpp : run [12]    (one line per entry, outermost first,
///                f : main [27]            later lines indented by 13 blanks)
///   Message    : Success
///   (empty line)
///
/// Numbers are plain unsigned decimals without padding; strings are written
/// byte for byte. A message without a call stack (built by hand, outside the
/// manager) shows empty names, line 0 and no call-stack line.
#ifndef QUILLET_DETAILEDFORMATTER_H
#define QUILLET_DETAILEDFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Message.h>

#include <charconv>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class DetailedFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        std::string block;
        _Render(message, block);
        return block;
    }

    const std::string& FormatMessageInto(const Message& message, std::string& out) override {
        if (!_IsExactly<DetailedFormatter>()) {
            out = FormatMessage(message);  // a derived class's FormatMessage decides
            return out;
        }
        _Render(message, out);
        return out;
    }

private:
    static constexpr std::size_t kLabelWidth = 13;
    static constexpr std::size_t kMaxDigits = 10;  // of a 32-bit number
    /// At least the fixed text of a block: nine labels and the line ends
    /// (127 bytes), the time's six separators, and eleven numbers of up to
    /// ten digits (110).
    static constexpr std::size_t kFixedSize = 250;
    /// At least the fixed text of a call-stack line: the indent, " : ", " [",
    /// the line number and "]\n".
    static constexpr std::size_t kEntryFixedSize = kLabelWidth + 7 + kMaxDigits;

    /// The one place that lays out a block. The string is sized to a bound of
    /// the block first and cut to what was written at the end, so that every
    /// piece is copied straight into place; reused storage keeps its room.
    static void _Render(const Message& message, std::string& block) {
        // cppcheck-suppress unassignedVariable ; empty names and line 0 on purpose
        static const CallInfo noPosition;
        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        const CallInfo& position = hasCallStack ? message.mCallStack->back() : noPosition;

        block.resize(_BoundSize(message, position));
        char* const begin = &block[0];
        char* out = begin;
        out = _Put(out, "Msg Level  : ");
        out = _PutNumber(out, message.mLevel);
        out = _Put(out, "\nTime       : ");
        const DateTime& t = message.mDateTime;
        out = _PutNumber(out, t.mYear);
        *out++ = '-';
        out = _PutNumber(out, t.mMonth);
        *out++ = '-';
        out = _PutNumber(out, t.mDay);
        *out++ = ' ';
        out = _PutNumber(out, t.mHour);
        *out++ = ':';
        out = _PutNumber(out, t.mMinute);
        *out++ = ':';
        out = _PutNumber(out, t.mSecond);
        *out++ = ':';
        out = _PutNumber(out, t.mMilliSeconds);
        out = _Put(out, "\nProcess ID : ");
        out = _PutNumber(out, message.mProcessID);
        out = _Put(out, "\nThread ID  : ");
        out = _PutNumber(out, message.mThreadID);
        out = _Put(out, "\nFileName   : ");
        out = _Put(out, position.mFileName);
        out = _Put(out, "\nFuncName   : ");
        out = _Put(out, position.mFuncName);
        out = _Put(out, "\nLine No.   : ");
        out = _PutNumber(out, position.mLineNo);
        out = _Put(out, "\nCallStack  : ");
        if (hasCallStack) {
            bool first = true;
            for (const CallInfo& entry : *message.mCallStack) {
                if (!first) {
                    std::memset(out, ' ', kLabelWidth);
                    out += kLabelWidth;
                }
                first = false;
                out = _Put(out, entry.mFileName);
                out = _Put(out, " : ");
                out = _Put(out, entry.mFuncName);
                out = _Put(out, " [");
                out = _PutNumber(out, entry.mLineNo);
                out = _Put(out, "]\n");
            }
        } else {
            *out++ = '\n';
        }
        out = _Put(out, "Message    : ");
        out = _Put(out, message.mMessage);
        out = _Put(out, "\n\n");
        block.resize(static_cast<std::size_t>(out - begin));
    }

    template <std::size_t N>
    static char* _Put(char* out, const char (&text)[N]) {
        std::memcpy(out, text, N - 1);
        return out + (N - 1);
    }

    static char* _Put(char* out, const std::string& text) {
        return out + text.copy(out, text.size());
    }

    /// Most fields of a block have one or two digits; those skip to_chars.
    static char* _PutNumber(char* out, std::uint32_t value) {
        if (value < 10) {
            *out = static_cast<char>('0' + value);
            return out + 1;
        }
        if (value < 100) {
            out[0] = static_cast<char>('0' + value / 10);
            out[1] = static_cast<char>('0' + value % 10);
            return out + 2;
        }
        return std::to_chars(out, out + kMaxDigits, value).ptr;
    }

    /// Never less than the block: _Render writes into this much room unchecked.
    static std::size_t _BoundSize(const Message& message, const CallInfo& position) {
        const std::size_t size = kFixedSize + message.mMessage.size() + position.mFileName.size() +
                                 position.mFuncName.size();
        if (message.mCallStack == nullptr) {
            return size;
        }
        return std::accumulate(message.mCallStack->begin(), message.mCallStack->end(), size,
                               [](std::size_t total, const CallInfo& entry) {
                                   return total + kEntryFixedSize + entry.mFileName.size() +
                                          entry.mFuncName.size();
                               });
    }
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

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
        // cppcheck-suppress unassignedVariable ; empty names and line 0 on purpose
        static const CallInfo noPosition;
        const bool hasCallStack = message.mCallStack != nullptr && !message.mCallStack->empty();
        const CallInfo& position = hasCallStack ? message.mCallStack->back() : noPosition;

        std::string block;
        block.reserve(_EstimateSize(message, position));

        block += "Msg Level  : ";
        _AppendNumber(block, message.mLevel);
        block += "\nTime       : ";
        const DateTime& t = message.mDateTime;
        _AppendNumber(block, t.mYear);
        block += '-';
        _AppendNumber(block, t.mMonth);
        block += '-';
        _AppendNumber(block, t.mDay);
        block += ' ';
        _AppendNumber(block, t.mHour);
        block += ':';
        _AppendNumber(block, t.mMinute);
        block += ':';
        _AppendNumber(block, t.mSecond);
        block += ':';
        _AppendNumber(block, t.mMilliSeconds);
        block += "\nProcess ID : ";
        _AppendNumber(block, message.mProcessID);
        block += "\nThread ID  : ";
        _AppendNumber(block, message.mThreadID);
        block += "\nFileName   : ";
        block += position.mFileName;
        block += "\nFuncName   : ";
        block += position.mFuncName;
        block += "\nLine No.   : ";
        _AppendNumber(block, position.mLineNo);
        block += "\nCallStack  : ";
        if (hasCallStack) {
            bool first = true;
            for (const CallInfo& entry : *message.mCallStack) {
                if (!first) {
                    block.append(kLabelWidth, ' ');
                }
                first = false;
                _AppendEntry(block, entry);
            }
        } else {
            block += '\n';
        }
        block += "Message    : ";
        block += message.mMessage;
        block += "\n\n";
        return block;
    }

private:
    static constexpr std::size_t kLabelWidth = 13;
    /// Room for the fixed text of a block, so that it is built without a
    /// reallocation: nine labels of kLabelWidth bytes (117), the six
    /// separators of the time (6), ten line ends (10: one after each of the
    /// seven lines before the call stack, one for an empty call stack, two
    /// after the message), four 32-bit numbers of up to ten digits (level,
    /// process and thread id, line: 40) and the seven 16-bit fields of the
    /// time, of up to five digits each (35).
    static constexpr std::size_t kMaxDigits32 = 10;
    static constexpr std::size_t kMaxDigits16 = 5;
    static constexpr std::size_t kFixedSize =
        9 * kLabelWidth + 6 + 10 + 4 * kMaxDigits32 + 7 * kMaxDigits16;

    static void _AppendNumber(std::string& out, std::uint32_t value) {
        char digits[kMaxDigits32];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    }

    static void _AppendEntry(std::string& out, const CallInfo& entry) {
        out += entry.mFileName;
        out += " : ";
        out += entry.mFuncName;
        out += " [";
        _AppendNumber(out, entry.mLineNo);
        out += "]\n";
    }

    static std::size_t _EstimateSize(const Message& message, const CallInfo& position) {
        const std::size_t size = kFixedSize + message.mMessage.size() + position.mFileName.size() +
                                 position.mFuncName.size();
        if (message.mCallStack == nullptr) {
            return size;
        }
        // Per entry: an indent (the first entry has none), the names, " : " (3),
        // " [" (2), up to ten digits and "]\n" (2).
        return std::accumulate(message.mCallStack->begin(), message.mCallStack->end(), size,
                               [](std::size_t total, const CallInfo& entry) {
                                   return total + kLabelWidth + entry.mFileName.size() +
                                          entry.mFuncName.size() + 3 + 2 + kMaxDigits32 + 2;
                               });
    }
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

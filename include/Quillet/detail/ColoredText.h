/// \file
/// detail/ColoredText.h: the console's colour for each standard level, and
/// the formatter that puts it around another formatter's text. Internal to
/// Quillet's headers; compiled into the client with ConsoleLogger.
#ifndef QUILLET_DETAIL_COLOREDTEXT_H
#define QUILLET_DETAIL_COLOREDTEXT_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Levels.h>
#include <Quillet/Message.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {
namespace detail {

/// One standard level's colour: the terminal's escape sequence, and the same
/// as a Windows console's text attributes (foreground and background bits).
struct LevelColor {
    std::string_view escape;
    std::uint16_t attributes;
};

/// Trace to Emergency (Levels.h): grey, cyan, green, bright green, bright
/// yellow, bright red, then white, yellow and white on red.
inline constexpr LevelColor kLevelColors[] = {
    {"\x1b[90m", 0x08},    {"\x1b[36m", 0x03},    {"\x1b[32m", 0x02},
    {"\x1b[92m", 0x0A},    {"\x1b[93m", 0x0E},    {"\x1b[91m", 0x0C},
    {"\x1b[97;41m", 0x4F}, {"\x1b[93;41m", 0x4E}, {"\x1b[1;97;41m", 0xCF},
};
inline constexpr std::string_view kColorReset = "\x1b[0m";

/// The number of line ends ('\n' and '\r') that end the text: the colour
/// stops before them, so that no colour is left on at a line's start.
inline std::size_t TrailingLineEnds(std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() &&
           (text[text.size() - 1 - count] == '\n' || text[text.size() - 1 - count] == '\r')) {
        ++count;
    }
    return count;
}

/// Wraps a formatter, which it owns, and, while colour is on, puts the
/// colour of the message's standard level around the formatter's text, line
/// ends excepted. While it is off the text is the formatter's, unchanged.
class ColorFormatter final : public AbstractFormatter {
public:
    /// Null for a null formatter, so that the device ignores every message
    /// as before. The formatter is deleted if the wrapper cannot be made.
    static ColorFormatter* Wrap(AbstractFormatter* formatter) {
        if (formatter == nullptr) {
            return nullptr;
        }
        try {
            return new ColorFormatter(formatter);
        } catch (...) {
            delete formatter;
            throw;
        }
    }
    ~ColorFormatter() override { delete mFormatter; }
    ColorFormatter(const ColorFormatter&) = delete;
    ColorFormatter& operator=(const ColorFormatter&) = delete;

    void SetColored(bool colored) { mColored = colored; }
    bool IsColored() const { return mColored; }

    std::string FormatMessage(const Message& message) override {
        std::string text = mFormatter->FormatMessage(message);
        if (mColored) {
            Color(text, message.mLevel);
        }
        return text;
    }

    const std::string& FormatMessageInto(const Message& message, std::string& out) override {
        const std::string& text = mFormatter->FormatMessageInto(message, out);
        if (!mColored) {
            return text;
        }
        if (&text != &out) {
            out = text;
        }
        Color(out, message.mLevel);
        return out;
    }

private:
    explicit ColorFormatter(AbstractFormatter* formatter) : mFormatter(formatter) {}

    static void Color(std::string& text, std::uint32_t level) {
        text.insert(text.size() - TrailingLineEnds(text), kColorReset);
        text.insert(0, kLevelColors[StandardLevelIndex(level)].escape);
    }

    AbstractFormatter* mFormatter;
    bool mColored = false;
};

}  // namespace detail
}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif

// Standard output as a Windows console: written as UTF-16 with WriteConsoleW,
// so that any text shows as it is, whatever the console's code page; colour
// through the virtual-terminal mode where it is on, else text attributes.
#include <Quillet/Terminal.h>
#include <Quillet/detail/ColoredText.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

namespace Quillet {

namespace {

// The console behind standard output, or null; its mode in `mode`.
HANDLE ConsoleOutput(DWORD& mode) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode) == 0) {
        return nullptr;
    }
    return output;
}

// Writes UTF-8 as UTF-16, in pieces a console takes at once; a byte that is
// no UTF-8 shows as U+FFFD.
bool WriteWide(HANDLE output, std::string_view text) {
    constexpr std::size_t kPiece = 8192;
    std::wstring wide;
    while (!text.empty()) {
        std::size_t size = text.size() < kPiece ? text.size() : kPiece;
        // Cut before a character's continuation bytes, never inside one.
        while (size < text.size() && size > 0 &&
               (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
            --size;
        }
        if (size == 0) {
            size = text.size() < kPiece ? text.size() : kPiece;
        }
        const int bytes = static_cast<int>(size);
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
        wide.resize(static_cast<std::size_t>(units));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, &wide[0], units);
        DWORD done = 0;
        for (DWORD at = 0; at < static_cast<DWORD>(units); at += done) {
            if (WriteConsoleW(output, wide.data() + at, static_cast<DWORD>(units) - at, &done,
                              nullptr) == 0 ||
                done == 0) {
                return false;
            }
        }
        text.remove_prefix(size);
    }
    return true;
}

}  // namespace

bool standardOutputTakesColor() {
    DWORD mode = 0;
    if (ConsoleOutput(mode) == nullptr) {
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        return false;
    }
    return std::getenv("NO_COLOR") == nullptr;
}

bool detail::standardOutputIsConsole() {
    DWORD mode = 0;
    return ConsoleOutput(mode) != nullptr;
}

bool detail::writeToConsole(std::string_view text) {
    DWORD mode = 0;
    HANDLE output = ConsoleOutput(mode);
    if (output == nullptr) {
        return false;
    }
    // The colour ColorFormatter put around the text, if any.
    const auto* found =
        std::find_if(std::begin(detail::kLevelColors), std::end(detail::kLevelColors),
                     [text](const detail::LevelColor& color) {
                         return text.substr(0, color.escape.size()) == color.escape;
                     });
    const detail::LevelColor* color = found != std::end(detail::kLevelColors) ? found : nullptr;
    const std::size_t reset = text.rfind(detail::kColorReset);
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 || color == nullptr ||
        reset == std::string_view::npos || reset < color->escape.size()) {
        WriteWide(output, text);
        return true;
    }
    CONSOLE_SCREEN_BUFFER_INFO before{};
    const bool known = GetConsoleScreenBufferInfo(output, &before) != 0;
    // The background too where the colour has one; otherwise the console's own.
    const WORD background = (color->attributes & 0xF0) != 0 ? 0 : (before.wAttributes & 0xF0);
    SetConsoleTextAttribute(output, static_cast<WORD>(color->attributes | background));
    WriteWide(output, text.substr(color->escape.size(), reset - color->escape.size()));
    SetConsoleTextAttribute(output, known ? before.wAttributes : 0x07);
    WriteWide(output, text.substr(reset + detail::kColorReset.size()));
    return true;
}

}  // namespace Quillet

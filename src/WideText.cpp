// Wide texts: converted to UTF-8 once, then written as any other text.
#include <Quillet/Logging.h>
#include <Quillet/LoggingManager.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Quillet {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate, which toUtf8 ensures. The lead byte
// carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Malformed input does not stop the conversion: each bad unit becomes one replacement character
// and the rest is still converted.
std::string toUtf8(std::wstring_view text) {
    std::string out;
    // A lower bound, exact for ASCII; other characters take more bytes and the string grows.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned first: a signed wchar_t must not extend its sign.
        char32_t unit = static_cast<std::make_unsigned_t<wchar_t>>(text[i]);
        if (IsHighSurrogate(unit)) {
            const char32_t high = unit;
            // Stands unless a low surrogate follows, so a high one at the end of the text or
            // before an ordinary character is replaced.
            unit = kReplacement;
            // A pair only in UTF-16; in UTF-32 a surrogate is never valid.
            if constexpr (sizeof(wchar_t) == 2) {
                if (i + 1 < text.size()) {
                    const char32_t low = static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]);
                    if (IsLowSurrogate(low)) {
                        // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600. The low half is skipped only when it matched; otherwise the
                        // next round converts it by itself.
                        unit = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
            }
        } else if (IsLowSurrogate(unit) || unit > 0x10FFFF) {
            // A low surrogate that arrives here had no high one before it, since a pair consumes
            // both. Values above 0x10FFFF have no valid UTF-8 form.
            unit = kReplacement;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

void writeMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                  std::uint32_t level, std::wstring_view message) {
    if (!isLevelEnabled(level)) {
        return;  // nothing converted for a level no device takes
    }
    // The converted string is a temporary that lives until the call returns, so the view must not
    // be kept beyond it.
    writeMessage(fileName, funcName, lineNo, level, std::string_view(toUtf8(message)));
}

void LoggingManager::WriteMessage(std::string_view fileName, std::string_view funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  std::wstring_view message) {
    if (!IsLevelEnabled(level)) {
        return;
    }
    WriteMessage(fileName, funcName, lineNo, level, std::string_view(toUtf8(message)));
}

void LoggingManager::WriteMessage(std::string_view fileName, std::string_view funcName,
                                  std::uint32_t lineNo, std::uint32_t level,
                                  const wchar_t* message) {
    // A null pointer is written as an empty message, because building a view from null is
    // undefined.
    WriteMessage(fileName, funcName, lineNo, level,
                 message != nullptr ? std::wstring_view(message) : std::wstring_view());
}

}  // namespace Quillet
